/*
 * Replays lists of timed rings against a Doorbells table and compares what is told, and when, with
 * the expected list. Time is a value the tests pass in, not read from a clock, so the results do
 * not depend on the machine's speed. A view is told in one of two ways: ring returns true when it
 * is to be told at once; otherwise it waits until next_due names its instant and take_due hands it
 * out.
 */
#include "session/doorbells.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tessaly::session {
namespace {

using Clock = Doorbells::Clock;
using std::chrono::milliseconds;

constexpr milliseconds INTERVAL{100};

struct Ring {
  int at_ms;
  std::uint64_t view;
};
struct Told {
  int at_ms;
  std::uint64_t view;
  bool operator==(const Told&) const = default;
};

// GoogleTest finds this function by its name and namespace, and uses it to show a failed
// comparison in readable form.
void PrintTo(const Told& told, std::ostream* os) {
  *os << "view " << told.view << " at " << told.at_ms << " ms";
}

// Drives the table as the observers thread does: doorbells that come due are
// told at their due instant, before the rings that follow; a ring told at
// once is told at its own instant. Each view belongs to window 10 + view.
std::vector<Told> run(const std::vector<Ring>& rings) {
  const Clock::time_point start{};
  auto ms = [&](Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(t - start).count());
  };
  Doorbells doorbells(INTERVAL);
  std::vector<Told> told;
  auto tell_due_until = [&](Clock::time_point until) {
    while (auto due = doorbells.next_due()) {
      // A doorbell due exactly at `until` is still told here, before a ring at that same instant.
      if (*due > until) break;
      // The table is given the due instant and not `until`: a ring at 150 first has the one due at
      // 100 told as if it were still 100.
      for (const auto& d : doorbells.take_due(*due)) {
        EXPECT_EQ(d.window, 10 + d.view);
        told.push_back({ms(*due), d.view});
      }
    }
  };
  for (const auto& ring : rings) {
    const auto now = start + milliseconds(ring.at_ms);
    tell_due_until(now);
    if (doorbells.ring(10 + ring.view, ring.view, now)) told.push_back({ring.at_ms, ring.view});
  }
  // No rings follow, so this tells whatever still waits and stops when nothing is due.
  tell_due_until(Clock::time_point::max());
  return told;
}

struct Case {
  std::string name;
  std::vector<Ring> rings;
  std::vector<Told> told;
};

class DoorbellSpacing : public ::testing::TestWithParam<Case> {};

TEST_P(DoorbellSpacing, TellsEachViewAtMostOncePerInterval) {
  EXPECT_EQ(run(GetParam().rings), GetParam().told);
}

// In the delayed case the ring at 10 waits until 100. The ring at 150 is only 50 ms after that
// telling, so it waits until 200, although 150 ms have passed since the first.
INSTANTIATE_TEST_SUITE_P(
    Rings, DoorbellSpacing,
    ::testing::Values(
        Case{"AgainWithinTheIntervalIsToldOneIntervalAfterTheFirst",
             {{0, 1}, {10, 1}},
             {{0, 1}, {100, 1}}},
        Case{"FiveRingsWithinTheIntervalAreToldTwice",
             {{0, 1}, {20, 1}, {45, 1}, {70, 1}, {90, 1}},
             {{0, 1}, {100, 1}}},
        Case{"AfterAQuietIntervalIsToldAtOnce", {{0, 1}, {150, 1}}, {{0, 1}, {150, 1}}},
        Case{"ExactlyOneIntervalLaterIsToldAtOnce", {{0, 1}, {100, 1}}, {{0, 1}, {100, 1}}},
        Case{"TwoViewsAtOnceAreBothToldAtOnce", {{0, 1}, {0, 2}}, {{0, 1}, {0, 2}}},
        Case{"ViewsAreSpacedIndependently",
             {{0, 1}, {30, 2}, {40, 1}, {50, 2}},
             {{0, 1}, {30, 2}, {100, 1}, {130, 2}}},
        Case{"ADelayedTellingCountsAsTheLastOne",
             {{0, 1}, {10, 1}, {150, 1}},
             {{0, 1}, {100, 1}, {200, 1}}},
        Case{"AViewRingingWithoutPauseIsToldTenTimesASecond",
             {{0, 1}, {30, 1}, {60, 1}, {90, 1}, {120, 1}, {150, 1}, {180, 1}, {210, 1}},
             {{0, 1}, {100, 1}, {200, 1}, {300, 1}}}),
    [](const auto& info) { return info.param.name; });

TEST(Doorbells, NothingIsDueWhileNoneWaits) {
  Doorbells doorbells(INTERVAL);
  const Clock::time_point t0{};
  EXPECT_FALSE(doorbells.next_due());
  EXPECT_TRUE(doorbells.ring(1, 5, t0));
  EXPECT_FALSE(doorbells.next_due());
  EXPECT_FALSE(doorbells.ring(1, 5, t0 + milliseconds(1)));
  EXPECT_EQ(doorbells.next_due(), t0 + INTERVAL);
  // One millisecond early gives nothing, and the doorbell stays in the table for the next call.
  EXPECT_TRUE(doorbells.take_due(t0 + milliseconds(99)).empty());
  EXPECT_EQ(doorbells.take_due(t0 + INTERVAL), (std::vector<Doorbells::Due>{{1, 5}}));
  EXPECT_FALSE(doorbells.next_due());
}

}  // namespace
}  // namespace tessaly::session
