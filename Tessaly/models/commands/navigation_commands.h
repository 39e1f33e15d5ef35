// The ways a server window goes to another folder, as plain flows over what
// the window gives them: a path shown in place when it lies under the folder
// at the top of the outline, else from the server's root; back and forward
// through the history, each folder shown under the top it had; up to the
// enclosing row or folder, which the history does not record as a step;
// home and the root, shown with their top row selected.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/bridge/listing_records.h"
#include "models/folders/folder_shown.h"

namespace tessaly::app {

// A selected row as going up reads it.
struct NavigationRow {
  Bytes path;
  bool isRoot = false;  // the row of the folder shown
  // Makes the row of the folder that lists it the only selection; empty
  // when no row lists it.
  std::function<void()> selectFolderRow;
};

// What the navigation needs of its server window.
class NavigationWindow {
 public:
  virtual ~NavigationWindow() = default;
  // Null while the window has no session.
  virtual std::shared_ptr<FolderBrowsing> navigationBrowser() = 0;
  virtual Bytes sessionHome() const = 0;
  // The path in the core's form (a link to the home as the home).
  virtual Bytes corePath(const Bytes& path) const = 0;
  // The server's root in the core's form.
  virtual Bytes serverRoot() const = 0;
  // The folder at the top of the outline; none while a search or nothing
  // is shown.
  virtual std::optional<Bytes> outlineTop() const = 0;
  virtual bool liesInside(const Bytes& path, const Bytes& folder) const = 0;
  virtual void forgetMissingPlace() = 0;
  // Back to the folder outline when the server's trash is shown.
  virtual void leaveTrashShown() = 0;
  virtual bool searchOrFilterShown() const = 0;
  virtual void endSearchAndFilter() = 0;
  // That folder at the top of the outline, listed afresh; the history does
  // not move.
  virtual void showAtTop(const Bytes& folder) = 0;
  // Shown and selected once the listings reach it; it replaces any earlier.
  virtual void revealWhenListed(PendingReveal reveal) = 0;
  virtual void selectTopRow() = 0;
  virtual std::vector<NavigationRow> navigationSelection() const = 0;
  virtual void controlsChanged() = 0;
};

// `remember`: the folder enters the history once shown; `place`: a place
// of the sidebar, marked missing when it is not found.
void navigateTo(NavigationWindow& window, const Bytes& path, bool remember, bool place);
// A step back (or forward) in the history, the folder shown under the top
// it was shown under then; false when there is none.
bool stepThroughHistory(NavigationWindow& window, bool back);
// The enclosing row of the one row selected; with no row, or the folder's
// own row, the enclosing folder with the folder left selected in it.
void goUp(NavigationWindow& window);
// The folder at the top, entered in the history, its row selected.
void showFolderSelected(NavigationWindow& window, const Bytes& folder);
void goHomeFolder(NavigationWindow& window);
void goServerRoot(NavigationWindow& window);

}  // namespace tessaly::app
