// The server window's Copy, Paste and Move Here: the rows go to the
// clipboard as server items of this connection with their names as text;
// a paste copies this connection's items on the server, another
// connection's through this computer from a window of theirs that is
// ready, or uploads local files; Move Here moves this connection's items.
// The copies and moves themselves are the drops' (server_drops.cpp), the
// copy between servers its sheet's (server_cross_copy.cpp).
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "models/commands/server_clipboard.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

std::shared_ptr<ServerWindowController> ServerWindow::readyWindowOfConnection(const std::string& connection) {
  for (const auto& window : ServerWindows::serverWindowsForConnection(connection)) {
    const std::shared_ptr<ServerSession> live = window->liveSession();
    if (live && live->session()->state().is<SessionState::Ready>()) return window;
  }
  return nullptr;
}

bool ServerWindow::performClipboard(Command command) {
  switch (command) {
    case Command::copy: copyRowsToClipboard(); return true;
    case Command::paste: pasteFromClipboard(); return true;
    case Command::moveItemsHere: moveClipboardItemsHere(); return true;
    default: return false;
  }
}

void ServerWindow::copyRowsToClipboard() {
  if (!content_) return;
  std::vector<CopiedRow> rows;
  for (const RowItem* item : actionItems()) rows.push_back({item->path, item->row.display});
  if (std::unique_ptr<QMimeData> data = copiedItemsData(id_, rows)) {
    QGuiApplication::clipboard()->setMimeData(data.release());
  }
}

PasteWindow ServerWindow::pasteWindow() const {
  const WindowFacts facts = commandFacts();
  PasteWindow window;
  window.connection = id_;
  window.hasSession = live_ && !closed_;
  window.destination = tessaly::app::folderForRows(facts, facts.selected);
  window.connectionReady = [](const std::string& connection) { return readyWindowOfConnection(connection) != nullptr; };
  return window;
}

void ServerWindow::pasteFromClipboard() {
  const PasteWindow window = pasteWindow();
  const PasteDecision decision = decidePaste(readClipboardContent(QGuiApplication::clipboard()->mimeData()), window);
  using Kind = PasteDecision::Kind;
  switch (decision.kind) {
    case Kind::nothing: return;
    case Kind::copyHere: return copyDroppedItems(decision.paths, *window.destination);
    case Kind::copyFromOtherServer:
      return copyFromOtherServer(decision.paths, readyWindowOfConnection(decision.connection), *window.destination);
    case Kind::upload: return uploadDroppedFiles(decision.files, *window.destination);
  }
}

void ServerWindow::moveClipboardItemsHere() {
  const PasteWindow window = pasteWindow();
  if (std::optional<std::vector<Bytes>> paths =
          moveHerePaths(readClipboardContent(QGuiApplication::clipboard()->mimeData()), window)) {
    moveDroppedItems(std::move(*paths), *window.destination);
  }
}

}  // namespace tessaly::app
