// The server window's connection commands beyond reconnecting: Disconnect
// asks every window and tab of the connection to close, each through its
// own close questions.
#include "models/server/server_connection_commands.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

void ServerWindow::disconnectConnection() {
  app::disconnectConnection(id_, [](ServerWindowController& window) {
    if (auto* server = dynamic_cast<ServerWindow*>(&window)) server->requestClose();
  });
}

}  // namespace tessaly::app
