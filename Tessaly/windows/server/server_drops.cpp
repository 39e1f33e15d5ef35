// The server window's drag and drop: the rows it lets a drag take, the
// state a drop is decided by, and each operation a drop carries out. A
// copy on the server and a restore start at once; what may ask the user (a
// move, an upload, a copy from another server) starts on the next turn of
// the event loop, once the drop was answered, and only while the window
// still stands.
#include <QMimeData>
#include <QPointer>

#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "models/commands/transfer_commands.h"
#include "windows/server/server_window.h"
#include "windows/transfers/transfers_button.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

// The first open window of that connection whose session is ready.
std::shared_ptr<ServerWindowController> readyWindowOf(const std::string& connection) {
  for (const auto& window : ServerWindows::serverWindowsForConnection(connection)) {
    const std::shared_ptr<ServerSession> live = window->liveSession();
    if (live && live->session()->state().is<SessionState::Ready>()) return window;
  }
  return nullptr;
}

}  // namespace

void ServerWindow::setUpDrops() {
  OutlineDrops::Hooks hooks;
  QPointer<ServerWindow> self(this);
  hooks.window = [self] { return self ? self->dropWindowState() : DropWindowState{}; };
  hooks.selectionFolder = [self]() -> std::optional<Bytes> {
    if (!self) return std::nullopt;
    const FolderTree& tree = self->content_->tree();
    return designatedFolder(self->rows_->selectedItems(), tree.rootItem().get(), tree.isSearch());
  };
  hooks.dragData = [self] { return self ? self->dragData() : nullptr; };
  hooks.perform = [self](DropOperation operation, const DraggedItems& dragged, const Bytes& folder) {
    return self && self->performDrop(operation, dragged, folder);
  };
  drops_ = new OutlineDrops(rows_, std::move(hooks));
}

std::unique_ptr<QMimeData> ServerWindow::dragData() const {
  if (!live_ || closed_) return nullptr;
  const std::vector<Bytes> paths = draggedPaths(rows_->selectedItems());
  if (paths.empty()) return nullptr;
  auto data = std::make_unique<QMimeData>();
  writeServerItems(*data, id_, paths);
  return data;
}

DropWindowState ServerWindow::dropWindowState() const {
  DropWindowState state;
  if (!live_ || closed_) return state;
  const std::shared_ptr<Session> session = live_->session();
  state.hasSession = true;
  state.ready = session->state().is<SessionState::Ready>();
  state.readOnly = session->read_only();
  state.connection = id_;
  state.restoresInto = [session](BytesView folder) { return session->restores_into(folder); };
  state.otherServerReady = [](const std::string& connection) { return readyWindowOf(connection) != nullptr; };
  return state;
}

DropOperation ServerWindow::validateDropIntoFolder(const QMimeData& data, bool copyHeld, const Bytes& folder) const {
  return decideDrop(dropWindowState(), readDraggedItems(data), copyHeld, folder);
}

bool ServerWindow::acceptDropIntoFolder(const QMimeData& data, bool copyHeld, const Bytes& folder) {
  const DraggedItems dragged = readDraggedItems(data);
  return performDrop(decideDrop(dropWindowState(), dragged, copyHeld, folder), dragged, folder);
}

bool ServerWindow::performDrop(DropOperation operation, const DraggedItems& dragged, const Bytes& folder) {
  if (!live_ || closed_) return false;
  QPointer<ServerWindow> self(this);
  // Work that may ask waits for the drop to be answered.
  auto later = [self](auto work) {
    postToMain([self, work = std::move(work)] {
      if (self && !self->closed_) work(*self);
    });
  };
  switch (operation) {
    case DropOperation::none: return false;
    case DropOperation::restore:
      if (!dragged.trash) return false;
      restoreDroppedTrash(dragged.trash->items, folder);
      return true;
    case DropOperation::copy:
      if (!dragged.server) return false;
      copyDroppedItems(dragged.server->paths, folder);
      return true;
    case DropOperation::move:
      if (!dragged.server) return false;
      later([paths = dragged.server->paths, folder](ServerWindow& window) { window.moveDropped(paths, folder); });
      return true;
    case DropOperation::copyFromOtherServer: {
      if (!dragged.server) return false;
      std::shared_ptr<ServerWindowController> source = readyWindowOf(dragged.server->connection);
      if (!source) return false;
      later([paths = dragged.server->paths, source, folder](ServerWindow& window) {
        window.copyFromOtherServer(paths, source, folder);
      });
      return true;
    }
    case DropOperation::upload:
      if (dragged.localFiles.isEmpty()) return false;
      later([files = dragged.localFiles, folder](ServerWindow& window) { window.uploadDroppedFiles(files, folder); });
      return true;
  }
  return false;
}

// A copy on the server, undone into the server trash under the name of a
// paste; a paste of this server's items comes here too.
void ServerWindow::copyDroppedItems(std::vector<Bytes> paths, Bytes folder) {
  if (!live_ || closed_) return;
  duplicateOrCopy(weak_from_this(), std::move(paths), std::move(folder), std::nullopt);
}

// The move itself, its question asked already (a drop) or none to ask (a
// move here of this server's items).
void ServerWindow::moveDroppedItems(std::vector<Bytes> paths, Bytes folder) {
  if (!live_ || closed_) return;
  runMove(weak_from_this(), std::move(paths), std::move(folder));
}

void ServerWindow::restoreDroppedTrash(std::vector<TrashItemRef> items, Bytes folder) {
  trash_->restore(std::move(items), std::move(folder));
}

// Files go at once, folders after a question (server_transfers_commands.cpp).
void ServerWindow::uploadDroppedFiles(QList<QUrl> files, Bytes folder) { uploadDropped(std::move(files), std::move(folder)); }

void ServerWindow::showTransfersPanel() {
  if (transfers_ && !transfers_->popup() && frame_ && transfers_->button()->window()) transfers_->toggle();
}

}  // namespace tessaly::app
