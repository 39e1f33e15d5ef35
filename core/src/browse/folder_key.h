// The key under which the browser's cache, the domains and the per-item
// holds keep a folder.
#pragma once

#include "bytes/bytes.h"

namespace tessaly::browse {

// The folder without its trailing '/' bytes; a path of only '/' gives "/".
Bytes folder_key(BytesView path);

}  // namespace tessaly::browse
