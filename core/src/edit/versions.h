// The versions an edit keeps of its file, and the putting of other content
// in place of the working copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/edit_paths.h"
#include "edit/edit_record.h"
#include "problem/problem.h"

namespace tessaly::edit {

enum class VersionFrom { Move, Copy };

// Keeps the source file as the edit's next version, the user's alone in a
// folder of the user's alone, and gives the record's new list of versions:
// at most KEPT_VERSIONS, the oldest files removed. None when nothing is
// added (above EDIT_ASK_ABOVE bytes, or the newest version has that
// digest already); Local on the folder or the version's path. The caller
// puts the list in the record by a record write. Blocking.
Result<std::optional<std::vector<KeptVersion>>> keep_version(
    const EditPaths& paths, const std::vector<KeptVersion>& versions,
    const std::filesystem::path& source, VersionFrom from, std::string digest, std::uint64_t size,
    EditVersionOrigin origin);

// Puts the bytes in place of the working copy in one step: written to the
// versions folder's "writing" file, then renamed over the copy (that file
// removed when the rename fails). Local on the file at fault. Blocking.
Result<void> put_in_place(const EditPaths& paths, const std::filesystem::path& working_copy,
                          std::string_view bytes);

// The kept version's content in place of the working copy. Blocking.
Result<void> restore_version(const EditPaths& paths, const std::filesystem::path& working_copy,
                             std::uint32_t number);

}  // namespace tessaly::edit
