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
#include "models/common/text_util.h"
#include "windows/server/server_window.h"
#include "windows/transfers/transfers_button.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

// The longest name a title gives whole; a longer one (a dropped path may
// name anything) keeps its two ends.
constexpr qsizetype NAME_SHOWN = 80;

std::string nameOf(const Bytes& path) {
  const std::string name = lastPathComponent(display_path(path));
  const QList<uint> points = QString::fromStdString(name).toUcs4();
  if (points.size() <= NAME_SHOWN) return name;
  const qsizetype end = NAME_SHOWN / 2;
  QList<uint> kept = points.first(end);
  kept.append(U'\u2026');
  kept.append(points.last(end));
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()).toStdString();
}

// What an activity names: one item by its name, several by their count.
std::string subjectOf(const std::vector<Bytes>& paths) {
  if (paths.size() == 1) return nameOf(paths.front());
  return texts::inspectorMany(std::int64_t(paths.size()));
}

// The first open window of that connection whose session is ready.
std::shared_ptr<ServerWindowController> readyWindowOf(const std::string& connection) {
  for (const auto& window : ServerWindows::serverWindowsForConnection(connection)) {
    const std::shared_ptr<ServerSession> live = window->liveSession();
    if (live && live->session()->state().is<SessionState::Ready>()) return window;
  }
  return nullptr;
}

// An operation of the window over one call of its session.
using OutcomeCall = std::function<void(Answered<OperationOutcome>)>;
WindowOperation windowOperation(std::string title, std::string failureTitle, OutcomeCall call) {
  WindowOperation operation;
  operation.title = std::move(title);
  operation.failureTitle = std::move(failureTitle);
  operation.work = [call = std::move(call)](Answered<WindowOperation::Done> done) {
    call([done](Expected<OperationOutcome> outcome) {
      if (!outcome) return done(tl::unexpected(std::move(outcome.error())));
      done(WindowOperation::Done{std::move(*outcome), std::string()});
    });
  };
  return operation;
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
      later([paths = dragged.server->paths, folder](ServerWindow& window) { window.moveDroppedItems(paths, folder); });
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

void ServerWindow::copyDroppedItems(std::vector<Bytes> paths, Bytes folder) {
  std::shared_ptr<ServerOperating> operations = this->operations();
  if (!operations || paths.empty()) return;
  const std::string subject = subjectOf(paths);
  runOperation(windowOperation(texts::serverOperationCopying(subject), texts::serverOperationCopyFailedTitle(),
                               [operations, paths = std::move(paths), folder = std::move(folder)](auto done) {
                                 operations->copyItems(paths, folder, ConflictRule::ask, std::move(done));
                               }));
}

void ServerWindow::moveDroppedItems(std::vector<Bytes> paths, Bytes folder) {
  std::shared_ptr<ServerOperating> operations = this->operations();
  if (!operations || paths.empty()) return;
  const std::string subject = subjectOf(paths);
  const std::string first = nameOf(paths.front());
  runOperation(windowOperation(texts::serverOperationMoving(subject), texts::opMoveFailedTitle(first),
                               [operations, paths = std::move(paths), folder = std::move(folder)](auto done) {
                                 operations->moveItems(paths, folder, ConflictRule::ask, std::move(done));
                               }));
}

void ServerWindow::restoreDroppedTrash(std::vector<TrashItemRef> items, Bytes folder) {
  restoreFromTrash(std::move(items), std::move(folder));
}

// Each name already there is asked about by the queue.
void ServerWindow::uploadDroppedFiles(QList<QUrl> files, Bytes folder) {
  if (!live_ || closed_ || files.isEmpty()) return;
  live_->transfers()->upload(files, folder, conflictsOf(ConflictRule::ask));
  showTransfersPanel();
}

void ServerWindow::showTransfersPanel() {
  if (transfers_ && !transfers_->popup() && frame_ && transfers_->button()->window()) transfers_->toggle();
}

}  // namespace tessaly::app
