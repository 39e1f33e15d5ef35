// The sizes and counts that bound what an edit keeps on this computer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaly::edit {

// Above this size a file is opened only when the user said so, and it is
// never kept as a version: ten copies of it would fill the disk.
inline constexpr std::uint64_t EDIT_ASK_ABOVE = 10'485'760;
// The versions kept per edit; the oldest go first.
inline constexpr std::size_t KEPT_VERSIONS = 10;

}  // namespace tessaly::edit
