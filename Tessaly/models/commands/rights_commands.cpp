/*
 * Changes the rights of items on the server, from the plan of the rights sheet to the undo of what
 * was done. applyRightsDecision turns a decision into one of two paths through applicationOf.
 * Changes to the items alone go to changeModes, where a ModesRun sends one call per distinct mode,
 * each after the answer to the last, and a completed run registers an undo step. A change that
 * reaches inside a folder is a single call run as a window operation, with no undo step;
 * restoreWebRights takes that path too. Windows are held weakly across calls and looked up again
 * on each answer.
 */
#include "models/commands/rights_commands.h"

#include <algorithm>
#include <utility>

#include "api/constants.h"
#include "api/rights.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"

namespace tessaly::app {
namespace {

// The nine permission bits with setuid, setgid and sticky; file type bits fall away, so 0100644
// becomes 0644.
constexpr std::uint32_t MODE_BITS = 07777;
const char* const DENIED = "problem.denied";

std::string nameOf(BytesView path) { return lastPathComponent(display_path(path)); }

// One change list, its groups sent one after the other.
class ModesRun : public std::enable_shared_from_this<ModesRun> {
 public:
  ModesRun(std::weak_ptr<RightsWindow> window, std::shared_ptr<ServerOperating> operations,
           std::vector<ModeGroup> groups, std::size_t items, std::string name, std::function<void(ModesDone)> done,
           std::shared_ptr<Task> stopping)
      : window_(std::move(window)),
        operations_(std::move(operations)),
        groups_(std::move(groups)),
        items_(items),
        name_(std::move(name)),
        done_(std::move(done)),
        stopping_(std::move(stopping)) {}

  void next() {
    // With the window gone the chain ends here and done_ is not called.
    if (window_.expired()) return;
    if (at_ == groups_.size() || stopRequested()) return finish();
    // at_ moves on before the call, so an answer that comes at once already finds the next group.
    // The reference stays valid because groups_ never changes.
    const ModeGroup& group = groups_[at_++];
    // Each item's mode was worked out whole, its special bits included:
    // an undo puts back 644 over 4755, not 4644.
    RightsChange change;
    change.mode = group.mode;
    change.exact = true;
    operations_->setRights(group.paths, change, stopping_,
                           [self = shared_from_this(), mode = group.mode](Expected<OperationOutcome> outcome) {
                             self->took(mode, std::move(outcome));
                           });
  }

 private:
  bool stopRequested() const { return stopping_ && stopping_->isCancelled(); }

  // Keeps the outcome of one group and goes on to the next: a refusal does not end the run, so
  // later groups are still tried unless a stop was asked for.
  void took(std::uint32_t mode, Expected<OperationOutcome> outcome) {
    if (!outcome) {
      // A call that failed as a whole says more than an item's refusal.
      retained_ = problemFromError(outcome.error(), {});
      cancelled_ = isCancellation(outcome.error()) || retained_->code == ServerProblem::cancelledCode();
    } else {
      for (const Bytes& path : outcome->donePaths) result_.changed.push_back({path, mode});
      cancelled_ = cancelled_ || outcome->stopped;
      // The first refusal is the one kept. Refusals in a stopped outcome are passed over, as they
      // may be no more than the item the stop caught.
      if (!outcome->failed.empty() && !retained_ && !outcome->stopped) retained_ = outcome->failed.front().problem;
    }
    next();
  }

  // Several items are counted, not quoted as a name.
  std::string stoppedTitle() const {
    return items_ > 1 ? texts::rightsStoppedTitleMany(std::int64_t(items_)) : texts::rightsStoppedTitle(name_);
  }
  std::string failedTitle() const {
    return items_ > 1 ? texts::rightsFailedTitleMany(std::int64_t(items_)) : texts::rightsFailedTitle(name_);
  }

  void finish() {
    auto window = window_.lock();
    if (!window) return;
    window->flushPendingViews();
    // Tested before the stop, so a stop that comes after the last item changed still counts as a
    // whole run. An empty change list is whole as well, with 0 of 0 changed.
    result_.whole = !retained_ && result_.changed.size() == items_;
    if (result_.whole) return done_(std::move(result_));
    result_.stopped = cancelled_ || stopRequested();
    if (result_.stopped) {
      // What changed before the stop is said; a stop before anything
      // changed says nothing of itself.
      if (!result_.changed.empty()) {
        ServerProblem shown{"", {}, true, std::nullopt, false};
        window->showProblem(stoppedTitle(), std::move(shown), rightsStoppedText(result_.changed));
        window->updateInspector(true);
      }
    } else if (retained_) {
      // The alert's words come from the text argument; of the kept problem only the details go
      // along, for the alert to show and copy.
      ServerProblem shown{"", {}, true, retained_->details, false};
      window->showProblem(failedTitle(), std::move(shown), rightsFailureText(*retained_));
      window->updateInspector(true);
    }
    done_(std::move(result_));
  }

  const std::weak_ptr<RightsWindow> window_;
  const std::shared_ptr<ServerOperating> operations_;
  const std::vector<ModeGroup> groups_;
  const std::size_t items_;
  const std::string name_;
  const std::function<void(ModesDone)> done_;
  const std::shared_ptr<Task> stopping_;
  std::size_t at_ = 0;
  std::optional<ServerProblem> retained_;
  bool cancelled_ = false;
  ModesDone result_;
};

// The old modes of the items that changed, in the order they changed.
ModeChanges undoOf(const ModeChanges& changed, const ModeChanges& undo) {
  ModeChanges back;
  for (const ModeChange& item : changed) {
    auto old = std::find_if(undo.begin(), undo.end(), [&](const ModeChange& u) { return u.path == item.path; });
    if (old != undo.end()) back.push_back(*old);
  }
  return back;
}

void changeItemByItem(std::weak_ptr<RightsWindow> weak, ModeChanges changes, ModeChanges undo,
                      std::string name) {
  auto window = weak.lock();
  if (!window) return;
  auto stopping = std::make_shared<Task>();
  std::function<void()> end =
      window->beginActivity(texts::serverOperationRightsChanging(name), [stopping] { stopping->cancel(); });
  // Ends the activity first, then registers the undo. A run that failed without a stop leaves its
  // alert and no undo step.
  auto finished = [weak, end, changes, undo, name](ModesDone result) {
    if (end) end();
    auto window = weak.lock();
    if (!window) return;
    if (result.whole) return window->registerUndo(rightsUndoStep(weak, undo, changes, name));
    // Stopped part-way: what changed can be put back, and nothing else.
    if (result.stopped && !result.changed.empty()) {
      window->registerUndo(rightsUndoStep(weak, undoOf(result.changed, undo), result.changed, name));
    }
  };
  changeModes(weak, changes, name, std::move(finished), std::move(stopping));
}

std::string insideDigits(std::optional<std::uint32_t> mode) { return modeDigits(mode.value_or(0)); }

// One call for a folder and what it holds, run as an operation of the
// window with its line in the transfers panel.
WindowOperation rightsOperation(std::shared_ptr<ServerOperating> operations, Bytes folder,
                                RightsChange change, const std::string& name) {
  WindowOperation operation;
  operation.title = texts::serverOperationRights(name);
  operation.listed = true;
  operation.failureTitle = texts::rightsFailedTitle(name);
  operation.work = [operations = std::move(operations), folder = std::move(folder),
                    change](const std::shared_ptr<Task>& stopping, Answered<WindowOperation::Done> done) {
    operations->setRights({folder}, change, stopping, [done](Expected<OperationOutcome> outcome) {
      if (!outcome) return done(tl::unexpected(std::move(outcome.error())));
      // The text is made before the outcome is moved into the answer on the next line.
      std::string text = texts::serverOperationRightsDone(outcome->done);
      done(WindowOperation::Done{std::move(*outcome), std::move(text)});
    });
  };
  return operation;
}

}  // namespace

// Rows win over folder: the folder shown is used only when there are no rows and the sheet is
// opened for what is inside. In that case modes and targets stay empty, while reached still gets
// one entry, for the folder itself.
std::optional<RightsSheetPlan> planRightsSheet(std::vector<RightsTarget> rows,
                                               std::optional<Bytes> folder, bool inside,
                                               BytesView home, const VisitorsReach& reach) {
  RightsSheetPlan plan;
  if (rows.empty()) {
    if (!inside || !folder) return std::nullopt;
    plan.firstPath = *folder;
  } else {
    plan.firstPath = rows.front().path;
  }
  std::vector<Bytes> paths;
  if (rows.empty()) paths.push_back(plan.firstPath);
  for (const RightsTarget& row : rows) {
    paths.push_back(row.path);
    plan.input.modes.push_back(row.rights);
  }
  if (rows.size() <= 1) {
    plan.subject = nameOf(plan.firstPath);
    plan.input.title = texts::rightsSheetTitle(plan.subject);
  } else {
    const auto count = static_cast<std::int64_t>(rows.size());
    plan.subject = texts::inspectorMany(count);
    plan.input.title = texts::rightsSheetTitleMany(count);
  }
  // A link to a folder is no folder here: its own rights are the link's.
  plan.input.isFolder = rows.empty() || (rows.size() == 1 && rows.front().kind == FolderRowKind::folder);
  // Judged by the first path alone, also when there are several rows.
  plan.input.insideAllowed = !holds_home(plan.firstPath, home);
  plan.input.reached = reach ? reach(paths) : std::vector<bool>(paths.size(), false);
  plan.input.openedForInside = inside;
  // Moved last, since the lines above still read rows.
  plan.targets = std::move(rows);
  return plan;
}

// Groups stand in the order their modes first appear: a 644, b 755, c 644 gives 644 with a and c,
// then 755 with b. Each group becomes one call in ModesRun and one line in rightsStoppedText.
std::vector<ModeGroup> groupByMode(const ModeChanges& changes) {
  std::vector<ModeGroup> groups;
  for (const ModeChange& change : changes) {
    const std::uint32_t mode = change.mode & MODE_BITS;
    auto group = std::find_if(groups.begin(), groups.end(), [mode](const ModeGroup& g) { return g.mode == mode; });
    // insert may move the vector's storage, so group is taken anew from its result.
    if (group == groups.end()) group = groups.insert(groups.end(), ModeGroup{mode, {}});
    group->paths.push_back(change.path);
  }
  return groups;
}

// Targets whose rights stay as they are drop out, so changes and undo always match entry for
// entry. For a folder at 755 that rights_after puts at 750, changes holds 750 and undo 755.
RightsApplication applicationOf(const RightsDecision& decision,
                                const std::vector<RightsTarget>& targets, BytesView firstPath) {
  RightsApplication::ItemByItem items;
  for (const RightsTarget& target : targets) {
    const std::uint32_t now = rights_after(target.rights, decision.choice);
    if (!rights_changed(target.rights, now)) continue;
    items.changes.push_back({target.path, now});
    items.undo.push_back({target.path, target.rights & MODE_BITS});
  }
  // Folder and contents go in one call, so the folder's own new mode travels with it, taken from
  // the first change. If the folder itself does not change, mode stays unset and only the inside
  // rights are sent. The undo list is not carried over.
  if (decision.insideFiles || decision.insideFolders) {
    RightsChange change;
    if (!items.changes.empty()) {
      change.mode = items.changes.front().mode;
      change.exact = true;
    }
    change.inside_files = decision.insideFiles;
    change.inside_folders = decision.insideFolders;
    return {RightsApplication::Inside{Bytes(firstPath), change}};
  }
  if (items.changes.empty()) return {RightsApplication::Nothing{}};
  return {std::move(items)};
}

std::string rightsFailureText(const ServerProblem& problem) {
  return problem.code == DENIED ? texts::rightsOwnerOnly() : problem.text();
}

void changeModes(std::weak_ptr<RightsWindow> window, ModeChanges changes, std::string name,
                 std::function<void(ModesDone)> done, std::shared_ptr<Task> stopping) {
  auto held = window.lock();
  std::shared_ptr<ServerOperating> operations = held ? held->operations() : nullptr;
  // Without a window or a session the caller is still answered, at once and with no alert.
  if (!operations) return done(ModesDone{});
  // Counts items, not groups: finish compares it with the number of paths changed.
  const std::size_t items = changes.size();
  auto run = std::make_shared<ModesRun>(std::move(window), std::move(operations), groupByMode(changes), items,
                                        std::move(name), std::move(done), std::move(stopping));
  run->next();
}

// One line per mode with the names that got it, then the closing line about undo. Names are last
// path components, so items from different folders may read alike.
std::string rightsStoppedText(const ModeChanges& changed) {
  std::string text;
  for (const ModeGroup& group : groupByMode(changed)) {
    std::vector<std::string> names;
    for (const Bytes& path : group.paths) names.push_back(nameOf(path));
    text += texts::rightsStoppedChanged(modeDigits(group.mode), joinedText(names, ", ")) + "\n";
  }
  return text + texts::rightsStoppedUndo();
}

// Undo and redo are one step with its two lists swapped. For a file taken from 644 to 600, back
// holds 644 and again 600; running it sets 644 and answers with a step that sets 600. The opposite
// step is built only once the run is whole; otherwise the answer is none.
UndoStep rightsUndoStep(std::weak_ptr<RightsWindow> window, ModeChanges back, ModeChanges again,
                        std::string name) {
  auto run = [window, back, again, name](std::function<void(std::optional<UndoStep>)> answer) {
    changeModes(window, back, name, [window, back, again, name, answer](ModesDone result) {
      if (!result.whole) return answer(std::nullopt);
      answer(rightsUndoStep(window, again, back, name));
    });
  };
  UndoStep step{texts::serverUndoRights(), std::move(run)};
  for (const ModeChange& item : back) step.modesOf.push_back(item.path);
  return step;
}

void applyRightsDecision(std::weak_ptr<RightsWindow> window, const RightsDecision& decision,
                         const RightsSheetPlan& plan) {
  auto held = window.lock();
  if (!held || !held->operations()) return;
  RightsApplication application = applicationOf(decision, plan.targets, plan.firstPath);
  if (auto* items = std::get_if<RightsApplication::ItemByItem>(&application.value)) {
    return changeItemByItem(std::move(window), std::move(items->changes), std::move(items->undo),
                            plan.subject);
  }
  auto* inside = std::get_if<RightsApplication::Inside>(&application.value);
  if (!inside) return;
  // The window forgets the modes it knows in there before the operation starts, as the call may
  // change any of them.
  held->forgetModesWithin(inside->folder);
  held->runOperation(rightsOperation(held->operations(), inside->folder, inside->change, plan.subject));
}

AlertSpec webRightsAlert(BytesView folder) {
  // Read from web_rights(), as restoreWebRights does, so the question names the same modes that
  // are then sent.
  const RightsChange change = web_rights();
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::rightsWebTitle(nameOf(folder));
  alert.informative = texts::rightsWebText(insideDigits(change.inside_folders), insideDigits(change.inside_files));
  alert.buttons = {texts::commonCancel(), texts::rightsWebRestore()};
  alert.escape = 0;
  return alert;
}

void restoreWebRights(std::weak_ptr<RightsWindow> window, Bytes folder) {
  auto held = window.lock();
  if (!held) return;
  std::shared_ptr<ServerOperating> operations = held->operations();
  if (!operations) return;
  held->forgetModesWithin(folder);
  // folder is copied, not moved: nameOf reads it in the same argument list, whose order of
  // evaluation is not fixed.
  held->runOperation(rightsOperation(std::move(operations), folder, web_rights(), nameOf(folder)));
}

}  // namespace tessaly::app
