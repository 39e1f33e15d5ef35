#include "models/commands/navigation_commands.h"

namespace tessaly::app {

namespace {

// `under`: the top the history saw the folder under, shown again when the
// folder still lies there; else a folder under the top of the outline opens
// in place and any other is reached from the server's root, so that the
// outline keeps one tree.
void goAndShow(NavigationWindow& window, const Bytes& path, bool remember, bool place,
               const std::optional<Bytes>& under) {
  if (!window.navigationBrowser()) return;
  const Bytes real = window.corePath(path);
  window.forgetMissingPlace();
  window.leaveTrashShown();
  if (window.searchOrFilterShown()) window.endSearchAndFilter();
  const std::optional<Bytes> top = window.outlineTop();
  if (under && window.liesInside(real, *under)) {
    if (top != under) window.showAtTop(*under);
  } else if (!top || !window.liesInside(real, *top)) {
    window.showAtTop(window.serverRoot());
  }
  window.revealWhenListed({real, false, std::nullopt, remember, place, true});
  // The folder at the top is its own row: it is chosen as any other.
  if (window.outlineTop() == real) window.selectTopRow();
  window.controlsChanged();
}

}  // namespace

void navigateTo(NavigationWindow& window, const Bytes& path, bool remember, bool place) {
  goAndShow(window, path, remember, place, std::nullopt);
}

bool stepThroughHistory(NavigationWindow& window, bool back) {
  const std::shared_ptr<FolderBrowsing> browser = window.navigationBrowser();
  if (!browser) return false;
  // The history stands there already: the folder is not recorded again. It
  // shows as it showed then, under the same top.
  const std::optional<browse::Visit> visit = back ? browser->back() : browser->forward();
  if (!visit) return false;
  goAndShow(window, visit->folder, false, false, visit->top);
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
  // Going up is no step of the history, but Back and Forward return to the
  // folder gone to as it shows now, in its parent.
  window.showAtTop(*parent);
  window.navigationBrowser()->showUnder(*parent);
  window.revealWhenListed({*top, false, std::nullopt, false, false});
}

void showFolderSelected(NavigationWindow& window, const Bytes& folder) {
  const std::shared_ptr<FolderBrowsing> browser = window.navigationBrowser();
  if (!browser) return;
  window.forgetMissingPlace();
  window.showAtTop(folder);
  browser->goTo(folder, folder);
  window.selectTopRow();
}

void goHomeFolder(NavigationWindow& window) {
  if (window.navigationBrowser()) showFolderSelected(window, window.sessionHome());
}

void goServerRoot(NavigationWindow& window) {
  if (window.navigationBrowser()) showFolderSelected(window, window.serverRoot());
}

}  // namespace tessaly::app
