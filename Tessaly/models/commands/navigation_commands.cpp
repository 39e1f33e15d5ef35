#include "models/commands/navigation_commands.h"

namespace tessaly::app {

void navigateTo(NavigationWindow& window, const Bytes& path, bool remember, bool place) {
  if (!window.navigationBrowser()) return;
  const Bytes real = window.corePath(path);
  window.forgetMissingPlace();
  window.leaveTrashShown();
  if (window.searchOrFilterShown()) window.endSearchAndFilter();
  // A folder under the top of the outline opens in place; any other is
  // reached from the server's root, so that the outline keeps one tree.
  const std::optional<Bytes> top = window.outlineTop();
  if (!top || !window.liesInside(real, *top)) window.showAtTop(window.serverRoot());
  window.revealWhenListed({real, false, std::nullopt, remember, place, true});
  // The folder at the top is its own row: it is chosen as any other.
  if (window.outlineTop() == real) window.selectTopRow();
  window.controlsChanged();
}

bool stepThroughHistory(NavigationWindow& window, bool back) {
  const std::shared_ptr<FolderBrowsing> browser = window.navigationBrowser();
  if (!browser) return false;
  // The history stands there already: the folder is not recorded again.
  const std::optional<Bytes> folder = back ? browser->back() : browser->forward();
  if (!folder) return false;
  navigateTo(window, *folder, false, false);
  return true;
}

void goUp(NavigationWindow& window) {
  const std::vector<NavigationRow> selected = window.navigationSelection();
  if (selected.size() == 1 && !selected.front().isRoot) {
    if (selected.front().selectFolderRow) selected.front().selectFolderRow();
    return;
  }
  const std::optional<Bytes> top = window.outlineTop();
  if (!top || !window.navigationBrowser()) return;
  const std::optional<Bytes> parent = parent_path(*top);
  if (!parent) return;
  // Going up is no step of the history.
  window.showAtTop(*parent);
  window.revealWhenListed({*top, false, std::nullopt, false, false});
}

void showFolderSelected(NavigationWindow& window, const Bytes& folder) {
  const std::shared_ptr<FolderBrowsing> browser = window.navigationBrowser();
  if (!browser) return;
  window.forgetMissingPlace();
  window.showAtTop(folder);
  browser->goTo(folder);
  window.selectTopRow();
}

void goHomeFolder(NavigationWindow& window) {
  if (window.navigationBrowser()) showFolderSelected(window, window.sessionHome());
}

void goServerRoot(NavigationWindow& window) {
  if (window.navigationBrowser()) showFolderSelected(window, window.serverRoot());
}

}  // namespace tessaly::app
