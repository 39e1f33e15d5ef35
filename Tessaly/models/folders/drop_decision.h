// What a drop into a folder of a server window does, decided from what is
// dragged, where it would land and the window's state: put trash items
// back, move or copy items of the window's own server, copy items of
// another server, upload local files, or nothing. Also the folder a drop on
// the outline lands in: a folder row, the folder holding a file row, or the
// folder the selection designates. Every call reads the state afresh: none
// is kept between a hover and the drop. Plain C++ over QtCore; main thread.
#pragma once

#include <QList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/folders/folder_node.h"
#include "models/folders/server_items.h"
#include "models/folders/trash_items.h"

class QMimeData;

namespace tessaly::app {

enum class DropOperation { none, restore, move, copy, copyFromOtherServer, upload };
// The drag operation a drop shows: a restore and a move move, the others copy.
enum class DropAction { none, copy, move };
DropAction dropActionOf(DropOperation operation);
// The same as the drag and drop events say it.
Qt::DropAction qtDropAction(DropAction action);

// Whether a row goes into a drag of the outline: neither the top row nor a
// broken link nor an item of another kind.
bool dragsRow(const RowItem& item);
// The paths of the rows that go into a drag, in their order.
std::vector<Bytes> draggedPaths(const HeldItems& rows);

// What a drag carries that a server folder takes.
struct DraggedItems {
  std::optional<TrashItemsDrop> trash;
  std::optional<ServerItems> server;
  QList<QUrl> localFiles;  // file addresses only
};
DraggedItems readDraggedItems(const QMimeData& data);

// The window as a drop finds it.
struct DropWindowState {
  bool hasSession = false;
  bool ready = false;  // its session's state is Ready
  bool readOnly = false;
  std::string connection;
  // Whether trash items may go back into that folder (not the trash's own).
  std::function<bool(BytesView folder)> restoresInto;
  // Whether an open window of that other connection has a ready session.
  std::function<bool(const std::string& connection)> otherServerReady;
};

// Whether `folder` is `item` or lies inside it.
bool isSameOrInside(BytesView folder, BytesView item);

// The operation a drop of `dragged` into `folder` carries out; `copyHeld`
// when the user holds the copy key (Ctrl).
DropOperation decideDrop(const DropWindowState& window, const DraggedItems& dragged, bool copyHeld,
                         BytesView folder);

// The folder a set of rows designates: the folder shown (the top row's
// path) for none, a folder row itself, a file's folder, the folder listing
// the first of several rows. None during a search or without a top row.
std::optional<Bytes> designatedFolder(const HeldItems& rows, const RowItem* topItem, bool isSearch);

// Where a drop on the outline lands: the row drawn as the target (none for
// the whole outline) and the folder.
struct DropTarget {
  const RowItem* row = nullptr;
  Bytes folder;
};
// `proposed` is the row under the pointer, none over the empty area; a
// file row gives the row of its folder, a file at the top level, like the
// empty area, the folder the selection designates (`selectionFolder`).
std::optional<DropTarget> dropTargetFor(const RowItem* proposed, const std::optional<Bytes>& selectionFolder);

// A drop on the outline as a whole: where it lands and what it does.
struct DropPlan {
  std::optional<DropTarget> target;
  DropOperation operation = DropOperation::none;
};
// No plan for a window that has no ready session, nor where there is no
// target.
DropPlan planOutlineDrop(const DropWindowState& window, const DraggedItems& dragged, bool copyHeld,
                         const RowItem* proposed, const std::optional<Bytes>& selectionFolder);

}  // namespace tessaly::app
