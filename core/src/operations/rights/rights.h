// Records of a change of rights, as the rights sheet and the session speak.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tessaly {

// The rights sheet's boxes: the owner's read first, the others' run last;
// none for a box left mixed. special: setuid, setgid and sticky as typed
// (0 when the digits typed name them and none is set); none keeps each
// item's own.
struct RightsChoice {
  std::array<std::optional<bool>, 9> boxes{};
  std::optional<std::uint32_t> special;
  bool operator==(const RightsChoice&) const = default;
};

// A change of rights given to the session; a part left none changes nothing.
struct RightsChange {
  std::optional<std::uint32_t> mode;
  std::optional<std::uint32_t> inside_files;
  std::optional<std::uint32_t> inside_folders;
  // Restore a web host's usual rights to what a folder holds, except its
  // programs and a site's private settings.
  bool web = false;
  // The mode's special bits are set as they stand, none of them included,
  // rather than kept from each item when the mode holds none: a mode put
  // back whole, or one typed with its special digit.
  bool exact = false;
  bool operator==(const RightsChange&) const = default;
};

}  // namespace tessaly
