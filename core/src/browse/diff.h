// The comparison of the rows a window read last with the rows it reads
// now, by row ids, as index lists the window can animate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "browse/rows.h"

namespace tessaly::browse {

struct ListDiff {
  std::vector<std::uint32_t> removed;   // old indexes, highest first
  std::vector<std::uint32_t> inserted;  // new indexes, lowest first
  std::vector<std::uint32_t> changed;   // new indexes, lowest first
  bool operator==(const ListDiff&) const = default;
};

// Ids must be unique within each list. Rows kept in both lists whose
// relative order held are neither removed nor inserted; the others are
// removed at their old place and inserted at their new one.
ListDiff diff_listing(std::span<const ShownRow> old_rows, std::span<const ShownRow> new_rows);

// The positions of a longest strictly increasing subsequence of `values`,
// in increasing order; among several, the one patience sorting ends on.
std::vector<std::size_t> longest_increasing(std::span<const std::uint32_t> values);

}  // namespace tessaly::browse
