// How rights are shown and weighed, the same in every window: a mode as a
// user types it or a listing writes it, a sheet's choice applied to a mode,
// the boxes that a set of items shows, and what a decision puts at risk.
// Modes are Unix mode bits: the nine permission bits, the three special ones
// and, where an item's mode is given whole, its type bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/rights/parse_rights.h"
#include "operations/rights/rights.h"

namespace tessaly {

// The items' rights as the inspector's boxes show them.
struct RightsLook {
  // Owner read first, others run last; none where the items differ.
  std::array<std::optional<bool>, 9> boxes{};
  // The first item's mode, when the items agree on all nine boxes.
  std::optional<std::uint32_t> common;
  // Every item may be written by the others.
  bool world_writable = false;
  // The folders could no longer be opened by their owner.
  bool locks_out = false;
  bool operator==(const RightsLook&) const = default;
};

// What a decision of the rights sheet puts at risk.
struct RightsRisks {
  // Written by all: some hosts then refuse to run a site's scripts.
  bool world_writable = false;
  // The sheet's folders could no longer be opened by their owner.
  bool locks_out = false;
  // The folders they hold could no longer be opened by their owner.
  bool locks_out_inside = false;
  // What a site's visitors need would be taken.
  bool hides_from_visitors = false;
  bool operator==(const RightsRisks&) const = default;
};

// Nine characters, as ls -l writes them: rwx by owner, group and others,
// with s/S and t/T for the special bits. Type bits are not shown.
std::string rights_text(std::uint32_t mode);

// The rights of an item that had `old` once the sheet's choice is applied:
// set boxes replace their bits, mixed ones keep them; the choice's special
// bits, else the old ones. No type bits.
std::uint32_t rights_after(std::uint32_t old, const RightsChoice& choice);

// The boxes for the items' modes; `folder`: the items are folders.
RightsLook rights_look(const std::vector<std::uint32_t>& modes, bool folder);

// What the choice, and the modes for what folders hold, put at risk.
// `reached[i]`: a site's visitors go through the i-th item.
RightsRisks rights_risks(const std::vector<std::uint32_t>& modes, const RightsChoice& choice,
                         bool folder, const std::vector<bool>& reached,
                         std::optional<std::uint32_t> inside_files,
                         std::optional<std::uint32_t> inside_folders);

}  // namespace tessaly
