// The rows' table through its growths: while a larger table fills from the
// old one, every look-up, insertion, erasure and walk gives what a plain
// hash map would.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "browse/row_table.h"
#include "browse_fixture.h"

namespace tessaly::browse {
namespace {

RowRef row(const std::string& name, std::uint64_t id) { return row_names(file_entry(name), id); }

// Every row once, with the record the reference holds for its key.
void expect_same(const RowTable& table, const std::map<Bytes, RowRef>& reference) {
  ASSERT_EQ(table.size(), reference.size());
  EXPECT_EQ(table.empty(), reference.empty());
  std::map<Bytes, RowRef> walked;
  for (const auto& [key, record] : table) EXPECT_TRUE(walked.emplace(key, record).second) << key;
  EXPECT_EQ(walked, reference);
}

TEST(RowTable, GivesWhatAHashMapGivesThroughItsGrowths) {
  RowTable table;
  std::map<Bytes, RowRef> reference;
  std::mt19937 random(7);
  std::uint64_t id = 0;
  std::size_t checks = 0;
  // Past three growths of the spread kind, with a check at each step
  // where a growth is likely under way.
  for (std::size_t step = 0; step < 90'000; ++step) {
    const std::string key = "n" + std::to_string(random() % 120'000);
    switch (random() % 8) {
      case 0: {  // erase through find
        auto at = table.find(key);
        ASSERT_EQ(at != table.end(), reference.contains(key)) << key;
        if (at != table.end()) table.erase(at);
        reference.erase(key);
        break;
      }
      case 1: {  // replace or add
        RowRef r = row(key, ++id);
        EXPECT_EQ(table.insert_or_assign(key, r).second, !reference.contains(key));
        reference.insert_or_assign(key, r);
        break;
      }
      case 2: {  // emplace keeps what is there
        RowRef r = row(key, ++id);
        auto [at, placed] = table.emplace(key, r);
        EXPECT_EQ(placed, !reference.contains(key));
        if (placed) reference.emplace(key, r);
        EXPECT_EQ(at->second, reference.at(key));
        break;
      }
      default: {  // a page's insertion: a place, then its record
        auto [at, placed] = table.try_emplace(key);
        EXPECT_EQ(placed, !reference.contains(key));
        EXPECT_EQ(at->first, key);
        if (placed) {
          at->second = row(key, ++id);
          reference.emplace(key, at->second);
        }
        break;
      }
    }
    EXPECT_EQ(table.contains(key), reference.contains(key));
    if (step % 9'000 == 0) {
      expect_same(table, reference);
      ++checks;
    }
  }
  EXPECT_EQ(checks, 10u);
  expect_same(table, reference);
  EXPECT_GT(table.size(), 3 * RowTable::SPREAD_FROM);
}

// A walk that erases as it goes, begun while rows are still to move: the
// case of a listing that drops the names it no longer holds.
TEST(RowTable, AWalkThatErasesEveryOtherRowMidGrowthKeepsTheRest) {
  RowTable table;
  std::map<Bytes, RowRef> reference;
  // Just past a growth of a table too large to rehash at once: most rows
  // are still in the old table.
  std::size_t n = 0;
  std::size_t after_growth = 0;
  while (after_growth < 10) {
    const std::size_t index = table.index_bytes();
    const std::string key = "k" + std::to_string(n);
    auto r = row(key, n);
    table.emplace(key, r);
    reference.emplace(key, r);
    ++n;
    if (after_growth > 0 || (table.size() > RowTable::SPREAD_FROM && table.index_bytes() > index))
      ++after_growth;
    ASSERT_LT(n, 100'000u);
  }
  bool drop = false;
  for (auto at = table.begin(); at != table.end();) {
    if ((drop = !drop)) {
      reference.erase(at->first);
      at = table.erase(at);
    } else {
      ++at;
    }
  }
  expect_same(table, reference);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.begin(), table.end());
  EXPECT_FALSE(table.contains("k1"));
}

}  // namespace
}  // namespace tessaly::browse
