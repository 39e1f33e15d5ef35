// Row list comparison by patience sorting over the kept rows' old places.
#include "browse/diff.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace tessaly::browse {

// Each pile's top is the smallest value that can end an increasing run of that length. For 2, 0, 1
// the 0 replaces the 2 and the 1 opens a second pile, giving positions 1 and 2.
std::vector<std::size_t> longest_increasing(std::span<const std::uint32_t> values) {
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::vector<std::size_t> tops;  // the position on top of each pile
  std::vector<std::size_t> before(values.size(), NONE);
  for (std::size_t p = 0; p < values.size(); ++p) {
    const std::uint32_t v = values[p];
    // The piles' top values increase: count those below v.
    auto at = std::partition_point(tops.begin(), tops.end(),
                                   [&](std::size_t top) { return values[top] < v; });
    const auto k = static_cast<std::size_t>(at - tops.begin());
    // Links to the top of the pile to the left as it stands now; that top may be replaced later,
    // so the link must be taken here.
    if (k > 0) before[p] = tops[k - 1];
    if (k == tops.size())
      tops.push_back(p);
    else
      tops[k] = p;
  }
  std::vector<std::size_t> out;
  if (tops.empty()) return out;
  out.reserve(tops.size());
  // The tops themselves need not form a run: 1, 2, 0 leaves tops at positions 2 and 1, while the
  // links from the last top give 0 and 1.
  for (std::size_t p = tops.back(); p != NONE; p = before[p]) out.push_back(p);
  std::reverse(out.begin(), out.end());
  return out;
}

ListDiff diff_listing(std::span<const ShownRow> old_rows, std::span<const ShownRow> new_rows) {
  ListDiff diff;
  const auto index = [](std::size_t i) { return static_cast<std::uint32_t>(i); };

  // With the same ids in the same order nothing moved, so the index map and the sorting are
  // skipped.
  if (old_rows.size() == new_rows.size()) {
    bool same_ids = true;
    for (std::size_t i = 0; i < old_rows.size() && same_ids; ++i)
      same_ids = old_rows[i].record->id == new_rows[i].record->id;
    if (same_ids) {
      for (std::size_t i = 0; i < new_rows.size(); ++i)
        if (!same_row(old_rows[i], new_rows[i])) diff.changed.push_back(index(i));
      return diff;
    }
  }

  std::unordered_map<std::uint64_t, std::uint32_t> old_index;
  old_index.reserve(old_rows.size());
  for (std::size_t i = 0; i < old_rows.size(); ++i) old_index.emplace(old_rows[i].record->id, index(i));

  std::vector<std::uint32_t> pair_new, pair_old;
  for (std::size_t i = 0; i < new_rows.size(); ++i) {
    auto found = old_index.find(new_rows[i].record->id);
    if (found == old_index.end()) continue;
    pair_new.push_back(index(i));
    pair_old.push_back(found->second);
  }

  std::vector<bool> old_kept(old_rows.size(), false), new_kept(new_rows.size(), false);
  // Old A B C against new C A B gives old places 2, 0, 1: A and B are kept, and C is removed at 2
  // and inserted at 0.
  for (std::size_t k : longest_increasing(pair_old)) {
    const std::uint32_t o = pair_old[k], n = pair_new[k];
    old_kept[o] = true;
    new_kept[n] = true;
    if (!same_row(old_rows[o], new_rows[n])) diff.changed.push_back(n);
  }
  // Going down from the end, a removal leaves the smaller indexes still to be removed valid.
  for (std::size_t i = old_rows.size(); i-- > 0;)
    if (!old_kept[i]) diff.removed.push_back(index(i));
  for (std::size_t i = 0; i < new_rows.size(); ++i)
    if (!new_kept[i]) diff.inserted.push_back(index(i));
  return diff;
}

}  // namespace tessaly::browse
