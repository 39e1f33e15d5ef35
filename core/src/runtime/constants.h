// The numbers and names that the lowest floors of the core need as well as
// the interface: the default port, the waits on a server, the partial-file
// suffix. The interface's other constants build on these.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly {

inline constexpr std::uint16_t DEFAULT_PORT = 22;

namespace ssh {
// Seconds a server is waited for before TimedOut.
inline constexpr std::uint32_t CONNECT = 15;
inline constexpr std::uint32_t REQUEST = 60;
// The window every channel the client opens is held at, in bytes.
inline constexpr std::uint32_t WINDOW = 8'388'608;
}  // namespace ssh

std::uint16_t default_port();
// The suffix of a file being written, renamed to its own name when whole.
std::string partial_suffix();
std::uint32_t timeout_seconds(bool connecting);

}  // namespace tessaly
