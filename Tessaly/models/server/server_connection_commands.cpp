#include "models/server/server_connection_commands.h"

namespace tessaly::app {

void disconnectConnection(const std::string& connectionId,
                          const std::function<void(ServerWindowController& window)>& askToClose) {
  // A copy, held: a window that closes at once leaves the registry.
  const auto windows = ServerWindows::serverWindowsForConnection(connectionId);
  for (const auto& window : windows) {
    if (window->hasWindow()) askToClose(*window);
  }
}

}  // namespace tessaly::app
