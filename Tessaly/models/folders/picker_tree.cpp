#include "models/folders/picker_tree.h"

#include <algorithm>
#include <unordered_set>

namespace tessaly::app {

void PickerTreeModel::setRoot(std::shared_ptr<PickerNode> root) {
  beginResetModel();
  root_ = std::move(root);
  if (root_) root_->parent.reset();
  endResetModel();
}

bool PickerTreeModel::holds(const PickerNode& node) const {
  if (&node == root_.get()) return true;
  for (auto at = node.parent.lock(); at; at = at->parent.lock()) {
    if (at == root_) return true;
  }
  return false;
}

void PickerTreeModel::adopt(PickerNode& node, std::vector<std::shared_ptr<PickerNode>> children) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    children[i]->parent = node.weak_from_this();
    children[i]->row = int(i);
  }
  node.children = std::move(children);
}

QModelIndex PickerTreeModel::indexOf(const PickerNode& node) const {
  if (!holds(node)) return {};
  return createIndex(node.parent.expired() ? 0 : node.row, 0, const_cast<PickerNode*>(&node));
}

PickerNode* PickerTreeModel::nodeAt(const QModelIndex& index) {
  return index.isValid() ? static_cast<PickerNode*>(index.internalPointer()) : nullptr;
}

void PickerTreeModel::replaceChildren(PickerNode& node, std::vector<std::shared_ptr<PickerNode>> children) {
  std::unordered_set<const PickerNode*> kept;
  for (const auto& child : children) kept.insert(child.get());
  if (!holds(node)) {
    for (const auto& child : node.children) {
      if (!kept.count(child.get())) child->parent.reset();
    }
    adopt(node, std::move(children));
    return;
  }
  // One change of layout: the rows that stay are followed to their new
  // places, so that the outline keeps them open and selected; the rows of
  // what goes, and of all under it, end.
  Q_EMIT layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  std::vector<PickerNode*> held;
  held.reserve(std::size_t(before.size()));
  for (const QModelIndex& index : before) held.push_back(nodeAt(index));
  // The old children live until their rows are ended.
  std::vector<std::shared_ptr<PickerNode>> old = std::move(node.children);
  for (const auto& child : old) {
    if (!kept.count(child.get())) child->parent.reset();
  }
  adopt(node, std::move(children));
  QModelIndexList after;
  for (PickerNode* each : held) after.push_back(each ? indexOf(*each) : QModelIndex());
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged();
}

QModelIndex PickerTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) {
    return root_ && row == 0 ? createIndex(0, 0, root_.get()) : QModelIndex();
  }
  PickerNode* node = nodeAt(parent);
  if (std::size_t(row) >= node->children.size()) return {};
  return createIndex(row, 0, node->children[std::size_t(row)].get());
}

QModelIndex PickerTreeModel::parent(const QModelIndex& child) const {
  PickerNode* node = nodeAt(child);
  if (!node) return {};
  const auto parent = node->parent.lock();
  return parent ? indexOf(*parent) : QModelIndex();
}

int PickerTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return root_ ? 1 : 0;
  if (parent.column() != 0) return 0;
  return int(nodeAt(parent)->children.size());
}

int PickerTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool PickerTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return bool(root_);
  const PickerNode* node = nodeAt(parent);
  return !node->listed || !node->children.empty();
}

QVariant PickerTreeModel::data(const QModelIndex& index, int role) const {
  const PickerNode* node = nodeAt(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(node->title);
    case LookRole:
      return int(node->look);
    default:
      return {};
  }
}

Qt::ItemFlags PickerTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace tessaly::app
