#include "local/local.h"

#include <string>

#include "uuid/uuid.h"

namespace tessaly::local {

namespace fs = std::filesystem;

fs::path with_name_suffix(const fs::path& path, std::string_view suffix) {
  // The last normal component, a trailing "." (from "a/b/") being ignored.
  fs::path folder = path;
  std::string name;
  fs::path last = path.filename();
  if (last.empty() || last == ".") {
    folder = path.parent_path();
    last = folder.filename();
    if (path.has_relative_path() && !last.empty() && last != "." && last != "..") {
      name = last.string();
      folder = folder.parent_path();
    } else {
      name.clear();
    }
  } else if (last == "..") {
    name.clear();
  } else {
    name = last.string();
    folder = path.parent_path();
  }
  if (name.empty()) return path / fs::path(std::string(suffix));
  name.append(suffix);
  return folder / name;
}

fs::path kept_copies_folder(const fs::path& base, std::string_view name) {
  return base / "replaced" / uuid::new_id() /
         (name.empty() ? std::string("site") : std::string(name));
}

}  // namespace tessaly::local
