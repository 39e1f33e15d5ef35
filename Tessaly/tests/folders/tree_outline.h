// The folder tree's view as far as the tree asks it, for the tree's tests:
// open rows, the selection and what was asked of it; and the rows tests
// give their listings.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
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
  // The runs and the current row as the selected items and `current` give them.
  RowRuns chosenRunsOf(const FolderNode& node) const override {
    std::vector<std::uint32_t> rows;
    for (const auto& item : selected) {
      if (item->node.lock().get() != &node) continue;
      if (const auto at = node.indexOf(*item)) rows.push_back(*at);
    }
    std::sort(rows.begin(), rows.end());
    RowRuns runs;
    for (const std::uint32_t row : rows) {
      if (!runs.empty() && runs.back().second + 1 >= row) runs.back().second = std::max(runs.back().second, row);
      else runs.emplace_back(row, row);
    }
    return runs;
  }
  std::optional<std::uint32_t> currentRowOf(const FolderNode& node) const override {
    if (!current || current->node.lock().get() != &node) return std::nullopt;
    return node.indexOf(*current);
  }
  void chooseRunsOf(const FolderNode& node, const RowRuns& runs, std::optional<std::uint32_t> row) override {
    auto& mutableNode = const_cast<FolderNode&>(node);
    // As the view's selection, a set: the node's rows are those chosen.
    std::erase_if(selected, [&](const auto& item) { return item->node.lock().get() == &node; });
    for (const auto& [first, last] : runs) {
      for (std::uint32_t at = first; at <= last; ++at) selected.push_back(mutableNode.item(at));
    }
    if (row) current = mutableNode.item(*row);
    ++runsChosen;
  }

  std::set<const RowItem*> expanded;
  HeldItems selected;
  std::shared_ptr<RowItem> clicked;
  std::shared_ptr<RowItem> current;
  RowItem* renamed = nullptr;
  // How often rows were chosen by runs.
  int runsChosen = 0;
  bool centred = false;
  // How often the selection was asked for: a large one costs each time.
  mutable int selectionReads = 0;

 private:
  FolderOutlineModel& model_;
  FolderTree* const tree_;
};

}  // namespace tessaly::app::testing
