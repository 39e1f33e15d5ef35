// Small operations on paths of this computer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::local {

// The path with the suffix added to its file name ("a.json" + ".damaged").
// A path without a file name (a root, a final "..") gets the suffix as a new
// last component.
std::filesystem::path with_name_suffix(const std::filesystem::path& path, std::string_view suffix);

// A folder under base that did not exist before: base/replaced/<id>/<name>,
// "site" standing for an empty name.
std::filesystem::path kept_copies_folder(const std::filesystem::path& base, std::string_view name);

// The home folder of this process's user in the system's user records;
// none when there is none.
std::optional<std::string> account_home();

}  // namespace tessaly::local
