// A ground-floor room's file that reaches for the server window's registry,
// two floors up: it must not compile, since each floor sees only its own
// rooms and those below.
#include "models/common/observable.h"
#include "models/server/server_windows.h"

namespace tessaly::app {

void probe() { ServerWindows::registry().clear(); }

}  // namespace tessaly::app
