// The server window's undo history, with its rights family (whose changes
// fill it), and what the families of commands are allowed to change.
#include "api/records.h"
#include "models/bridge/texts.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

QWidget* ServerWindow::sheetParent() const { return frame_ && !closed_ ? frame_.data() : nullptr; }

void ServerWindow::showToast(const std::string& text) { viewState_->showToast(text); }

bool ServerWindow::changesAllowed() const {
  return live_ && !closed_ && live_->session()->state().is<SessionState::Ready>() && !live_->session()->read_only();
}

std::optional<CommandState> ServerWindow::validateEditing(Command command) {
  switch (command) {
    case Command::undo: {
      const auto name = undo_.undoName();
      return CommandState{name.has_value(), name ? texts::menu::menuEditUndoNamed(*name) : texts::menu::menuEditUndo()};
    }
    case Command::redo: {
      const auto name = undo_.redoName();
      return CommandState{name.has_value(), name ? texts::menu::menuEditRedoNamed(*name) : texts::menu::menuEditRedo()};
    }
    default: return rights_->validate(command);
  }
}

void ServerWindow::performEditing(Command command) {
  switch (command) {
    case Command::undo: undo_.undo(); break;
    case Command::redo: undo_.redo(); break;
    default: rights_->perform(command); break;
  }
}

}  // namespace tessaly::app
