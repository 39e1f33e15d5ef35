#include "browse/folder_key.h"

#include "operations/paths/paths.h"

namespace tessaly::browse {

Bytes folder_key(BytesView path) { return paths::trim(path); }

}  // namespace tessaly::browse
