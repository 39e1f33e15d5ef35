/*
 * Trims paths into folder keys and refuses, with a reason, paths holding a NUL.
 */
#include "browse/folder_key.h"

#include "paths/paths.h"

namespace tessaly::browse {

Bytes folder_key(BytesView path) { return paths::trim(path); }

std::optional<Problem> refused_path(BytesView path) {
  if (path.find('\0') == BytesView::npos) return std::nullopt;
  // The prefix begins with NUL, so search keys always reach this test.
  if (path.starts_with(SEARCH_KEY_PREFIX))
    return Problem::Refused{Bytes(path), "a search's results are not a folder"};
  return Problem::Refused{Bytes(path), "the path holds a NUL byte"};
}

}  // namespace tessaly::browse
