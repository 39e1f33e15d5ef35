// What Copy Path puts on the clipboard: the display paths of the selected
// rows in the order they were selected, else the folder shown; one line
// each, a line feed between them and none after the last.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

namespace tessaly::app {

// Without a session no row is copied, and the folder shown gives the empty
// line; during a search (no folder shown) the empty line too.
std::vector<std::string> pathLinesToCopy(bool hasSession, const std::vector<Bytes>& selected,
                                         const std::optional<Bytes>& folderShown);
std::string joinedLines(const std::vector<std::string>& lines);

}  // namespace tessaly::app
