// What the core's opening does with the edits that earlier runs kept in the
// app folder's "editing" folder.
#pragma once

#include <filesystem>

namespace tessaly::edit {

// Removes the kept edits with nothing left to send, whole, and of the
// others only what belonged to the run that made them (their sending folder
// and lock file). Blocking; never fails: what cannot be cleaned now is
// cleaned at a later opening, and nothing of it stays in memory.
void clean_kept_edits(const std::filesystem::path& editing_folder);

}  // namespace tessaly::edit
