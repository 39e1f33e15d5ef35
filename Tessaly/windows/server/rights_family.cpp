/*
 * Decides which folder or rows the rights commands act on and opens their sheets. insideFolder
 * gives the candidate folder and webRightsFolder narrows it; validate enables the commands by
 * them. Restoring asks for its folder again when performed, while the other two go through
 * showSheet, which gathers the rows and lets planRightsSheet settle the rest.
 */
#include "windows/server/rights_family.h"

#include "api/records.h"
#include "windows/commands/rights_actions.h"
#include "windows/inspector/rights_dialog.h"

namespace tessaly::app {

std::optional<Bytes> RightsFamily::insideFolder() const {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  const std::optional<Bytes>& shown = window_.folderShown();
  if (!live || !shown) return std::nullopt;
  const std::size_t chosen = window_.selectedRowCount();
  std::optional<Bytes> folder;
  // One row counts just when it is a folder, none means the folder shown, and two or more leave no
  // folder.
  if (chosen == 1) {
    const std::vector<InspectedRow> one = window_.selectedRows();
    if (!one.empty() && one.front().row.kind == FolderRowKind::folder) folder = one.front().path;
  } else if (chosen == 0) {
    folder = shown;
  }
  // With the home at /srv/web, both /srv/web and /srv are refused, and /srv/web/pages passes.
  if (!folder || holds_home(*folder, live->session()->home())) return std::nullopt;
  return folder;
}

std::optional<Bytes> RightsFamily::webRightsFolder() const {
  std::optional<Bytes> folder = insideFolder();
  if (!folder) return std::nullopt;
  // A folder from insideFolder means that a session was open. An empty answer counts as not
  // reached.
  const std::vector<bool> reached = window_.openSession()->session()->visitors_reach({*folder});
  if (reached.empty() || !reached.front()) return std::nullopt;
  return folder;
}

std::optional<CommandState> RightsFamily::validate(Command command) const {
  switch (command) {
    case Command::editRights: return CommandState{window_.changesAllowed() && window_.selectedRowCount() > 0};
    case Command::applyRightsInside: return CommandState{window_.changesAllowed() && insideFolder().has_value()};
    case Command::restoreWebRights: return CommandState{window_.changesAllowed() && webRightsFolder().has_value()};
    default: return std::nullopt;
  }
}

bool RightsFamily::perform(Command command) {
  switch (command) {
    case Command::editRights: showSheet(false); return true;
    case Command::applyRightsInside: showSheet(true); return true;
    case Command::restoreWebRights:
      if (auto folder = webRightsFolder(); folder && window_.sheetParent()) {
        askRestoreWebRights(window_.sheetParent(), weak_from_this(), *folder);
      }
      return true;
    default: return false;
  }
}

void RightsFamily::showSheet(bool inside) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || !window_.sheetParent()) return;
  std::vector<RightsTarget> rows;
  for (const InspectedRow& row : window_.selectedRows()) rows.push_back({row.path, row.row.rights, row.row.kind});
  // Apply Rights Inside takes a single folder row, or the folder shown.
  if (inside && (rows.size() > 1 || (rows.size() == 1 && rows.front().kind != FolderRowKind::folder))) return;
  std::weak_ptr<ServerSession> held = live;
  // The weak hold keeps this question from prolonging the session's life. Once it is gone, each
  // path still gets an answer: three paths give three times false.
  VisitorsReach reach = [held](const std::vector<Bytes>& paths) {
    auto session = held.lock();
    return session ? session->session()->visitors_reach(paths) : std::vector<bool>(paths.size(), false);
  };
  std::optional<RightsSheetPlan> plan =
      planRightsSheet(std::move(rows), window_.folderShown(), inside, live->session()->home(), reach);
  if (!plan) return;
  // The plan is captured by reference and moved out, so the callback must run at most once and
  // before this method returns.
  window_.presentSheet([&](QWidget* parent) { return presentRightsSheet(parent, weak_from_this(), std::move(*plan)); });
}

}  // namespace tessaly::app
