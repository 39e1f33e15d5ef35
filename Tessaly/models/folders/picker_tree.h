// The folders of a folder picker: one node per folder shown, found again by
// its path, and the item model the picker's outline shows them through, with
// the one top row of its root. Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <memory>
#include <string>
#include <vector>

#include "models/bridge/listing_records.h"

namespace tessaly::app {

struct PickerNode : std::enable_shared_from_this<PickerNode> {
  enum class Look { folder, home, root };

  Bytes path;  // the core's bytes
  std::string title;
  Look look = Look::folder;
  // The picker's hold on the folder's core view, from its first opening on.
  std::shared_ptr<FolderListing> listing;
  // Its subfolders as last listed, in the listing's order.
  std::vector<std::shared_ptr<PickerNode>> children;
  // A listing of it ended once at least; never false again.
  bool listed = false;
  // Its row is open in the outline.
  bool expanded = false;
  // The folder whose children it is; none for the root and for a node its
  // folder's listing dropped. Weak: a node dropped with what it holds may
  // outlive its folder through its listing.
  std::weak_ptr<PickerNode> parent;
  // Its place among its folder's children.
  int row = 0;
};

class PickerTreeModel : public QAbstractItemModel {
 public:
  // What a row is drawn with: a PickerNode::Look as a number.
  static constexpr int LookRole = Qt::UserRole + 1;

  void setRoot(std::shared_ptr<PickerNode> root);
  const std::shared_ptr<PickerNode>& root() const { return root_; }

  // Whether the node is in the tree: its parents lead to the root.
  bool holds(const PickerNode& node) const;
  QModelIndex indexOf(const PickerNode& node) const;
  static PickerNode* nodeAt(const QModelIndex& index);
  // The node's children become these; what stays keeps its rows' state in
  // the views (open, selected), what goes leaves the tree.
  void replaceChildren(PickerNode& node, std::vector<std::shared_ptr<PickerNode>> children);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // A folder never listed may hold folders; a listed one holds what it
  // listed.
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // The children of `node` become these, each told its place.
  static void adopt(PickerNode& node, std::vector<std::shared_ptr<PickerNode>> children);

  std::shared_ptr<PickerNode> root_;
};

}  // namespace tessaly::app
