// The server window's side of its server trash: the trash view shown in
// place of the folder outline and left again, the model kept current at
// each notice of the trash, the model's closures, the commands that put
// items back (where they were or into a folder chosen in the picker),
// delete them for good and empty the trash, each as an operation of the
// window; and the one presenter of the window's sheets.
#include <QDialog>
#include <QPointer>

#include "api/records.h"
#include "models/bridge/texts.h"
#include "models/folders/folder_picker.h"
#include "models/trash_sync/trash_commands.h"
#include "windows/desktop/alert_dialog.h"
#include "windows/folders/folder_picker_dialog.h"
#include "windows/server/server_sidebar.h"
#include "windows/server/server_window.h"
#include "windows/trash_sync/server_trash_view.h"
#include "windows/transfers/transfers_button.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {

// --- The one presenter of the window's sheets ---------------------------------------

void ServerWindow::dismissSheets() { sheets_.dismissSheets(); }

void ServerWindow::presentSheet(const std::function<QDialog*(QWidget* parent)>& open) {
  if (!frame_ || closed_) return;
  sheets_.presentSheet([&] {
    QPointer<QDialog> sheet = open(frame_);
    return SheetPresenter::Shown{[sheet] { return sheet && sheet->isVisible(); },
                                 [sheet] {
                                   if (sheet) sheet->done(QDialog::Rejected);
                                 }};
  });
}

// --- The trash view ---------------------------------------------------------------

void ServerWindow::buildTrash() {
  trashView_ = new ServerTrashView(*trashModel_);
  content_->setTrashView(trashView_);
  trashView_->outline()->deleteKey = [self = QPointer<ServerWindow>(this)](bool now) {
    if (!self) return;
    const Command command = now ? Command::deleteNow : Command::deleteItems;
    if (!self->refusedKey(command)) self->perform(command);
  };
  wireTrashModel();
}

// Each closure holds the window weakly and does nothing once it is gone.
void ServerWindow::wireTrashModel() {
  QPointer<ServerWindow> self(this);
  auto alive = [self] { return self && !self->closed_; };
  auto& actions = trashModel_->actions;
  actions.displayPath = [self](const Bytes& path) {
    return self && self->live_ ? display_path(path) : replacedUtf8(path);
  };
  actions.connectionId = [self]() -> std::optional<std::string> {
    if (!self || !self->live_) return std::nullopt;
    return self->id_;
  };
  actions.restore = [self, alive](const std::vector<TrashItemRef>& refs) {
    if (alive()) self->restoreFromTrash(refs, std::nullopt);
  };
  actions.restoreInto = [self, alive](const std::vector<TrashItemRef>& refs) {
    if (alive()) self->chooseRestoreFolder(refs);
  };
  actions.forget = [self, alive](const std::vector<TrashItemRef>& refs) {
    if (alive()) self->confirmDeleteForGood(refs);
  };
  actions.emptyTrash = [self, alive] {
    if (alive()) self->confirmEmptyTrash();
  };
}

void ServerWindow::showTrash() {
  if (!live_) return;
  const std::shared_ptr<ServerSession> live = live_;
  trashModel_->enabled.set(ServerWindows::serverTrashEnabled());
  trashModel_->contents.set(live->operations()->trashSummary());
  content_->setTrashShown(true);
  trashShown_ = true;
  inspectRows({});
  reloadSidebar();
  transfers_->button()->setEnabled(true);
  trashView_->outline()->setFocus();
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  live->operations()->loadTrash([weak](Expected<TrashSummary> read) {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    if (read) {
      self->trashModel_->contents.set(std::move(*read));
    } else if (auto* problem = std::get_if<ServerProblem>(&read.error().value)) {
      self->showProblem(texts::trashViewTitle(), *problem, problem->text());
    }
  });
}

void ServerWindow::leaveTrash() {
  trashShown_ = false;
  trashModel_->selection.set({});
  content_->setTrashShown(false);
  transfers_->button()->setEnabled(live_ != nullptr);
}

// Whether the view shows or not, the model follows the trash.
void ServerWindow::trashChanged() {
  trashModel_->contents.set(live_ ? live_->operations()->trashSummary() : std::nullopt);
  trashModel_->enabled.set(ServerWindows::serverTrashEnabled());
  trashModel_->keepExistingSelection();
  reloadSidebar();
}

// --- The commands -----------------------------------------------------------------

// While the trash is shown, Delete puts the selected items back and Delete
// Now deletes them for good; what does not act on the trash nor goes
// elsewhere is off.
std::optional<CommandState> ServerWindow::validateTrash(Command command) {
  if (command == Command::emptyTrash) {
    const std::optional<TrashSummary> trash = live_ ? live_->operations()->trashSummary() : std::nullopt;
    return CommandState{changesAllowed() && trash && !trash->lots.empty()};
  }
  if (!trashShown_) return std::nullopt;
  switch (command) {
    case Command::deleteItems:
    case Command::deleteNow:
      return CommandState{changesAllowed() && !trashModel_->selection.get().empty()};
    case Command::openItems:
    case Command::renameItem:
    case Command::duplicateItems:
    case Command::getInfo:
    case Command::editRights:
    case Command::applyRightsInside:
    case Command::restoreWebRights: return CommandState{false};
    default: return std::nullopt;
  }
}

bool ServerWindow::performTrash(Command command) {
  if (command == Command::emptyTrash) {
    confirmEmptyTrash();
    return true;
  }
  if (!trashShown_) return false;
  switch (command) {
    case Command::deleteItems: restoreFromTrash(trashModel_->selectedRefs(), std::nullopt); return true;
    case Command::deleteNow: confirmDeleteForGood(trashModel_->selectedRefs()); return true;
    default: return false;
  }
}

void ServerWindow::restoreFromTrash(std::vector<TrashItemRef> refs, std::optional<Bytes> folder) {
  if (!live_ || closed_ || refs.empty()) return;
  const std::string name = trashItemsName(refs, trashModel_->actions.displayPath);
  runOperation(restoreOperation(live_->operations(), std::move(refs), std::move(folder), name));
}

void ServerWindow::confirmDeleteForGood(std::vector<TrashItemRef> refs) {
  if (!live_ || !frame_ || closed_ || refs.empty()) return;
  const AlertSpec alert = deleteForGoodAlert(refs, trashModel_->actions.displayPath);
  const std::string name = trashItemsName(refs, trashModel_->actions.displayPath);
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  std::shared_ptr<ServerOperating> operations = live_->operations();
  presentSheet([&](QWidget* parent) {
    return AlertDialog::runAsSheet(alert, parent, [weak, operations, refs, name](int button) {
      auto self = weak.lock();
      if (button != TRASH_CONFIRM || !self || self->closed_) return;
      self->runOperation(forgetOperation(operations, refs, name));
    });
  });
}

void ServerWindow::confirmEmptyTrash() {
  if (!live_ || !frame_ || closed_) return;
  const std::optional<TrashSummary> trash = live_->operations()->trashSummary();
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  std::shared_ptr<ServerOperating> operations = live_->operations();
  presentSheet([&](QWidget* parent) {
    return AlertDialog::runAsSheet(emptyTrashAlert(trash ? trash->bytes : 0), parent, [weak, operations](int button) {
      auto self = weak.lock();
      if (button != TRASH_CONFIRM || !self || self->closed_) return;
      self->runOperation(emptyTrashOperation(operations));
    });
  });
}

void ServerWindow::chooseRestoreFolder(std::vector<TrashItemRef> refs) {
  if (!live_ || !frame_ || closed_ || refs.empty()) return;
  const std::shared_ptr<ServerSession> live = live_;
  const std::shared_ptr<Session> session = live->session();
  RestoreIntoServer server;
  // The home's real form, not the window's latest rooting.
  server.home = session->real_path(session->home());
  server.realPath = [session](const Bytes& path) { return session->real_path(path); };
  server.displayPath = trashModel_->actions.displayPath;
  const std::optional<RestoreIntoSetup> setup = restoreIntoSetup(refs, server);
  if (!setup) return;
  auto picker = std::make_shared<FolderPickerController>(setup->title, setup->actionTitle, setup->start, setup->root,
                                                         PickerServer::of(live),
                                                         sidebar_->controller().allPlaces(sidebar_->rowHeight()));
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  picker->accept = [weak, live, refs](Bytes folder, std::function<void(std::optional<std::string>)> done) {
    auto restoresInto = [live](const Bytes& path) { return live->session()->restores_into(path); };
    if (std::optional<std::string> refusal = restoreIntoRefusal(folder, restoresInto)) return done(refusal);
    auto self = weak.lock();
    if (!self || self->closed_) return done(std::nullopt);
    self->dismissSheets();
    self->restoreFromTrash(refs, std::move(folder));
    done(std::nullopt);
  };
  picker->cancel = [weak] {
    if (auto self = weak.lock()) self->dismissSheets();
  };
  folderPicker_ = picker;
  presentSheet([&](QWidget* parent) { return FolderPickerDialog::present(picker, parent); });
}

}  // namespace tessaly::app
