// Small operations on paths of this computer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaly::local {

// The path's last normal component, a trailing "." (from "a/b/") ignored;
// empty for a root or a path that ends in "..".
std::string file_name(const std::filesystem::path& path);

// The path with the suffix added to its file name ("a.json" + ".damaged").
// A path without a file name (a root, a final "..") gets the suffix as a new
// last component.
std::filesystem::path with_name_suffix(const std::filesystem::path& path, std::string_view suffix);

// The rights of the app's own folders and files: a home folder is often
// readable by every account of the machine, and these hold connections, host
// keys, keys and copies of server files.
inline constexpr unsigned PRIVATE_FOLDER_MODE = 0700;
inline constexpr unsigned PRIVATE_FILE_MODE = 0600;

// Makes the folder with the rights of its owner alone, its missing parents
// as create_directories makes them; a folder already there is made private
// as keep_private does. The error of making it, none when it is there.
std::error_code make_private_folder(const std::filesystem::path& folder);

// Takes every right of others from a folder of this user that is there
// (not through a link at its last name); anything else is left alone.
void keep_private(const std::filesystem::path& folder);

// Whether the disk that holds `folder` takes names that differ in letter
// case for one: a file of our own is made there and looked for under its
// name in the other case. False when the folder cannot be written.
bool case_blind(const std::filesystem::path& folder);

// The home folder of this process's user in the system's user records;
// none when there is none.
std::optional<std::string> account_home();

}  // namespace tessaly::local
