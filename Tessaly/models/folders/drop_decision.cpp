#include "models/folders/drop_decision.h"

#include <QMimeData>
#include <algorithm>

namespace tessaly::app {
namespace {

bool isFolderRow(const RowItem& item) {
  return item.row.kind == FolderRowKind::folder || item.row.kind == FolderRowKind::linkToFolder;
}

DropOperation decideServerItems(const DropWindowState& window, const ServerItems& items, bool copyHeld,
                                BytesView folder) {
  if (items.connection != window.connection) {
    const bool ready = window.otherServerReady && window.otherServerReady(items.connection);
    return ready ? DropOperation::copyFromOtherServer : DropOperation::none;
  }
  // A folder never goes into itself nor into what it holds.
  for (const Bytes& path : items.paths) {
    if (isSameOrInside(folder, path)) return DropOperation::none;
  }
  const bool allThere = std::all_of(items.paths.begin(), items.paths.end(), [&](const Bytes& path) {
    const std::optional<Bytes> parent = parent_path(path);
    return parent && *parent == folder;
  });
  if (allThere) return DropOperation::none;
  return copyHeld ? DropOperation::copy : DropOperation::move;
}

}  // namespace

bool dragsRow(const RowItem& item) {
  return !item.isRoot && item.row.kind != FolderRowKind::brokenLink && item.row.kind != FolderRowKind::other;
}

std::vector<Bytes> draggedPaths(const HeldItems& rows) {
  std::vector<Bytes> paths;
  for (const std::shared_ptr<RowItem>& item : rows) {
    if (item && dragsRow(*item)) paths.push_back(item->path);
  }
  return paths;
}

DropAction dropActionOf(DropOperation operation) {
  switch (operation) {
    case DropOperation::none: return DropAction::none;
    case DropOperation::restore:
    case DropOperation::move: return DropAction::move;
    case DropOperation::copy:
    case DropOperation::copyFromOtherServer:
    case DropOperation::upload: return DropAction::copy;
  }
  return DropAction::none;
}

Qt::DropAction qtDropAction(DropAction action) {
  switch (action) {
    case DropAction::copy: return Qt::CopyAction;
    case DropAction::move: return Qt::MoveAction;
    case DropAction::none: break;
  }
  return Qt::IgnoreAction;
}

DraggedItems readDraggedItems(const QMimeData& data) {
  DraggedItems dragged;
  dragged.trash = readTrashItemsPasteboard(&data);
  dragged.server = readServerItems(data);
  // Server rows also offer themselves as files to other applications:
  // reading those would fetch them.
  if (!dragged.server && data.hasUrls()) {
    for (const QUrl& url : data.urls()) {
      if (url.isLocalFile()) dragged.localFiles.append(url);
    }
  }
  return dragged;
}

// The root holds every other folder; any other item holds what lies below
// it and a "/".
bool isSameOrInside(BytesView folder, BytesView item) {
  if (folder == item) return true;
  if (item.empty()) return false;
  if (item.back() == '/') return folder.substr(0, item.size()) == item;
  return folder.size() > item.size() && folder.substr(0, item.size()) == item && folder[item.size()] == '/';
}

DropOperation decideDrop(const DropWindowState& window, const DraggedItems& dragged, bool copyHeld,
                         BytesView folder) {
  if (!window.hasSession || !window.ready || window.readOnly) return DropOperation::none;
  if (dragged.trash) {
    const bool mine = dragged.trash->connection == window.connection;
    return mine && window.restoresInto && window.restoresInto(folder) ? DropOperation::restore : DropOperation::none;
  }
  if (dragged.server) return decideServerItems(window, *dragged.server, copyHeld, folder);
  if (!dragged.localFiles.isEmpty()) return DropOperation::upload;
  return DropOperation::none;
}

std::optional<Bytes> designatedFolder(const HeldItems& rows, const RowItem* topItem, bool isSearch) {
  if (isSearch || !topItem) return std::nullopt;
  if (rows.empty()) return topItem->path;
  if (rows.size() == 1) {
    const RowItem& row = *rows.front();
    if (isFolderRow(row)) return row.path;
    if (std::optional<Bytes> parent = parent_path(row.path)) return parent;
    return topItem->path;
  }
  // The folder's path as its listing knows it now, after a rename too.
  if (const std::shared_ptr<FolderNode> node = rows.front()->node.lock()) return node->listing()->path();
  return topItem->path;
}

std::optional<DropTarget> dropTargetFor(const RowItem* proposed, const std::optional<Bytes>& selectionFolder) {
  // The row holding a file row stays in its own node's slots, or is the
  // top row: the tree keeps it while the target is used.
  std::shared_ptr<RowItem> holder;
  if (proposed && !isFolderRow(*proposed)) {
    const std::shared_ptr<FolderNode> node = proposed->node.lock();
    holder = node ? node->parentItem() : nullptr;
    proposed = holder.get();
  }
  if (proposed) return DropTarget{proposed, proposed->path};
  if (!selectionFolder) return std::nullopt;
  return DropTarget{nullptr, *selectionFolder};
}

DropPlan planOutlineDrop(const DropWindowState& window, const DraggedItems& dragged, bool copyHeld,
                         const RowItem* proposed, const std::optional<Bytes>& selectionFolder) {
  if (!window.hasSession || !window.ready) return {};
  std::optional<DropTarget> target = dropTargetFor(proposed, selectionFolder);
  if (!target) return {};
  const DropOperation operation = decideDrop(window, dragged, copyHeld, target->folder);
  if (operation == DropOperation::none) return {};
  return DropPlan{std::move(target), operation};
}

}  // namespace tessaly::app
