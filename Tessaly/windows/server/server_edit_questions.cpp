// The server window's side of the edited files: the waiting edits asked one
// at a time as sheets, the server's version opened beside the copy, the
// edits earlier sessions left unsent offered once the first window of the
// connection is connected, and the close that waits for the edits being
// sent.
#include <QPointer>
#include <QUrl>

#include "models/bridge/texts.h"
#include "models/folders/editors.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/question_sheets.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

// A problem worth an alert: the cancelled code says nothing.
const ServerProblem* problemToShow(const Failure& failure) {
  const ServerProblem* problem = std::get_if<ServerProblem>(&failure.value);
  if (!problem || problem->code == ServerProblem::cancelledCode()) return nullptr;
  return problem;
}

}  // namespace

// The alerts of the edits are sheets of the window, one at a time.
EditSheetHooks ServerWindow::editSheetHooks() {
  EditSheetHooks hooks;
  QPointer<ServerWindow> self(this);
  hooks.ready = [self] { return self && !self->closed_ && self->frame_ && self->live_; };
  hooks.sheetOpen = [self] { return self && hasAttachedSheet(self->frame_); };
  hooks.present = [self](AlertSpec alert, std::function<void(int)> answered) {
    if (self && self->frame_) AlertDialog::runAsSheet(alert, self->frame_, std::move(answered));
  };
  return hooks;
}

EditReview& ServerWindow::editReview() {
  if (editReview_) return *editReview_;
  EditReview::Hooks hooks;
  static_cast<EditSheetHooks&>(hooks) = editSheetHooks();
  QPointer<ServerWindow> self(this);
  hooks.edits = [self] { return self && self->live_ ? self->live_->edits() : std::vector<EditSummary>{}; };
  hooks.resolve = [self](std::uint64_t number, EditResolution resolution, std::function<void()> done) {
    // What follows is told by the edit's own news and state.
    auto edit = self && self->live_ ? editSessionForNumber(number) : nullptr;
    if (!edit) return done();
    self->live_->resolveEdit(edit, resolution, std::move(done));
  };
  hooks.viewServer = [self](std::uint64_t number, const std::string& name, std::function<void()> opened) {
    if (self) self->viewServerVersion(number, name, std::move(opened));
  };
  editReview_ = std::make_unique<EditReview>(editsAsked, std::move(hooks));
  return *editReview_;
}

void ServerWindow::reviewEdits() {
  if (!closed_) editReview().review();
}

void ServerWindow::viewServerVersion(std::uint64_t number, const std::string& name, std::function<void()> opened) {
  if (!live_ || closed_) return;
  QPointer<ServerWindow> window(this);
  live_->serverCopyOfEdit(number, [window, name, opened = std::move(opened)](Expected<QUrl> copy) {
    if (!window || window->closed_) return;
    if (copy) {
      openWithDesktop(*copy);
      return opened();
    }
    if (const ServerProblem* problem = problemToShow(copy.error())) {
      window->showProblem(texts::editOpenFailedTitle(name), *problem, std::nullopt, {});
    }
  });
}

// --- Unsent edits --------------------------------------------------------------

UnsentEditOffers& ServerWindow::unsentOffers() {
  if (unsentOffers_) return *unsentOffers_;
  UnsentEditOffers::Hooks hooks;
  static_cast<EditSheetHooks&>(hooks) = editSheetHooks();
  QPointer<ServerWindow> self(this);
  hooks.unsent = [self] {
    return self && self->live_ ? self->live_->unsentEdits() : std::vector<UnsentEditSummary>{};
  };
  hooks.send = [self](const UnsentEditSummary& edit) {
    if (self) self->sendUnsentEdit(edit);
  };
  hooks.discard = [self](const std::string& id) {
    if (self && self->live_) self->live_->session()->discard_unsent_edit(id);
  };
  unsentOffers_ = std::make_unique<UnsentEditOffers>(std::move(hooks), clock_);
  return *unsentOffers_;
}

void ServerWindow::askUnsentEdits() {
  if (!closed_) unsentOffers().ask();
}

// Checked against the server before it goes; its edit session stays open.
void ServerWindow::sendUnsentEdit(const UnsentEditSummary& edit) {
  if (!live_) return;
  QPointer<ServerWindow> window(this);
  live_->resumeEdit(edit.id, [window, name = edit.name](Expected<void> done) {
    if (done || !window || window->closed_) return;
    if (const ServerProblem* problem = problemToShow(done.error())) {
      window->showProblem(texts::editSendFailedTitle(name), *problem, std::nullopt, {});
    }
  });
}

// --- Closing -------------------------------------------------------------------

bool ServerWindow::confirmCloseWithEdits() {
  if (!live_ || !frame_) return true;
  const std::size_t pending = pendingEdits(*live_).size();
  if (pending == 0) return true;
  bringToFront();
  QPointer<ServerWindow> window(this);
  closeQuestion_ = AlertDialog::runAsSheet(editsCloseQuestion(pending), frame_, [window](int button) {
    if (!window || window->closed_) return;
    window->closeQuestion_ = nullptr;
    if (button == EDITS_CLOSE_ANYWAY) return window->closeWindow();
    window->closesWhenEditsSent_ = true;
    window->closeWhenEditsSent();
  });
  return false;
}

void ServerWindow::closeWhenEditsSent() {
  WaitingClose facts;
  facts.waiting = closesWhenEditsSent_;
  facts.ready = live_ && frame_ && !closed_;
  facts.sheetOpen = hasAttachedSheet(frame_);
  facts.pending = live_ ? pendingEdits(*live_).size() : 0;
  if (!closesNow(facts)) return;
  closesWhenEditsSent_ = false;
  closeWindow();
}

}  // namespace tessaly::app
