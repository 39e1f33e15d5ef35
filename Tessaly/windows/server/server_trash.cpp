// The server window's side of its server trash: the trash view shown in
// place of the folder outline and left again, the model kept current at
// each notice of the trash, and the model's closures, which hand the
// trash's commands to their family (trash_family.cpp); and the one
// presenter of the window's sheets.
#include <QDialog>
#include <QPointer>

#include "api/records.h"
#include "models/bridge/texts.h"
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
  // What the trash view's rows allow, the toolbar shows as the menus do.
  trashModel_->selection.observers().observe([self = QPointer<ServerWindow>(this)] {
    if (self && !self->closed_) self->refreshControls();
  });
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
    if (alive()) self->trash_->restore(refs, std::nullopt);
  };
  actions.restoreInto = [self, alive](const std::vector<TrashItemRef>& refs) {
    if (alive()) self->trash_->chooseRestoreFolder(refs);
  };
  actions.forget = [self, alive](const std::vector<TrashItemRef>& refs) {
    if (alive()) self->trash_->confirmDeleteForGood(refs);
  };
  actions.emptyTrash = [self, alive] {
    if (alive()) self->trash_->confirmEmpty();
  };
}

void ServerWindow::showTrash() {
  if (!live_) return;
  const std::shared_ptr<ServerSession> live = live_;
  trashModel_->enabled.set(ServerWindows::serverTrashEnabled());
  trashModel_->contents.set(live->operations()->trashSummary());
  // The keys follow into the trash's list only from the folder list it
  // stands in for (a command given there): arrowing onto Server Trash in
  // the sidebar leaves them on the sidebar.
  QWidget* held = frame_ ? frame_->focusWidget() : nullptr;
  const bool keysInContent = !held || content_->isAncestorOf(held);
  content_->setTrashShown(true);
  trashShown_ = true;
  inspectRows({});
  reloadSidebar();
  transfers_->button()->setEnabled(true);
  if (keysInContent) trashView_->outline()->setFocus();
  refreshControls();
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

}  // namespace tessaly::app
