// The rights commands of a server window, as plain flows over what the
// window gives them: what the rights sheet is opened with, how its decision
// becomes calls of the session (one call per resulting mode, the groups one
// after the other), the one alert that tells the failures, the undo step
// that puts the old modes back the same way, and the web rights restored to
// what a folder holds. Main thread only; a window gone meanwhile hears
// nothing and records nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/bridge/listing_records.h"
#include "models/bridge/live_operations.h"
#include "models/commands/undo_step.h"
#include "models/commands/window_operation.h"
#include "models/common/alert.h"
#include "models/inspector/rights_sheet.h"

namespace tessaly::app {

// What the rights commands need of their server window.
class RightsWindow : public UndoRegistering {
 public:
  // Null while the window has no session.
  virtual std::shared_ptr<ServerOperating> operations() = 0;
  // An activity of the window, with its stop; the function given back ends
  // it.
  virtual std::function<void()> beginActivity(std::string title, std::function<void()> stop) = 0;
  virtual void runOperation(WindowOperation operation) = 0;
  // The alert of a failed command, titled `title`, telling `text`.
  virtual void showProblem(std::string title, ServerProblem problem, std::string text) = 0;
  // The listing changes the core announced, shown in the outline now.
  virtual void flushPendingViews() = 0;
  // The inspector rebuilt; `reread`: the inspected item's details read again.
  virtual void updateInspector(bool reread) = 0;
  // The undo steps that set the mode of `folder` or of what it holds taken
  // out of the history: a change inside the folder, which has no undo of
  // its own, replaced the modes they would put back.
  virtual void forgetModesWithin(const Bytes& folder) = 0;
};

// A row the command applies to.
struct RightsTarget {
  Bytes path;
  std::uint32_t rights = 0;
  FolderRowKind kind = FolderRowKind::file;
  bool operator==(const RightsTarget&) const = default;
};

// What the sheet is opened with, and what its decision is applied to.
struct RightsSheetPlan {
  RightsSheetInput input;
  std::vector<RightsTarget> targets;  // empty when the sheet is for the folder's inside
  Bytes firstPath;
  std::string subject;  // the name the activity and the alerts give
  bool operator==(const RightsSheetPlan&) const = default;
};

using VisitorsReach = std::function<std::vector<bool>(const std::vector<Bytes>&)>;

// The sheet for the `rows` the command applies to (the row of the folder
// shown left out) or, for what a folder holds (`inside`) with no row, for
// `folder` (the folder the selection designates). None when there is
// nothing to open it for. `home` is the session's home folder.
std::optional<RightsSheetPlan> planRightsSheet(std::vector<RightsTarget> rows,
                                               std::optional<Bytes> folder, bool inside,
                                               BytesView home, const VisitorsReach& reach);

// A change list: each item's path with the mode it gets.
struct ModeChange {
  Bytes path;
  std::uint32_t mode = 0;
  bool operator==(const ModeChange&) const = default;
};
using ModeChanges = std::vector<ModeChange>;

// The items of one mode, for one call.
struct ModeGroup {
  std::uint32_t mode = 0;
  std::vector<Bytes> paths;
  bool operator==(const ModeGroup&) const = default;
};

// Grouped by mode (its permission and special bits), in the order each
// mode first comes; each group keeps its paths in list order.
std::vector<ModeGroup> groupByMode(const ModeChanges& changes);

// What a decision does.
struct RightsApplication {
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  // The changed items' new modes, and their old ones to undo with.
  struct ItemByItem {
    ModeChanges changes;
    ModeChanges undo;
    bool operator==(const ItemByItem&) const = default;
  };
  // One call for the folder; no undo.
  struct Inside {
    Bytes folder;
    RightsChange change;
    bool operator==(const Inside&) const = default;
  };
  std::variant<Nothing, ItemByItem, Inside> value;
  bool operator==(const RightsApplication&) const = default;
};

RightsApplication applicationOf(const RightsDecision& decision,
                                const std::vector<RightsTarget>& targets, BytesView firstPath);

// The alert's text for the problem an item-by-item change retained: a
// refusal by the server's rights says that only the owner may.
std::string rightsFailureText(const ServerProblem& problem);

// What a change list came to.
struct ModesDone {
  bool whole = false;    // every item changed
  bool stopped = false;  // it was stopped before its end
  ModeChanges changed;   // the items that changed, each with the mode it got
  bool operator==(const ModesDone&) const = default;
};

// Sets the listed modes, one call per mode, one group after the other, each
// call stopped by `stopping` (none: it runs to its end), which once
// cancelled sends no further group. Tells the failures in one alert at the
// end; a change stopped part-way says instead, in its alert, which items
// got which mode.
void changeModes(std::weak_ptr<RightsWindow> window, ModeChanges changes, std::string name,
                 std::function<void(ModesDone)> done, std::shared_ptr<Task> stopping = nullptr);

// The alert's text for a change stopped part-way: one line per mode, with
// the names of the items that got it, then that Undo puts them back.
std::string rightsStoppedText(const ModeChanges& changed);

// The step that sets `back`, whose redo sets `again`, and so on.
UndoStep rightsUndoStep(std::weak_ptr<RightsWindow> window, ModeChanges back, ModeChanges again,
                        std::string name);

// What the sheet's apply runs once the sheet is gone: nothing, an
// item-by-item change as an activity of the window with its undo step (for
// what changed before a stop, when it was stopped), or one operation for
// what the folder holds.
void applyRightsDecision(std::weak_ptr<RightsWindow> window, const RightsDecision& decision,
                         const RightsSheetPlan& plan);

// The question before the web rights are restored to what `folder` holds:
// Cancel first and default, then restore (the button at WEB_RIGHTS_RESTORE).
AlertSpec webRightsAlert(BytesView folder);
inline constexpr int WEB_RIGHTS_RESTORE = 1;
// The restore itself, once the user said so.
void restoreWebRights(std::weak_ptr<RightsWindow> window, Bytes folder);

}  // namespace tessaly::app
