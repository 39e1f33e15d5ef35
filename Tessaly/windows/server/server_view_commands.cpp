// The server window's view and search commands: the sort by a column, the
// path bar shown or hidden, the folder the selection designates listed
// again (or the trash read again), and a search of the server started from
// the field, with its status under the field as its rows arrive.
#include "api/browse.h"
#include "models/bridge/texts.h"
#include "models/commands/view_commands.h"
#include "windows/folders/folder_content.h"
#include "windows/server/server_path_bar.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

bool ServerWindow::performViewCommand(Command command) {
  switch (command) {
    case Command::togglePathBar: togglePathBar(); return true;
    case Command::refresh: refreshDesignated(); return true;
    case Command::toggleFoldersFirst:
      if (live_) {
        auto browser = live_->browser();
        browser->setOrder(foldersFirstToggled(browser->order()));
        content_->applyBrowserOrder();
      }
      return true;
    case Command::disconnect: disconnectConnection(); return true;
    default: return false;
  }
}

void ServerWindow::sortByColumn(const std::string& identifier) {
  const std::optional<browse::OrderKey> key = orderKeyFromIdentifier(identifier);
  if (!key || !live_ || closed_) return;
  auto browser = live_->browser();
  browser->setOrder(sortedBy(browser->order(), *key));
  content_->applyBrowserOrder();
}

void ServerWindow::togglePathBar() {
  ServerPathBar* bar = pathBar();
  bar->setVisible(bar->isHidden());
  refreshControls();
}

void ServerWindow::refreshDesignated() {
  const ListAgain again = listAgain(trashShown_, live_ != nullptr,
                                    live_ ? folderForRows(rows_->selectedItems()) : std::nullopt);
  if (again.trash) return showTrash();
  if (again.folder) live_->browser()->refresh(*again.folder);
}

void ServerWindow::startSearch() {
  SearchStart facts;
  facts.hasBrowser = live_ != nullptr;
  facts.hasSession = live_ != nullptr && !closed_;
  facts.resultsShown = searchListing_ != nullptr;
  if (!facts.resultsShown) facts.designated = folderForRows(rows_->selectedItems());
  facts.filterText = filterText_;
  facts.inHome = viewState_->searchInHome.get();
  if (live_) facts.home = live_->session()->home();
  const std::optional<Bytes> start = searchStartFolder(facts);
  if (!start) return;
  searchIn(*start);
}

void ServerWindow::searchStatusText() {
  if (!searchListing_) return;
  const std::string scope = viewState_->searchInHome.get() ? texts::serverSidebarHomeTitle()
                                                           : viewState_->searchFolder.get();
  const SearchStatus status =
      searchStatusOf(searchListing_->state(), searchListing_->count(), scope, searchLimitReached_);
  viewState_->searchStatus.set(status.text);
  if (viewState_->searchRunning.get() != status.running) viewState_->searchRunning.set(status.running);
}

}  // namespace tessaly::app
