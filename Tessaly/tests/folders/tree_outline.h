// The folder tree's view as far as the tree asks it, for the tree's tests:
// open rows, the selection and what was asked of it; and the rows tests
// give their listings.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "models/folders/folder_tree.h"

namespace tessaly::app::testing {

inline FolderRow rowOf(std::uint64_t id, const std::string& name, FolderRowKind kind = FolderRowKind::file) {
  FolderRow row;
  row.id = id;
  row.name = name;
  row.display = name;
  row.kind = kind;
  return row;
}

class SeenOutline : public TreeOutline {
 public:
  // With `tree`, a row closed is told to it, as the view tells it.
  explicit SeenOutline(FolderOutlineModel& model, FolderTree* tree = nullptr) : model_(model), tree_(tree) {}
  bool isExpanded(const RowItem& item) const override { return expanded.count(&item) > 0; }
  void expand(const RowItem& item) override {
    const QModelIndex row = model_.indexOfItem(item);
    if (!row.isValid()) return;
    model_.open(row);
    expanded.insert(&item);
  }
  void collapse(const RowItem& item) override {
    expanded.erase(&item);
    if (tree_) tree_->closed(const_cast<RowItem&>(item));
  }
  const HeldItems& selectedItems() const override {
    ++selectionReads;
    return selected;
  }
  std::shared_ptr<RowItem> clickedItem() const override { return clicked; }
  void select(const HeldItems& items, bool centre) override {
    selected = items;
    centred = centre;
  }
  void beginRename(RowItem& item) override { renamed = &item; }

  std::set<const RowItem*> expanded;
  HeldItems selected;
  std::shared_ptr<RowItem> clicked;
  RowItem* renamed = nullptr;
  bool centred = false;
  // How often the selection was asked for: a large one costs each time.
  mutable int selectionReads = 0;

 private:
  FolderOutlineModel& model_;
  FolderTree* const tree_;
};

}  // namespace tessaly::app::testing
