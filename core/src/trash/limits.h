// How much the server's trash takes: a gesture weighing more than the cap
// is not put in it, and lots older than the days are purged.
#pragma once

#include <cstdint>

namespace tessaly {

inline constexpr std::uint64_t TRASH_CAP = 500'000'000;
inline constexpr std::uint32_t TRASH_DAYS = 30;

}  // namespace tessaly
