// A window's view of a folder once its listing has arrived, for tests that
// look at rows.
#pragma once

#include "api/session.h"
#include "browse/folder_view.h"
#include "bytes/bytes.h"

namespace tessaly::testing {

// The window's view of the folder, its changes taken until it is Ready
// (at most about five seconds; a test expectation fails otherwise).
browse::ViewRef shown(Session& window, const Bytes& path);

}  // namespace tessaly::testing
