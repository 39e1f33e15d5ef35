// What a family of the server window's commands uses of its window, and
// nothing more: the live session, the rows chosen and the folder shown, the
// window's one presenter of sheets, its frame of long commands and its undo
// history. The window implements it and makes and owns its families; a
// family's closures hold the context weakly, so that they do nothing once
// the window has gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/live_session.h"
#include "models/common/commands.h"
#include "models/commands/server_validation.h"
#include "models/commands/undo_step.h"
#include "models/commands/window_operation.h"
#include "models/inspector/inspector_feed.h"

class QDialog;
class QWidget;

namespace tessaly::app {

class WindowContext {
 public:
  virtual ~WindowContext() = default;

  virtual const std::string& connectionId() const = 0;
  virtual const std::string& connectionName() const = 0;
  // The live session while the window is open and connected; else null.
  virtual std::shared_ptr<ServerSession> openSession() const = 0;
  // The open session's operations; null without one.
  std::shared_ptr<ServerOperating> openOperations() const {
    const std::shared_ptr<ServerSession> live = openSession();
    return live ? live->operations() : nullptr;
  }
  // Connected, ready, and allowed to change the server.
  virtual bool changesAllowed() const = 0;
  // The facts of the one rule of the commands: the session's state, the
  // rows chosen, the folder shown, what the clipboard holds.
  virtual WindowFacts commandFacts() const = 0;
  // The rows chosen in whichever view shows the folder, made for the
  // caller: the window keeps no copy of them.
  virtual std::vector<InspectedRow> selectedRows() const = 0;
  // How many there are, without the list being made.
  virtual std::size_t selectedRowCount() const = 0;
  virtual const std::optional<Bytes>& folderShown() const = 0;
  // The window's one rule of its commands, and a command carried out, as
  // its menus and keys do.
  virtual std::optional<CommandState> validate(Command command) = 0;
  virtual void perform(Command command) = 0;

  // Every sheet of the window: showing one ends the one shown.
  virtual void presentSheet(const std::function<QDialog*(QWidget* parent)>& open) = 0;
  virtual void dismissSheets() = 0;
  // What the window's own alerts stand on; null once it has closed.
  virtual QWidget* sheetParent() const = 0;
  // The alert of a failed command, titled `title`, telling `text`.
  virtual void showProblem(std::string title, ServerProblem problem, std::string text) = 0;
  // A short note over the folder shown, gone by itself.
  virtual void showToast(const std::string& text) = 0;

  // The frame of long commands: each runs with its line and its stop.
  virtual void runOperation(WindowOperation operation) = 0;
  virtual void registerUndo(UndoStep step) = 0;
  // The undo steps that set the mode of `folder` or of what it holds, out
  // of the history.
  virtual void forgetModesWithin(const Bytes& folder) = 0;
  // The undo steps that put back items of these lots of the server trash,
  // out of the history.
  virtual void forgetUndoOfLots(const std::vector<std::string>& lots) = 0;
  // The listing changes the core announced, shown in the outline now.
  virtual void flushPendingViews() = 0;
  // The rows at these paths are being deleted: once they have gone, the
  // row that takes their place is chosen, when they were the rows chosen.
  virtual void choosePlaceOfGoing(std::vector<Bytes> paths) = 0;

  // The context held weakly, for closures that outlive a call.
  virtual std::weak_ptr<WindowContext> weakContext() = 0;
};

}  // namespace tessaly::app
