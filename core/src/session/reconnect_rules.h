// The state loop's rules that need no connection: which problems only the
// user can get past, and how long to wait before each reconnection attempt.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "problem/problem.h"

namespace tessaly::session {

// Used only when the list of delays is empty.
inline constexpr std::chrono::seconds FALLBACK_DELAY{30};

// Whether another attempt on its own would change nothing: a code to type, a
// password refused, the server's key changed, a server too old...
bool needs_user(const Problem& problem);

// The wait before attempt number n (from 1): delays[min(n - 1, count - 1)].
std::chrono::milliseconds reconnect_delay(std::span<const std::chrono::milliseconds> delays,
                                          std::uint32_t attempt);

}  // namespace tessaly::session
