// The server window's rights commands and its undo history: what enables
// them, and the rows and the folder they take.
#include <QPointer>

#include "api/records.h"
#include "models/bridge/texts.h"
#include "models/common/running_task.h"
#include "windows/commands/rights_actions.h"
#include "windows/desktop/alert_dialog.h"
#include "windows/inspector/rights_dialog.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

QWidget* ServerWindow::sheetParent() const { return frame_ && !closed_ ? frame_.data() : nullptr; }

bool ServerWindow::changesAllowed() const {
  return live_ && !closed_ && live_->session()->state().is<SessionState::Ready>() && !live_->session()->read_only();
}

// A single folder row itself (not a link to one); with nothing selected,
// the folder shown. Never the home nor a folder that holds it.
std::optional<Bytes> ServerWindow::insideFolder() const {
  if (!live_ || !folder_) return std::nullopt;
  const std::vector<InspectedRow> rows = selectedRows();
  std::optional<Bytes> folder;
  if (rows.size() == 1 && rows.front().row.kind == FolderRowKind::folder) folder = rows.front().path;
  else if (rows.empty()) folder = folder_;
  if (!folder || holds_home(*folder, live_->session()->home())) return std::nullopt;
  return folder;
}

// As the folder inside, and only where a site's visitors go.
std::optional<Bytes> ServerWindow::webRightsFolder() const {
  std::optional<Bytes> folder = insideFolder();
  if (!folder) return std::nullopt;
  const std::vector<bool> reached = live_->session()->visitors_reach({*folder});
  if (reached.empty() || !reached.front()) return std::nullopt;
  return folder;
}

std::optional<CommandState> ServerWindow::validateEditing(Command command) {
  switch (command) {
    case Command::undo: {
      const auto name = undo_.undoName();
      return CommandState{name.has_value(), name ? texts::menuEditUndoNamed(*name) : texts::menuEditUndo()};
    }
    case Command::redo: {
      const auto name = undo_.redoName();
      return CommandState{name.has_value(), name ? texts::menuEditRedoNamed(*name) : texts::menuEditRedo()};
    }
    case Command::editRights: return CommandState{changesAllowed() && !selectedRows().empty()};
    case Command::applyRightsInside: return CommandState{changesAllowed() && insideFolder().has_value()};
    case Command::restoreWebRights: return CommandState{changesAllowed() && webRightsFolder().has_value()};
    default: return std::nullopt;
  }
}

void ServerWindow::performEditing(Command command) {
  switch (command) {
    case Command::undo: undo_.undo(); break;
    case Command::redo: undo_.redo(); break;
    case Command::editRights: showRightsSheet(false); break;
    case Command::applyRightsInside: showRightsSheet(true); break;
    case Command::restoreWebRights:
      if (auto folder = webRightsFolder(); folder && frame_) askRestoreWebRights(frame_, shared_from_this(), *folder);
      break;
    default: break;
  }
}

void ServerWindow::showRightsSheet(bool inside) {
  if (!live_ || !frame_) return;
  std::vector<RightsTarget> rows;
  for (const InspectedRow& row : selectedRows()) rows.push_back({row.path, row.row.rights, row.row.kind});
  // Apply Rights Inside takes a single folder row, or the folder shown.
  if (inside && (rows.size() > 1 || (rows.size() == 1 && rows.front().kind != FolderRowKind::folder))) return;
  std::weak_ptr<ServerSession> live = live_;
  VisitorsReach reach = [live](const std::vector<Bytes>& paths) {
    auto held = live.lock();
    return held ? held->session()->visitors_reach(paths) : std::vector<bool>(paths.size(), false);
  };
  std::optional<RightsSheetPlan> plan = planRightsSheet(std::move(rows), folder_, inside, live_->session()->home(), reach);
  if (!plan) return;
  presentSheet([&](QWidget* parent) { return presentRightsSheet(parent, shared_from_this(), std::move(*plan)); });
}

}  // namespace tessaly::app
