// The server window's synchronisation points: what the sync commands ask
// of the window (its session, its target folder, its sheets and alerts),
// the four commands' validation, and the inspector's and the sidebar's
// ways to them.
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>

#include "api/records.h"
#include "models/bridge/texts.h"
#include "windows/common/plain_text.h"
#include "windows/desktop/alert_dialog.h"
#include "windows/desktop/question_sheets.h"
#include "windows/server/server_window.h"
#include "windows/trash_sync/sync_link_dialog.h"
#include "windows/trash_sync/sync_preview_dialog.h"

namespace tessaly::app {
namespace {

// A closure of the window's panes: it does nothing once the window closed.
template <class F>
auto whileOpen(ServerWindow* window, F body) {
  return [held = QPointer<ServerWindow>(window), body = std::move(body)](auto&&... arguments) {
    if (held && held->hasWindow()) body(*held, std::forward<decltype(arguments)>(arguments)...);
  };
}

}  // namespace

SyncCommands& ServerWindow::syncCommands() {
  if (!syncCommands_) syncCommands_ = std::make_shared<SyncCommands>(std::weak_ptr<SyncWindow>(weak_from_this()));
  return *syncCommands_;
}

void ServerWindow::synchronizePoint(const std::string& id, SyncWay way, bool stopped) {
  syncCommands().synchronizePoint(id, way, stopped);
}

void ServerWindow::editSyncPoint(const std::string& id) { syncCommands().editSyncPoint(id); }

void ServerWindow::confirmRemoveSyncPoint(const std::string& id) { syncCommands().confirmRemoveSyncPoint(id); }

std::optional<CommandState> ServerWindow::validateSync(Command command) {
  // While the window is being made (its toolbar validates its items) it is
  // not yet held: its commands would keep no way back to it.
  if (weak_from_this().expired()) return validateSyncAction(command, {});
  return syncCommands().validate(command);
}

bool ServerWindow::performSync(Command command) {
  if (!validateSync(command)) return false;
  return syncCommands().perform(command);
}

std::shared_ptr<SyncService> ServerWindow::syncService() { return closed_ ? nullptr : liveSyncService(live_); }

bool ServerWindow::sessionReady() const { return live_ && live_->session()->state().is<SessionState::Ready>(); }

bool ServerWindow::syncReadOnly() const { return live_ && live_->session()->read_only(); }

std::optional<Bytes> ServerWindow::syncHome() const {
  if (!live_) return std::nullopt;
  return live_->session()->home();
}

std::optional<Bytes> ServerWindow::syncTargetFolder() const {
  const auto rows = selectedPaths();
  if (rows.empty()) return folder_;
  if (rows.size() == 1 && rows.front().second) return rows.front().first;
  return std::nullopt;
}

std::string ServerWindow::syncFolderTitle(const Bytes& folder) const {
  return InspectorFeed::titleForPath(folder, live_ ? live_->session()->home() : Bytes());
}

ConnectionTag ServerWindow::syncConnectionTag() const { return live_ ? tagFromCore(live_->connection()) : ConnectionTag{}; }

bool ServerWindow::showsSheet() const { return hasAttachedSheet(frame_); }

// One sheet at a time: what is over the window goes before another comes.
void ServerWindow::closeSheets() {
  if (!frame_) return;
  for (QDialog* dialog : frame_->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
    if (dialog->isVisible()) dialog->done(QDialog::Rejected);
  }
}

void ServerWindow::presentSyncLinkSheet(std::shared_ptr<SyncLinkSheetModel> model) {
  if (frame_ && !closed_) SyncLinkDialog::present(std::move(model), frame_);
}

void ServerWindow::presentSyncPreviewSheet(std::shared_ptr<SyncPreviewSheetModel> model) {
  if (frame_ && !closed_) SyncPreviewDialog::present(std::move(model), frame_);
}

void ServerWindow::askSync(AlertSpec alert, std::function<void(int)> answer) {
  if (frame_ && !closed_) AlertDialog::runAsSheet(alert, frame_, std::move(answer));
}

void ServerWindow::copyProblemDetails(const std::string& details) {
  QGuiApplication::clipboard()->setText(qs(details));
  viewState_->showToast(texts::commonDetailsCopied());
}

void ServerWindow::bindSyncActions() {
  InspectorModel::Actions& actions = inspectorModel_->actions;
  actions.linkSync = whileOpen(this, [](ServerWindow& window) { window.syncCommands().linkTargetFolder(); });
  actions.synchronize = whileOpen(this, [](ServerWindow& window) { window.syncCommands().synchronizeTargetFolder(SyncWay::toServer); });
  actions.fetchSync = whileOpen(this, [](ServerWindow& window) { window.syncCommands().synchronizeTargetFolder(SyncWay::fromServer); });
  actions.removeSync = whileOpen(this, [](ServerWindow& window) { window.syncCommands().removeTargetSyncPoint(); });
  actions.removePoint = whileOpen(this, [](ServerWindow& window, const std::string& id) { window.confirmRemoveSyncPoint(id); });
  actions.labelSync = whileOpen(this, [](ServerWindow& window, const std::string& id, const std::string& label) {
    window.syncCommands().labelSyncPoint(id, label);
  });
}

// The invitation of the points' section links the target folder while
// Link to Local Folder may run there.
SidebarInvite ServerWindow::syncInviteMenu() {
  const std::optional<Bytes> target = syncTargetFolder();
  const std::optional<CommandState> link = validateSync(Command::linkSyncFolder);
  return sidebarInviteOffer(SidebarSection::sync, target, link && link->enabled,
                            whileOpen(this, [](ServerWindow& window) { window.syncCommands().linkTargetFolder(); }));
}

}  // namespace tessaly::app
