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
#include "windows/folders/drag_out_data.h"
#include "windows/server/server_window.h"
#include "windows/transfers/transfers_button.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {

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
  promiseWriter_ = std::make_unique<FilePromiseWriter>([self]() -> TransfersQueueing* {
    return self && !self->closed_ && self->live_ ? self->live_->transfers().get() : nullptr;
  });
}

std::unique_ptr<QMimeData> ServerWindow::dragData() const {
  if (!live_ || closed_) return nullptr;
  const std::vector<Bytes> paths = draggedPaths(rows_->selectedItems());
  if (paths.empty()) return nullptr;
  QPointer<const ServerWindow> self(this);
  DragOutData::Hooks hooks;
  hooks.redeem = [self](const Bytes& path, const std::string& folder,
                        FilePromiseWriter::Completion done) -> std::optional<std::uint64_t> {
    if (!self || !self->promiseWriter_) {
      done(PromiseEnd{});
      return std::nullopt;
    }
    return self->promiseWriter_->writePromise(path, folder, std::move(done));
  };
  hooks.abandon = [self](const std::vector<std::uint64_t>& lines, DropWaitEnd why) {
    if (self && self->promiseWriter_) self->promiseWriter_->stopWaiting(lines, why);
  };
  auto data = std::make_unique<DragOutData>(paths, std::move(hooks));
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
  state.otherServerReady = [](const std::string& connection) {
    return TransfersFamily::readyWindowOfConnection(connection) != nullptr;
  };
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
      trash_->restore(dragged.trash->items, folder);
      return true;
    case DropOperation::copy:
      if (!dragged.server) return false;
      transfersFamily_->copyHere(dragged.server->paths, folder);
      return true;
    case DropOperation::move:
      if (!dragged.server) return false;
      later([paths = dragged.server->paths, folder](ServerWindow& window) { window.transfersFamily_->moveDropped(paths, folder); });
      return true;
    case DropOperation::copyFromOtherServer: {
      if (!dragged.server) return false;
      std::shared_ptr<ServerWindowController> source = TransfersFamily::readyWindowOfConnection(dragged.server->connection);
      if (!source) return false;
      later([paths = dragged.server->paths, source, folder](ServerWindow& window) {
        window.crossCopy().copyFromOtherServer(paths, source, folder);
      });
      return true;
    }
    case DropOperation::upload:
      if (dragged.localFiles.isEmpty()) return false;
      later([files = dragged.localFiles, folder](ServerWindow& window) { window.transfersFamily_->uploadDropped(files, folder); });
      return true;
  }
  return false;
}

void ServerWindow::showTransfersPanel() {
  // The keys stay where the user has them: the panel shows, it takes none.
  if (transfers_ && frame_ && transfers_->button()->window()) transfers_->showWithoutKeys();
}

}  // namespace tessaly::app
