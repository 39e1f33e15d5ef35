// The server window's commands that give text about the chosen items: their
// paths, names, scp addresses and web addresses onto the clipboard, and
// their web pages opened in the user's browser. They change nothing on the
// server and run at once; what has no text (no session, no site) is passed
// over in silence.
#pragma once

#include "models/common/commands.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class CopyTextsFamily {
 public:
  explicit CopyTextsFamily(WindowContext& window) : window_(window) {}

  // False for a command that is not one of these.
  bool perform(Command command);

 private:
  WindowContext& window_;
};

}  // namespace tessaly::app
