// A file of the folders' window room that reaches for the server window, two
// floors up: it must not compile, since each floor of the windows sees only
// its own rooms and those below.
#include "windows/folders/folder_content.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

void probe(ServerWindow& window) { window.show(); }

}  // namespace tessaly::app
