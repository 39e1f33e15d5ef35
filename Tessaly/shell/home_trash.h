// The home trash by copy. A file on another disk than the home trash, whose
// disk has no trash the user may write (its top folder is not the user's,
// as on a data partition or a network mount), cannot be renamed into any
// trash. The desktop's trash allows such a file in the home trash instead,
// copied there whole with its info file naming its real place, and then
// removed.
#pragma once

#include <optional>
#include <string>

namespace tessaly::app {

// The home trash: "Trash" in $XDG_DATA_HOME, else in ~/.local/share.
std::string homeTrashFolder();

// Whether `path` lies on another disk than the home trash (or the folder
// that will hold it), so that no rename takes it there.
bool onAnotherDisk(const std::string& path, const std::string& trash);

// Copies `path` (a file, a link or a folder with all it holds, each with its
// mode and times) into `trash` under a free name, with its info file, then
// removes it. The system's words when that could not be done: then nothing
// is in the trash, and the original is whole. Of a folder whose removal
// stopped part way, the trash keeps the whole copy, and the words say so
// and where; trashing what stayed of it again, unchanged, removes it
// without a second copy.
std::optional<std::string> trashByCopy(const std::string& path, const std::string& trash);

}  // namespace tessaly::app
