// What the navigation reads of the window's folder shown and asks of it:
// the session's home and root, the outline's top, the selection, the trash
// view and the search left, a folder shown at the top or revealed once
// listed. The navigation's commands are the opening family's.
#include "models/commands/navigation_commands.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

std::shared_ptr<FolderBrowsing> ServerWindow::navigationBrowser() {
  return live_ && !closed_ ? live_->browser() : nullptr;
}

Bytes ServerWindow::sessionHome() const { return live_ ? live_->session()->home() : Bytes(); }

Bytes ServerWindow::corePath(const Bytes& path) const { return live_ ? live_->session()->real_path(path) : path; }

Bytes ServerWindow::serverRoot() const { return rootPath().value_or(Bytes("/")); }

std::optional<Bytes> ServerWindow::outlineTop() const {
  const std::shared_ptr<RowItem>& top = content_->tree().rootItem();
  if (!top) return std::nullopt;
  return top->path;
}

bool ServerWindow::liesInside(const Bytes& path, const Bytes& folder) const { return isPathInside(path, folder); }

void ServerWindow::leaveTrashShown() {
  if (!trashShown_) return;
  leaveTrash();
  refreshShownRows();
  refreshPathBar();
  updateInspector();
  refreshControls();
}

void ServerWindow::selectTopRow() {
  // The top row stands for the folder shown: chosen, the inspector shows it.
  if (const std::shared_ptr<RowItem>& top = content_->tree().rootItem()) content_->select({top}, false);
}

std::vector<NavigationRow> ServerWindow::navigationSelection() const {
  std::vector<NavigationRow> rows;
  for (const auto& item : rows_->selectedItems()) {
    NavigationRow row{item->path, item->isRoot, {}};
    const std::shared_ptr<FolderNode> node = item->node.lock();
    if (const std::shared_ptr<RowItem> folder = node ? node->parentItem() : nullptr) {
      row.selectFolderRow = [self = QPointer<ServerWindow>(const_cast<ServerWindow*>(this)), held = std::weak_ptr<RowItem>(folder)] {
        const std::shared_ptr<RowItem> folder = held.lock();
        if (self && folder) self->content_->select({folder}, true);
      };
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void ServerWindow::showHome(const Bytes& home) { showFolderSelected(*this, home); }

void ServerWindow::showRoot() { goServerRoot(*this); }

}  // namespace tessaly::app
