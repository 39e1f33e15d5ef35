/*
 * Carries out the server window's view commands. perform() maps a Command to a method and answers
 * false for one that is not its own. Both sorting methods write the new order to the live
 * session's browser first, then have the outline apply it; without a session they do nothing. The
 * session is held in a local shared pointer, so it lasts until the call ends.
 */
#include "windows/server/view_family.h"

#include "api/browse.h"
#include "models/commands/view_commands.h"
#include "windows/folders/folder_content.h"
#include "windows/folders/server_path_bar.h"

namespace tessaly::app {

bool ViewFamily::perform(Command command) {
  switch (command) {
    case Command::togglePathBar: togglePathBar(); return true;
    case Command::refresh: refreshDesignated(); return true;
    case Command::toggleFoldersFirst: toggleFoldersFirst(); return true;
    default: return false;
  }
}

void ViewFamily::toggleFoldersFirst() {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live) return;
  const std::shared_ptr<FolderBrowsing> browser = live->browser();
  browser->setOrder(foldersFirstToggled(browser->order()));
  own_.content()->applyBrowserOrder();
}

void ViewFamily::sortByColumn(const std::string& identifier) {
  const std::optional<browse::OrderKey> key = orderKeyFromIdentifier(identifier);
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!key || !live) return;
  const std::shared_ptr<FolderBrowsing> browser = live->browser();
  browser->setOrder(sortedBy(browser->order(), *key));
  own_.content()->applyBrowserOrder();
}

void ViewFamily::togglePathBar() {
  ServerPathBar* bar = own_.content()->pathBar();
  // isHidden() tells the bar's own state, so the toggle does not depend on the window being on
  // screen.
  bar->setVisible(bar->isHidden());
  own_.controlsChanged();
}

void ViewFamily::refreshDesignated() {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  // The folder is looked up only with a live session; otherwise an empty one is passed.
  const ListAgain again = listAgain(own_.trashShown(), live != nullptr, live ? own_.chosenFolder() : std::nullopt);
  if (again.trash) return own_.showTrash();
  if (again.folder) live->browser()->refresh(*again.folder);
}

}  // namespace tessaly::app
