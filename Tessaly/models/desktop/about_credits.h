// The credits of the about panel: who offers the program, its site, and the
// rsync it runs with the addresses of rsync's sources and licence. Each
// piece whose address the bundle lacks is left out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaly::app {

// A run of the credits' text; a link carries its address.
struct CreditRun {
  std::string text;
  std::optional<std::string> link;
  bool operator==(const CreditRun&) const = default;
};

std::vector<CreditRun> aboutCredits();

}  // namespace tessaly::app
