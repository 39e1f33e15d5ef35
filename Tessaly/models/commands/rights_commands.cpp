#include "models/commands/rights_commands.h"

#include <algorithm>
#include <utility>

#include "api/constants.h"
#include "api/rights.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"

namespace tessaly::app {
namespace {

constexpr std::uint32_t MODE_BITS = 07777;
const char* const DENIED = "problem.denied";

std::string nameOf(BytesView path) { return lastPathComponent(display_path(path)); }

// One change list, its groups sent one after the other.
class ModesRun : public std::enable_shared_from_this<ModesRun> {
 public:
  ModesRun(std::weak_ptr<RightsWindow> window, std::shared_ptr<ServerOperating> operations,
           std::vector<ModeGroup> groups, std::string name, std::function<void(bool)> done,
           std::shared_ptr<bool> stopped)
      : window_(std::move(window)),
        operations_(std::move(operations)),
        groups_(std::move(groups)),
        name_(std::move(name)),
        done_(std::move(done)),
        stopped_(std::move(stopped)) {}

  void next() {
    if (window_.expired()) return;
    if (at_ == groups_.size() || (stopped_ && *stopped_)) return finish();
    const ModeGroup& group = groups_[at_++];
    RightsChange change;
    change.mode = group.mode;
    operations_->setRights(group.paths, change,
                           [self = shared_from_this()](Expected<OperationOutcome> outcome) {
                             self->took(std::move(outcome));
                           });
  }

 private:
  void took(Expected<OperationOutcome> outcome) {
    if (!outcome) {
      // A call that failed as a whole says more than an item's refusal.
      retained_ = problemFromError(outcome.error(), {});
      cancelled_ = isCancellation(outcome.error()) || retained_->code == ServerProblem::cancelledCode();
    } else if (!outcome->failed.empty() && !retained_) {
      retained_ = outcome->failed.front().problem;
    }
    next();
  }

  void finish() {
    auto window = window_.lock();
    if (!window) return;
    window->flushPendingViews();
    const bool stopped = stopped_ && *stopped_ && at_ < groups_.size();
    if (!retained_ && !stopped) return done_(true);
    // A stopped change says nothing of itself.
    if (retained_ && !cancelled_) {
      ServerProblem shown{"", {}, true, retained_->details, false};
      window->showProblem(texts::rightsFailedTitle(name_), std::move(shown), rightsFailureText(*retained_));
      window->updateInspector(true);
    }
    done_(false);
  }

  const std::weak_ptr<RightsWindow> window_;
  const std::shared_ptr<ServerOperating> operations_;
  const std::vector<ModeGroup> groups_;
  const std::string name_;
  const std::function<void(bool)> done_;
  const std::shared_ptr<bool> stopped_;
  std::size_t at_ = 0;
  std::optional<ServerProblem> retained_;
  bool cancelled_ = false;
};

void changeItemByItem(std::weak_ptr<RightsWindow> weak, ModeChanges changes, ModeChanges undo,
                      std::string name) {
  auto window = weak.lock();
  if (!window) return;
  auto stopped = std::make_shared<bool>(false);
  std::function<void()> end =
      window->beginActivity(texts::serverOperationRightsChanging(name), [stopped] { *stopped = true; });
  auto finished = [weak, end, changes, undo, name](bool ok) {
    if (end) end();
    auto window = weak.lock();
    if (!ok || !window) return;
    window->registerUndo(rightsUndoStep(weak, undo, changes, name));
  };
  changeModes(weak, changes, name, std::move(finished), std::move(stopped));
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
                    change](Answered<WindowOperation::Done> done) {
    operations->setRights({folder}, change, [done](Expected<OperationOutcome> outcome) {
      if (!outcome) return done(tl::unexpected(std::move(outcome.error())));
      std::string text = texts::serverOperationRightsDone(outcome->done);
      done(WindowOperation::Done{std::move(*outcome), std::move(text)});
    });
  };
  return operation;
}

}  // namespace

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
  plan.input.insideAllowed = !holds_home(plan.firstPath, home);
  plan.input.reached = reach ? reach(paths) : std::vector<bool>(paths.size(), false);
  plan.input.openedForInside = inside;
  plan.targets = std::move(rows);
  return plan;
}

std::vector<ModeGroup> groupByMode(const ModeChanges& changes) {
  std::vector<ModeGroup> groups;
  for (const ModeChange& change : changes) {
    const std::uint32_t mode = change.mode & MODE_BITS;
    auto group = std::find_if(groups.begin(), groups.end(), [mode](const ModeGroup& g) { return g.mode == mode; });
    if (group == groups.end()) group = groups.insert(groups.end(), ModeGroup{mode, {}});
    group->paths.push_back(change.path);
  }
  return groups;
}

RightsApplication applicationOf(const RightsDecision& decision,
                                const std::vector<RightsTarget>& targets, BytesView firstPath) {
  RightsApplication::ItemByItem items;
  for (const RightsTarget& target : targets) {
    const std::uint32_t now = rights_after(target.rights, decision.choice);
    if (!rights_changed(target.rights, now)) continue;
    items.changes.push_back({target.path, now});
    items.undo.push_back({target.path, target.rights & MODE_BITS});
  }
  if (decision.insideFiles || decision.insideFolders) {
    RightsChange change;
    if (!items.changes.empty()) change.mode = items.changes.front().mode;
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
                 std::function<void(bool)> done, std::shared_ptr<bool> stopped) {
  auto held = window.lock();
  std::shared_ptr<ServerOperating> operations = held ? held->operations() : nullptr;
  if (!operations) return done(false);
  auto run = std::make_shared<ModesRun>(std::move(window), std::move(operations), groupByMode(changes),
                                        std::move(name), std::move(done), std::move(stopped));
  run->next();
}

UndoStep rightsUndoStep(std::weak_ptr<RightsWindow> window, ModeChanges back, ModeChanges again,
                        std::string name) {
  auto run = [window, back, again, name](std::function<void(std::optional<UndoStep>)> answer) {
    changeModes(window, back, name, [window, back, again, name, answer](bool ok) {
      if (!ok) return answer(std::nullopt);
      answer(rightsUndoStep(window, again, back, name));
    });
  };
  return {texts::serverUndoRights(), std::move(run)};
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
  held->runOperation(rightsOperation(held->operations(), inside->folder, inside->change, plan.subject));
}

AlertSpec webRightsAlert(BytesView folder) {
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
  held->runOperation(rightsOperation(std::move(operations), folder, web_rights(), nameOf(folder)));
}

}  // namespace tessaly::app
