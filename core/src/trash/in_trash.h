// Whether a path lies in the server's trash, by the path alone.
#pragma once

#include "bytes/bytes.h"

namespace tessaly::trash {

// The trash folder in the home, or anything in it; a relative path is the
// home's. False while the home is not known.
bool in_trash(BytesView path, BytesView home);

}  // namespace tessaly::trash
