// Concurrency tests: CI runs this file also under ThreadSanitizer.
// The list of records the queue's snapshots share: a copy keeps its values
// whatever the list it came from changes, and a holder letting go of its
// copy on another thread never lets the writer change what it read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "queue/record_list.h"

namespace tessaly {
namespace {

struct Line {
  std::uint64_t id = 0;
  std::uint64_t bytes = 0;
  bool operator==(const Line&) const = default;
};

TEST(RecordList, ACopyKeepsItsValuesWhileTheListItCameFromChanges) {
  RecordList<Line> list{Line{1, 10}, Line{2, 20}};
  const RecordList<Line> copy = list;
  list.set(0, std::make_shared<const Line>(Line{1, 11}));
  list.edit(1).bytes = 21;
  list.push_back(Line{3, 30});
  EXPECT_EQ(copy, (RecordList<Line>{Line{1, 10}, Line{2, 20}}));
  EXPECT_EQ(list, (RecordList<Line>{Line{1, 11}, Line{2, 21}, Line{3, 30}}));
  // The place that did not change is the very record both hold.
  const RecordList<Line> again = list;
  list.edit(0).bytes = 12;
  EXPECT_EQ(again.record(1), list.record(1));
  EXPECT_NE(again.record(0), list.record(0));
}

// The queue's way: a writer changes its list under a lock and hands out
// copies under it; readers read their copy outside the lock and drop it on
// their own thread. Every value a reader reads is one the writer wrote whole.
TEST(RecordList, CopiesReadOnOtherThreadsAreNeverChangedUnderTheirReaders) {
  constexpr std::uint64_t ROUNDS = 2000;
  constexpr std::size_t LINES = 64;
  std::mutex mutex;
  RecordList<Line> list;
  for (std::size_t at = 0; at < LINES; ++at) list.push_back(Line{at, 0});
  std::atomic<bool> done = false;
  std::atomic<std::uint64_t> faults = 0;
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      std::uint64_t seen = 0;
      while (!done.load()) {
        RecordList<Line> copy;
        {
          std::lock_guard lock(mutex);
          copy = list;
        }
        // Each round writes one value to every line: a copy holds one round.
        const std::uint64_t round = copy[0].bytes;
        for (const Line& line : copy)
          if (line.bytes != round) faults.fetch_add(1);
        if (round < seen) faults.fetch_add(1);
        seen = round;
        // Let go here, on this thread, while the writer goes on.
        copy = RecordList<Line>();
      }
    });
  }
  for (std::uint64_t round = 1; round <= ROUNDS; ++round) {
    std::lock_guard lock(mutex);
    for (std::size_t at = 0; at < LINES; ++at) list.set(at, std::make_shared<const Line>(Line{at, round}));
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(faults.load(), 0u);
  EXPECT_EQ(list[LINES - 1].bytes, ROUNDS);
}

}  // namespace
}  // namespace tessaly
