// The comparison of two row lists by ids, and the longest increasing
// subsequence it keeps rows by.
#include "browse/diff.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace tessaly::browse {
namespace {

using Ids = std::vector<std::uint32_t>;

// Records by id; the same id in both lists shares its record unless the
// case says the record was replaced.
class Rows {
 public:
  // Makes the record for an id on the first ask and hands back the same one afterwards, so two
  // lists built from one Rows share their records and a row with the same id and marks compares as
  // unchanged.
  RowRef record(std::uint64_t id) {
    auto& r = records_[id];
    if (!r) r = row_names(sftp::Entry{.name = "n" + std::to_string(id)}, id);
    return r;
  }
  // Builds a second record with the same id and an equal entry, and leaves the map alone, so
  // record() still gives the first. The diff must therefore call a row changed because its record
  // is another one, even though the contents agree.
  RowRef replaced(std::uint64_t id) { return row_from_entry(*record(id), record(id)->entry()); }
  std::vector<ShownRow> list(const std::vector<std::uint64_t>& ids) {
    std::vector<ShownRow> rows;
    for (auto id : ids) rows.push_back({record(id), false, std::nullopt});
    return rows;
  }

 private:
  std::map<std::uint64_t, RowRef> records_;
};

// In expected, the removed indexes point into the old list and run downwards, the inserted ones
// point into the new list and run upwards, and the changed ones point into the new list.
struct DiffCase {
  const char* label;
  std::vector<std::uint64_t> old_ids;
  std::vector<std::uint64_t> new_ids;
  std::vector<std::uint64_t> replaced;  // ids whose record the new list replaces
  ListDiff expected;
};

// A moved row counts as removed and inserted, never as changed: in "moved_and_changed" ids 2 and 4
// are both replaced, but 4 moved, so only 2, now at index 2, is named. For
// "two_swapped_keeps_the_first" the old positions in new order are 1, 0; the longest increasing
// run kept is the last one, position 0, so id 1 stays and id 2 moves.
const DiffCase DIFF_CASES[] = {
    {"identical", {1, 2, 3}, {1, 2, 3}, {}, {}},
    {"one_record_replaced", {1, 2, 3}, {1, 2, 3}, {2}, {{}, {}, {1}}},
    {"one_removed", {1, 2, 3}, {1, 3}, {}, {{1}, {}, {}}},
    {"one_inserted", {1, 3}, {1, 2, 3}, {}, {{}, {1}, {}}},
    {"last_moved_first", {1, 2, 3, 4}, {4, 1, 2, 3}, {}, {{3}, {0}, {}}},
    {"moved_and_changed", {1, 2, 3, 4}, {4, 1, 2, 3}, {2, 4}, {{3}, {0}, {2}}},
    {"two_swapped_keeps_the_first", {1, 2}, {2, 1}, {}, {{1}, {0}, {}}},
    {"from_empty", {}, {1, 2, 3}, {}, {{}, {0, 1, 2}, {}}},
    {"to_empty", {1, 2, 3}, {}, {}, {{2, 1, 0}, {}, {}}},
    {"renamed_in_place", {1, 2, 3}, {1, 9, 3}, {}, {{1}, {1}, {}}},
    {"reversed", {1, 2, 3}, {3, 2, 1}, {}, {{2, 1}, {0, 1}, {}}},
};

TEST(DiffListing, GivesRemovedInsertedAndChangedIndexes) {
  for (const auto& c : DIFF_CASES) {
    SCOPED_TRACE(c.label);
    Rows rows;
    auto old_rows = rows.list(c.old_ids);
    auto new_rows = rows.list(c.new_ids);
    for (auto id : c.replaced)
      for (auto& r : new_rows)
        if (r.record->id == id) r.record = rows.replaced(id);
    EXPECT_EQ(diff_listing(old_rows, new_rows), c.expected);
  }
}

// Both lists share their records here, so the marks alone can make a row differ: first another
// progress and a mark that appears, then only the edited flag of the second row.
TEST(DiffListing, AMarkThatMovesChangesTheRow) {
  Rows rows;
  auto old_rows = rows.list({1, 2});
  auto new_rows = rows.list({1, 2});
  old_rows[0].transfer = TransferMark::uploading(10);
  new_rows[0].transfer = TransferMark::uploading(20);
  new_rows[1].transfer = TransferMark::waiting();
  EXPECT_EQ(diff_listing(old_rows, new_rows).changed, (Ids{0, 1}));
  new_rows[0].transfer = TransferMark::uploading(10);
  new_rows[1].transfer.reset();
  new_rows[1].edited = true;
  EXPECT_EQ(diff_listing(old_rows, new_rows).changed, (Ids{1}));
}

TEST(LongestIncreasing, FollowsPatienceSorting) {
  struct Case {
    std::vector<std::uint32_t> values;
    std::vector<std::size_t> positions;
  };
  // Where several runs are equally long, the smallest tail wins. In the last case 2 takes the
  // place of 4, and 6 that of 10, so 14 at position 7 leads back through 6, 2 and 0, which gives
  // positions 0, 4, 6, 7.
  const Case cases[] = {
      {{}, {}},
      {{5}, {0}},
      {{1, 0}, {1}},
      {{0, 1, 2}, {0, 1, 2}},
      {{3, 0, 1, 2}, {1, 2, 3}},
      {{2, 2, 2}, {2}},  // strictly increasing
      {{0, 8, 4, 12, 2, 10, 6, 14}, {0, 4, 6, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(longest_increasing(c.values), c.positions);
}

// Applying the diff to the old list must give the new list, whatever
// happened between: rows gone, come, renamed, changed and re-sorted.
TEST(DiffListing, AppliedToTheOldListGivesTheNewOne) {
  std::mt19937 random(20240917);
  Rows rows;
  // Ids run on across the rounds, so no round meets a record made in an earlier one and no id
  // occurs twice in a list.
  std::uint64_t next_id = 1;
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint64_t> old_ids;
    const int n = static_cast<int>(random() % 30);
    for (int i = 0; i < n; ++i) old_ids.push_back(next_id++);
    std::vector<std::uint64_t> new_ids;
    std::vector<std::uint64_t> replaced;
    for (auto id : old_ids) {
      switch (random() % 6) {
        case 0: break;                                      // removed
        case 1: new_ids.push_back(next_id++); break;        // renamed: a new id
        // The fall through matters: a replaced id must also stay in the new list.
        case 2: replaced.push_back(id); [[fallthrough]];    // changed in place
        default: new_ids.push_back(id);
      }
    }
    for (int extra = static_cast<int>(random() % 5); extra > 0; --extra) new_ids.push_back(next_id++);
    // Half the rounds mix the whole list; the others swap at most one pair, which leaves long runs
    // in order for the diff to keep.
    if (random() % 2) std::shuffle(new_ids.begin(), new_ids.end(), random);
    else if (new_ids.size() > 1) std::swap(new_ids[random() % new_ids.size()], new_ids[0]);

    auto old_rows = rows.list(old_ids);
    auto new_rows = rows.list(new_ids);
    for (auto& r : new_rows)
      if (std::find(replaced.begin(), replaced.end(), r.record->id) != replaced.end())
        r.record = rows.replaced(r.record->id);

    const ListDiff diff = diff_listing(old_rows, new_rows);
    std::vector<ShownRow> applied = old_rows;
    // The order of these two loops and of their indexes is part of the contract. Erasing from the
    // back leaves the smaller indexes valid, and inserting from the front finds all that precedes
    // index i already in place. For "reversed", 1 2 3 shrinks to 1, then grows to 3 1 and to 3 2
    // 1.
    for (auto i : diff.removed) applied.erase(applied.begin() + i);
    for (auto i : diff.inserted) applied.insert(applied.begin() + i, new_rows[i]);
    ASSERT_EQ(applied.size(), new_rows.size()) << "round " << round;
    // A kept row is named changed exactly when it differs.
    std::vector<bool> changed(new_rows.size(), false);
    for (auto i : diff.changed) changed[i] = true;
    for (std::size_t i = 0; i < new_rows.size(); ++i) {
      ASSERT_EQ(applied[i].record->id, new_rows[i].record->id) << "round " << round << " at " << i;
      // Inserted rows were copied from the new list and so equal it; they must not be named
      // changed. Kept rows still carry the old record.
      ASSERT_EQ(changed[i], !same_row(applied[i], new_rows[i])) << "round " << round << " at " << i;
    }
  }
}

}  // namespace
}  // namespace tessaly::browse
