// The files an editor saved beside a working copy under another name: not
// on the server either, so an edit that holds one is not done.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/edit_record.h"

namespace tessaly::edit {

// Whether transfers keep a file of that name to themselves: ".tsy-partial",
// the domain marker, and in a folder's content "._*", ".DS_Store",
// "Thumbs.db" and "desktop.ini" in any case.
bool kept_private_name(std::string_view name, bool in_content);
// An editor's leftover: a file ending in "~", ".swp", ".swo", ".bak" or
// ".orig", or a folder ".git", ".svn" or ".hg", in any case.
bool editor_leftover(std::string_view name, bool folder);

// The names of the regular files of the edit's folder (links not followed)
// that are neither the working copy, nor the core's own (the record's
// "aside", partial files), nor kept private, nor an editor's leftover, and
// when a minimum age is given, modified at least that long ago (a time to
// come counts as old enough); newest first, names in byte order at equal
// times. An unreadable folder holds none. Blocking.
std::vector<std::string> saved_as(const std::filesystem::path& folder, const EditRecord& record,
                                  std::optional<std::chrono::nanoseconds> min_age = std::nullopt);
// The file that the list above names `name`: its own bytes, which a name
// that is not UTF-8 does not keep in its text; the newest when several
// read the same. None when no such file is there. Blocking.
std::optional<std::filesystem::path> saved_as_file(const std::filesystem::path& folder,
                                                   const EditRecord& record, std::string_view name);

}  // namespace tessaly::edit
