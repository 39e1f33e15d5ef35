// What a deletion or an emptying would take away: what the question asked
// before it says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/sensitive.h"

namespace tessaly {

struct DeletePlan {
  std::uint32_t files = 0;    // items counted that are not folders
  std::uint32_t folders = 0;  // folders counted, the given folders included
  // Some path or folder met is not known all the way down: its content is
  // not counted.
  bool content_unknown = false;
  std::vector<std::string> domains;  // web addresses of the domains that would go
  std::vector<std::string> edited;   // files open in an editor that would go
  std::vector<SensitiveItem> sensitive;
  bool trash = false;  // what goes is put in the server's trash
  bool asks = false;   // the user is asked first
  std::optional<std::uint64_t> bytes;  // none while content_unknown
  bool operator==(const DeletePlan&) const = default;
};

}  // namespace tessaly
