// The connection's commands that reach beyond one window: Disconnect asks
// every open window and tab of the connection to close, each through its
// own questions, and leaves the windows of other connections alone. Main
// thread only.
#pragma once

#include <functional>
#include <string>

#include "models/server/server_windows.h"

namespace tessaly::app {

// `askToClose` is given each window of the connection, oldest first; a
// window whose close the user refuses stays open.
void disconnectConnection(const std::string& connectionId,
                          const std::function<void(ServerWindowController& window)>& askToClose);

}  // namespace tessaly::app
