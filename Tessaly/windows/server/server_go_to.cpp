// The server window's Go to Folder: the sheet of a typed path, completed
// with Tab from the folder the selection designates, that shows the path
// once the server knows it.
#include <QPointer>

#include "models/server/go_to_flow.h"
#include "windows/folders/go_to_folder_sheet.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

void ServerWindow::showGoToFolder() {
  if (!live_ || closed_ || !frame_) return;
  const std::shared_ptr<ServerSession> live = live_;
  const std::shared_ptr<Session> session = live->session();
  GoToWindow side;
  // With search results shown no folder is designated: paths start from
  // the home in its real form, never from the tree's root, which is "/"
  // once the window re-rooted there.
  side.base = goToBase(folderForRows(rows_->firstSelectedItems(2)),
                       [session] { return session->real_path(session->home()); });
  side.home = session->home();
  side.completePath = [live](std::string text, Bytes base, std::function<void(std::vector<std::string>)> done) {
    live->completePath(std::move(text), std::move(base), std::move(done));
  };
  side.exists = [operations = live->operations()](Bytes path, std::function<void(bool)> done) {
    operations->info(std::move(path), [done](Expected<ItemDetails> details) { done(details.has_value()); });
  };
  QPointer<ServerWindow> self(this);
  // As a path chosen in the path bar: remembered in the history.
  side.arrive = [self](const Bytes& path) {
    if (!self || !self->hasWindow()) return;
    self->dismissSheets();
    self->navigate(path, true, false);
  };
  side.dismiss = [self] {
    if (self) self->dismissSheets();
  };
  std::shared_ptr<GoToFolderModel> sheet = goToFolderSheet(std::move(side));
  presentSheet([&](QWidget* parent) { return GoToFolderSheet::present(sheet, parent); });
}

}  // namespace tessaly::app
