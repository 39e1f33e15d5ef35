/*
 * Completes the path from the home before comparing, so a relative path and its absolute form get
 * the same answer.
 */
#include "trash/in_trash.h"

#include "paths/paths.h"

namespace tessaly::trash {

bool in_trash(BytesView path, BytesView home) {
  if (home.empty()) return false;
  return paths::is_within(paths::absolute(path, home), paths::trash_folder(home));
}

bool any_in_trash(const std::vector<Bytes>& paths, BytesView home) {
  for (const auto& path : paths)
    if (in_trash(path, home)) return true;
  return false;
}

}  // namespace tessaly::trash
