// The key under which the browser's cache, the domains and the per-item
// holds keep a folder.
#pragma once

#include <optional>
#include <string_view>

#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly::browse {

// The folder without its trailing '/' bytes; a path of only '/' gives "/".
Bytes folder_key(BytesView path);

// What a search's results are kept under: these bytes and the search's
// number. No server path can begin with a NUL byte.
inline constexpr std::string_view SEARCH_KEY_PREFIX{"\0search/", 8};

// Why the path cannot be sent to the server: a NUL byte ends a path on the
// wire and in a command, so one holding it would reach another item than
// the one asked; a search's key says that it is no folder. None for a path
// the server may be asked about.
std::optional<Problem> refused_path(BytesView path);

}  // namespace tessaly::browse
