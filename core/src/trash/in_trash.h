// Whether a path lies in the server's trash, by the path alone.
#pragma once

#include <vector>

#include "bytes/bytes.h"

namespace tessaly::trash {

// The trash folder in the home, or anything in it; a relative path is the
// home's. False while the home is not known.
bool in_trash(BytesView path, BytesView home);
// Whether one of the paths is in the trash.
bool any_in_trash(const std::vector<Bytes>& paths, BytesView home);

}  // namespace tessaly::trash
