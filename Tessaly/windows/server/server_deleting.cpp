// The server window's deleting and emptying: Move to Trash (the Delete
// key), Delete Now and Empty Folder on the rows or the folder they act on,
// each asking first when the core's plan says so (Delete Now and Empty
// Folder always), with the summary of what goes counted on the server
// while the question shows when the session does not know it; and the
// deletion for good of what could not go to the trash. The operations run
// in the window's frame of long commands; the trash view's own Delete and
// Delete Now are the trash's (server_trash.cpp).
#include <QApplication>
#include <QPointer>

#include "api/records.h"
#include "models/commands/delete_commands.h"
#include "models/common/text_util.h"
#include "windows/desktop/alert_dialog.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

// Each hook holds the window weakly and does nothing once it is gone.
DeleteHooks ServerWindow::deleteHooks() {
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  auto held = [weak]() -> std::shared_ptr<ServerWindow> {
    auto self = weak.lock();
    return self && !self->closed_ ? self : nullptr;
  };
  DeleteHooks hooks;
  hooks.operations = [held]() -> std::shared_ptr<ServerOperating> {
    auto self = held();
    return self ? self->operations() : nullptr;
  };
  hooks.runOperation = [held](WindowOperation operation) {
    if (auto self = held()) self->runOperation(std::move(operation));
  };
  hooks.registerUndo = [held](UndoStep step) {
    if (auto self = held()) self->registerUndo(std::move(step));
  };
  hooks.ask = [held](AlertSpec alert, std::function<void(int)> answer) {
    if (auto self = held()) self->askDeleting(alert, std::move(answer));
  };
  hooks.alive = [held] { return held() != nullptr; };
  return hooks;
}

AlertDialog* ServerWindow::askDeleting(const AlertSpec& alert, std::function<void(int)> answer) {
  if (!frame_ || closed_) return nullptr;
  AlertDialog* shown = nullptr;
  presentSheet([&](QWidget* parent) {
    shown = AlertDialog::runAsSheet(alert, parent, std::move(answer));
    return shown;
  });
  return shown;
}

bool ServerWindow::performDeleting(Command command) {
  switch (command) {
    case Command::deleteNow: deleteNowItems(); return true;
    case Command::emptyFolder: emptyFolder(); return true;
    default: return false;
  }
}

// Into the server's trash, or for good when its trash is off; asked first
// when the core's plan says so.
void ServerWindow::deleteItems() {
  if (!live_ || closed_) return;
  const WindowFacts facts = commandFacts();
  if (facts.rows.empty()) return;
  const DeleteTargets targets = deleteTargets(facts.rows);
  if (holdsHome(facts, targets.paths)) return QApplication::beep();
  const DeletePlanSummary plan = live_->operations()->planDelete(targets.paths);
  if (plan.asks) return confirmDelete(targets, plan, !plan.trash);
  runDelete(deleteHooks(), DeleteRequest{targets, deleteListed(plan), false, false});
}

// Always asked, always for good.
void ServerWindow::deleteNowItems() {
  if (!live_ || closed_) return;
  const WindowFacts facts = commandFacts();
  if (facts.rows.empty()) return;
  const DeleteTargets targets = deleteTargets(facts.rows);
  if (holdsHome(facts, targets.paths)) return;
  DeletePlanSummary plan = live_->operations()->planDelete(targets.paths);
  plan.trash = false;
  confirmDelete(targets, plan, true);
}

void ServerWindow::deleteNotTrashed(std::vector<Bytes> paths) {
  if (!live_ || closed_ || paths.empty()) return;
  DeleteTargets targets;
  for (const Bytes& path : paths) targets.names.push_back(lastPathComponent(display_path(path)));
  targets.paths = std::move(paths);
  DeletePlanSummary plan = live_->operations()->planDelete(targets.paths);
  plan.trash = false;
  confirmDelete(targets, plan, true);
}

void ServerWindow::confirmDelete(const DeleteTargets& targets, const DeletePlanSummary& plan, bool forGood) {
  if (!live_ || !frame_ || closed_) return;
  const std::shared_ptr<ServerOperating> operations = live_->operations();
  const AlertSpec alert = deleteAlert(targets, plan, forGood, trashDaysText(operations->trashSummary()));
  const DeleteRequest request{targets, deleteListed(plan), forGood, false};
  const DeleteHooks hooks = deleteHooks();
  QPointer<AlertDialog> shown = askDeleting(alert, [hooks, request](int response) {
    answerDelete(hooks, request, response);
  });
  // The counts arrive while the question shows; they change its summary
  // only, never what the answer does.
  if (!shown || !plan.contentUnknown || !shown->accessoryText()) return;
  const std::vector<std::string> names = targets.names.size() >= 2 ? targets.names : std::vector<std::string>{};
  operations->countDelete(targets.paths, [shown, names](DeletePlanSummary counted) {
    if (shown) shown->setAccessoryText(deleteMessage(names, counted, false));
  });
}

void ServerWindow::emptyFolder() {
  if (!live_ || !frame_ || closed_) return;
  const WindowFacts facts = commandFacts();
  std::optional<Bytes> folder = targetFolder(facts);
  if (!folder) folder = tessaly::app::folderForRows(facts, facts.selected);
  if (!folder) return;
  const std::string name = lastPathComponent(display_path(*folder));
  const std::shared_ptr<ServerOperating> operations = live_->operations();
  const DeletePlanSummary plan = operations->planEmpty(*folder);
  const AlertSpec alert = emptyAlert(name, plan, trashDaysText(operations->trashSummary()));
  const DeleteHooks hooks = deleteHooks();
  const EmptyRequest request{*folder, name, std::nullopt};
  QPointer<AlertDialog> shown = askDeleting(alert, [hooks, request](int response) {
    if (response == DELETE_CONFIRM) runEmpty(hooks, request);
  });
  if (!shown || !plan.contentUnknown || !shown->accessoryText()) return;
  operations->countEmpty(*folder, [shown](DeletePlanSummary counted) {
    if (shown) shown->setAccessoryText(deleteMessage({}, counted, false));
  });
}

}  // namespace tessaly::app
