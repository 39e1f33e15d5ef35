// The server window's rights commands: Edit Rights on the rows chosen,
// Apply Rights Inside a folder and Restore Web Rights where a site's
// visitors go; what enables them, and the rows and the folder they take.
// The sheet and its operation are the rights' own; the undo step each
// change leaves goes into the window's history.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "models/commands/rights_commands.h"
#include "models/common/commands.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class RightsFamily {
 public:
  // `port`: the window as the rights' sheet and operation reach it.
  RightsFamily(WindowContext& window, std::function<std::weak_ptr<RightsWindow>()> port)
      : window_(window), port_(std::move(port)) {}

  // None for a command that is not the rights'.
  std::optional<CommandState> validate(Command command) const;
  // False for a command that is not the rights'.
  bool perform(Command command);

 private:
  // A single folder row itself (not a link to one); with nothing chosen,
  // the folder shown. Never the home nor a folder that holds it.
  std::optional<Bytes> insideFolder() const;
  // As the folder inside, and only where a site's visitors go.
  std::optional<Bytes> webRightsFolder() const;
  void showSheet(bool inside);

  WindowContext& window_;
  std::function<std::weak_ptr<RightsWindow>()> port_;
};

}  // namespace tessaly::app
