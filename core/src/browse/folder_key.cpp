#include "browse/folder_key.h"

#include "paths/paths.h"

namespace tessaly::browse {

Bytes folder_key(BytesView path) { return paths::trim(path); }

}  // namespace tessaly::browse
