// The server window's rights commands: Edit Rights on the rows chosen,
// Apply Rights Inside a folder and Restore Web Rights where a site's
// visitors go; what enables them, and the rows and the folder they take.
// The sheet and its operation are the rights' own; the undo step each
// change leaves goes into the window's history.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/commands/rights_commands.h"
#include "models/common/commands.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

// It is the port through which the rights' sheet and operation reach the
// window.
class RightsFamily : public RightsWindow, public std::enable_shared_from_this<RightsFamily> {
 public:
  // What the rights alone need of their window.
  struct Window {
    // An activity of the window, with its stop; the function given back
    // ends it.
    std::function<std::function<void()>(std::string title, std::function<void()> stop)> beginActivity;
    // The inspector rebuilt; `reread`: the inspected item's details read again.
    std::function<void(bool reread)> updateInspector;
  };

  RightsFamily(WindowContext& window, Window own) : window_(window), own_(std::move(own)) {}

  // None for a command that is not the rights'.
  std::optional<CommandState> validate(Command command) const;
  // False for a command that is not the rights'.
  bool perform(Command command);

  std::shared_ptr<ServerOperating> operations() override { return window_.openOperations(); }
  std::function<void()> beginActivity(std::string title, std::function<void()> stop) override {
    return own_.beginActivity(std::move(title), std::move(stop));
  }
  void runOperation(WindowOperation operation) override { window_.runOperation(std::move(operation)); }
  void showProblem(std::string title, ServerProblem problem, std::string text) override {
    window_.showProblem(std::move(title), std::move(problem), std::move(text));
  }
  void flushPendingViews() override { window_.flushPendingViews(); }
  void updateInspector(bool reread) override { own_.updateInspector(reread); }
  void registerUndo(UndoStep step) override { window_.registerUndo(std::move(step)); }
  void forgetModesWithin(const Bytes& folder) override { window_.forgetModesWithin(folder); }

 private:
  // A single folder row itself (not a link to one); with nothing chosen,
  // the folder shown. Never the home nor a folder that holds it.
  std::optional<Bytes> insideFolder() const;
  // As the folder inside, and only where a site's visitors go.
  std::optional<Bytes> webRightsFolder() const;
  void showSheet(bool inside);

  WindowContext& window_;
  Window own_;
};

}  // namespace tessaly::app
