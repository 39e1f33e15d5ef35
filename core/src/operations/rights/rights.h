// Records of a change of rights, as the rights sheet and the session speak.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tessaly {

// The rights sheet's boxes: the owner's read first, the others' run last;
// none for a box left mixed. special: setuid, setgid and sticky as typed.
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
  bool operator==(const RightsChange&) const = default;
};

}  // namespace tessaly
