// The care some known server releases need, read once from the server's
// identification line after the handshake and kept with what the connection
// learnt of its server. One table says which release needs what, as
// OpenSSH's own client keeps one.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessaly::ssh {

// Remote commands on exec channels that one connection runs at once.
inline constexpr std::size_t COMMAND_PERMITS = 4;

struct ServerQuirks {
  std::size_t command_permits = COMMAND_PERMITS;
  bool operator==(const ServerQuirks&) const = default;
};

// What the server identified by `software` (its whole identification line,
// "SSH-2.0-dropbear_2022.83") needs; every server not in the table needs
// nothing.
ServerQuirks quirks_of(std::string_view software);

}  // namespace tessaly::ssh
