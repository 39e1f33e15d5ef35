/*
 * Carries the delete commands from the window's chosen rows to a running operation. A command
 * reads the session and the facts, asks the session's operations for a plan, and then either runs
 * the deletion directly or shows a question whose answer runs it. The work is handed on as a
 * request, copied by value, together with a set of hooks that reach back to the window. Because
 * the answer may come long after the command, the hooks look the window and its session up again
 * at the time of the call.
 */
#include "windows/server/deleting_family.h"

#include <QApplication>
#include <QPointer>

#include "api/records.h"
#include "models/common/text_util.h"
#include "windows/common/system_beep.h"
#include "windows/common/alert_dialog.h"

namespace tessaly::app {

// Each hook holds the window weakly and does nothing once it is gone.
DeleteHooks DeletingFamily::hooks() {
  std::weak_ptr<WindowContext> weak = window_.weakContext();
  // Shared by the hooks below: the window counts as open only while it exists and still has a
  // session, so a disconnected window is treated like a closed one.
  auto open = [weak]() -> std::shared_ptr<WindowContext> {
    auto window = weak.lock();
    return window && window->openSession() ? window : nullptr;
  };
  DeleteHooks hooks;
  hooks.operations = [open]() -> std::shared_ptr<ServerOperating> {
    auto window = open();
    return window ? window->openSession()->operations() : nullptr;
  };
  hooks.runOperation = [open](WindowOperation operation) {
    if (auto window = open()) window->runOperation(std::move(operation));
  };
  hooks.registerUndo = [open](UndoStep step) {
    if (auto window = open()) window->registerUndo(std::move(step));
  };
  // The family goes with its window: while the window stands, so does it.
  hooks.ask = [this, open](AlertSpec alert, std::function<void(int)> answer) {
    if (open()) ask(alert, std::move(answer));
  };
  // False as soon as either the window or its session is gone.
  hooks.alive = [open] { return open() != nullptr; };
  hooks.going = [open](const std::vector<Bytes>& paths) {
    if (auto window = open()) window->choosePlaceOfGoing(paths);
  };
  return hooks;
}

// The result is null when there is no window to hold the sheet or no session, so callers must test
// it. The answer is moved into the dialog and cannot be used here afterwards.
AlertDialog* DeletingFamily::ask(const AlertSpec& alert, std::function<void(int)> answer) {
  if (!window_.sheetParent() || !window_.openSession()) return nullptr;
  AlertDialog* shown = nullptr;
  // The callback fills a local variable by reference, so it has to run within this call; if it
  // does not run, null is returned.
  window_.presentSheet([&](QWidget* parent) {
    shown = AlertDialog::runAsSheet(alert, parent, std::move(answer));
    return shown;
  });
  return shown;
}

bool DeletingFamily::perform(Command command) {
  switch (command) {
    case Command::deleteItems: moveToTrash(); return true;
    case Command::deleteNow: deleteNow(); return true;
    case Command::emptyFolder: emptyFolder(); return true;
    default: return false;
  }
}

// Into the server's trash, or for good when its trash is off; asked first
// when the core's plan says so.
void DeletingFamily::moveToTrash() {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live) return;
  const WindowFacts facts = window_.commandFacts();
  if (facts.rows.empty()) return;
  const DeleteTargets targets = deleteTargets(facts.rows);
  // The check comes before any plan is made, so a choice that holds the home folder gets a beep
  // and goes no further.
  if (holdsHome(facts, targets.paths)) return systemBeep();
  const DeletePlanSummary plan = live->operations()->planDelete(targets.paths);
  // With the trash on, a plan that asks leads to a question about the trash; with it off, forGood
  // is true and the same path asks about a lasting deletion.
  if (plan.asks) return confirm(targets, plan, !plan.trash);
  runDelete(hooks(), DeleteRequest{targets, deleteListed(plan), false, false});
}

// Always asked, always for good.
void DeletingFamily::deleteNow() {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live) return;
  const WindowFacts facts = window_.commandFacts();
  if (facts.rows.empty()) return;
  const DeleteTargets targets = deleteTargets(facts.rows);
  if (holdsHome(facts, targets.paths)) return;
  DeletePlanSummary plan = live->operations()->planDelete(targets.paths);
  // The plan may say that the trash is on; clearing that makes the question's text agree with
  // forGood.
  plan.trash = false;
  confirm(targets, plan, true);
}

void DeletingFamily::deleteNotTrashed(std::vector<Bytes> paths) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || paths.empty()) return;
  DeleteTargets targets;
  // The names are taken from the paths first, as the next line moves the list away.
  for (const Bytes& path : paths) targets.names.push_back(lastPathComponent(display_path(path)));
  targets.paths = std::move(paths);
  DeletePlanSummary plan = live->operations()->planDelete(targets.paths);
  plan.trash = false;
  confirm(targets, plan, true);
}

// Both the alert and the later request come from the same targets and plan, so what was asked
// about is what the answer acts on.
void DeletingFamily::confirm(const DeleteTargets& targets, const DeletePlanSummary& plan, bool forGood) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || !window_.sheetParent()) return;
  const std::shared_ptr<ServerOperating> operations = live->operations();
  const AlertSpec alert = deleteAlert(targets, plan, forGood, trashDaysText(operations->trashSummary()));
  const DeleteRequest request{targets, deleteListed(plan), forGood, false};
  const DeleteHooks hooks = this->hooks();
  // A QPointer, since the user may close the dialog before the count returns; it then reads as
  // null.
  QPointer<AlertDialog> shown = ask(alert, [hooks, request](int response) {
    answerDelete(hooks, request, response);
  });
  // The counts arrive while the question shows; they change its summary
  // only, never what the answer does.
  if (!shown || !plan.contentUnknown || !shown->accessoryText()) return;
  // Names go into the counted summary from two items up: for one item the list is empty, for three
  // it holds all three.
  const std::vector<std::string> names = targets.names.size() >= 2 ? targets.names : std::vector<std::string>{};
  operations->countDelete(targets.paths, [shown, names](DeletePlanSummary counted) {
    if (shown) shown->setAccessoryText(deleteMessage(names, counted, false));
  });
}

// Acts on the target folder of the facts, or failing that on the folder the rows belong to; with
// neither it does nothing.
void DeletingFamily::emptyFolder() {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || !window_.sheetParent()) return;
  const WindowFacts facts = window_.commandFacts();
  std::optional<Bytes> folder = targetFolder(facts);
  if (!folder) folder = folderForRows(facts, facts.selected);
  if (!folder) return;
  const std::string name = lastPathComponent(display_path(*folder));
  const std::shared_ptr<ServerOperating> operations = live->operations();
  const DeletePlanSummary plan = operations->planEmpty(*folder);
  const AlertSpec alert = emptyAlert(name, plan, trashDaysText(operations->trashSummary()));
  const DeleteHooks hooks = this->hooks();
  const EmptyRequest request{*folder, name, std::nullopt};
  QPointer<AlertDialog> shown = ask(alert, [hooks, request](int response) {
    // Any response but the confirming one ends here with nothing run.
    if (response == DELETE_CONFIRM) runEmpty(hooks, request);
  });
  if (!shown || !plan.contentUnknown || !shown->accessoryText()) return;
  operations->countEmpty(*folder, [shown](DeletePlanSummary counted) {
    if (shown) shown->setAccessoryText(deleteMessage({}, counted, false));
  });
}

}  // namespace tessaly::app
