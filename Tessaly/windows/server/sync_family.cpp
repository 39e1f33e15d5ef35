/*
 * Stands between the sync commands and the server window: commands come in through validate and
 * perform, go on to a SyncCommands object, and that object reaches the window through the
 * SyncWindow overrides here. The overrides keep no state of their own. Those that need the session
 * ask the window for it at each call, so it may be missing each time, and each answers that case
 * in its own way.
 */
#include "windows/server/sync_family.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>

#include "api/records.h"
#include "models/bridge/texts.h"
#include "windows/common/plain_text.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/question_sheets.h"
#include "windows/trash_sync/sync_link_dialog.h"
#include "windows/trash_sync/sync_preview_dialog.h"

namespace tessaly::app {

SyncCommands& SyncFamily::commands() {
  // Needs the family to be held by a shared_ptr already, since the weak pointer made here is kept
  // for good. It is weak because the family owns the commands, and a shared one back would keep
  // both alive.
  if (!commands_) commands_ = std::make_shared<SyncCommands>(std::weak_ptr<SyncWindow>(weak_from_this()));
  return *commands_;
}

std::optional<CommandState> SyncFamily::validate(Command command) {
  // While the window is being made (its toolbar validates its items) it is
  // not yet held: its commands would keep no way back to it.
  if (weak_from_this().expired()) return validateSyncAction(command, {});
  return commands().validate(command);
}

bool SyncFamily::perform(Command command) {
  // Only tells whether the command belongs here; one that validates to any state at all goes on to
  // SyncCommands, which gives the final answer.
  if (!validate(command)) return false;
  return commands().perform(command);
}

std::shared_ptr<SyncService> SyncFamily::syncService() { return liveSyncService(window_.openSession()); }

bool SyncFamily::sessionReady() const {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  return live && live->session()->state().is<SessionState::Ready>();
}

// False stands for a writable session and for no session alike, so it does not by itself mean that
// writing is possible; sessionReady tells the two apart.
bool SyncFamily::syncReadOnly() const {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  return live && live->session()->read_only();
}

std::optional<Bytes> SyncFamily::syncHome() const {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live) return std::nullopt;
  return live->session()->home();
}

// With nothing selected the target is the folder shown; with exactly one row it is that row, if it
// is a folder. One file, or two folders, give none.
std::optional<Bytes> SyncFamily::syncTargetFolder() const {
  const std::size_t chosen = window_.selectedRowCount();
  if (chosen == 0) return window_.folderShown();
  if (chosen != 1) return std::nullopt;
  const std::vector<InspectedRow> one = window_.selectedRows();
  // The count and the rows come from separate calls, so the list is checked before front() is
  // used.
  if (!one.empty() && isFolderKind(one.front().row.kind)) return one.front().path;
  return std::nullopt;
}

std::string SyncFamily::syncFolderTitle(const Bytes& folder) const {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  // Without a session the title is still made, with an empty home.
  return InspectorFeed::titleForPath(folder, live ? live->session()->home() : Bytes());
}

ConnectionTag SyncFamily::syncConnectionTag() const {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  return live ? tagFromCore(live->connection()) : ConnectionTag{};
}

bool SyncFamily::showsSheet() const { return hasAttachedSheet(window_.sheetParent()); }

// One sheet at a time, through the window's presenter: only the sheets it
// showed go, never an alert the user has still to read.
void SyncFamily::closeSheets() { window_.dismissSheets(); }

void SyncFamily::presentSyncLinkSheet(std::shared_ptr<SyncLinkSheetModel> model) {
  // The lambda borrows `model` and moves it out, so it must run before this method returns and no
  // more than once. The same holds for the preview and, with `answer`, for askSync.
  window_.presentSheet([&](QWidget* parent) { return SyncLinkDialog::present(std::move(model), parent); });
}

void SyncFamily::presentSyncPreviewSheet(std::shared_ptr<SyncPreviewSheetModel> model) {
  window_.presentSheet([&](QWidget* parent) { return SyncPreviewDialog::present(std::move(model), parent); });
}

void SyncFamily::askSync(AlertSpec alert, std::function<void(int)> answer) {
  window_.presentSheet([&](QWidget* parent) { return AlertDialog::runAsSheet(alert, parent, std::move(answer)); });
}

void SyncFamily::showProblem(std::string title, ServerProblem problem, std::string text) {
  window_.showProblem(std::move(title), std::move(problem), std::move(text));
}

void SyncFamily::copyProblemDetails(const std::string& details) {
  QGuiApplication::clipboard()->setText(qs(details));
  // The clipboard gives no sign of its own, so the toast tells the user that the copy was made.
  window_.showToast(texts::commonDetailsCopied());
}

}  // namespace tessaly::app
