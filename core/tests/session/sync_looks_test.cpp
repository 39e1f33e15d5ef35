// The session's table of looks: one look per point at a time, none again
// within 30 seconds of the last one's end unless its time is forgotten, and
// only the points whose last look gave a count are pending; a preview's
// count replaces a look's.
#include <gtest/gtest.h>

#include <chrono>

#include "session/sync_points.h"

namespace tessaly::session {
namespace {

using namespace std::chrono_literals;
using Clock = SyncLooks::Clock;

TEST(SyncLooks, APointIsLookedAtOnceAtATimeAndNotAgainWithinThirtySeconds) {
  const Clock::time_point t0 = Clock::now();
  struct Step {
    const char* what;
    enum { Begin, EndCounted, EndFailed, Forget } action;
    Clock::duration at;
    bool begins = false;  // for Begin: whether a look may start
  };
  const Step steps[] = {
      {"a new point is due", Step::Begin, 0s, true},
      {"not twice at once", Step::Begin, 1s, false},
      {"its look ends with a count", Step::EndCounted, 2s},
      {"29 seconds after the end", Step::Begin, 31s, false},
      {"30 seconds after the end", Step::Begin, 32s, true},
      {"a look that fails", Step::EndFailed, 33s},
      {"a failed look counts too", Step::Begin, 34s, false},
      {"asked again at once", Step::Forget, 35s},
      {"due once forgotten", Step::Begin, 35s, true},
      {"forgetting a running look starts no second", Step::Forget, 36s},
      {"still under way", Step::Begin, 36s, false},
  };
  SyncLooks looks;
  for (const Step& step : steps) {
    switch (step.action) {
      case Step::Begin:
        EXPECT_EQ(looks.begin("p", t0 + step.at), step.begins) << step.what;
        break;
      case Step::EndCounted:
        looks.end("p", SyncLooks::Count{2, 1, "old.html", false}, t0 + step.at);
        EXPECT_EQ(looks.pending(), (std::vector<SyncPending>{{"p", 2, 1, "old.html", false}}))
            << step.what;
        break;
      case Step::EndFailed:
        looks.end("p", std::nullopt, t0 + step.at);
        EXPECT_TRUE(looks.pending().empty()) << "a point whose last look failed is not pending";
        break;
      case Step::Forget:
        looks.forget_time("p");
        break;
    }
  }
  looks.forget_time("unknown");
  EXPECT_TRUE(looks.begin("other", t0)) << "each point has its own entry";
}

// A preview shown to the user counts the point as a look would, at once:
// a look that began before it and ends after it keeps the preview's count,
// and the point counts as just looked at.
TEST(SyncLooks, APreviewsCountStandsUntilALookBegunAfterIt) {
  const Clock::time_point t0 = Clock::now();
  SyncLooks looks;
  ASSERT_TRUE(looks.begin("p", t0));
  looks.found("p", SyncLooks::Count{3, 1, "old.html", false}, t0 + 1s);
  const std::vector<SyncPending> previewed{{"p", 3, 1, "old.html", false}};
  EXPECT_EQ(looks.pending(), previewed);
  looks.end("p", SyncLooks::Count{1, 0, std::nullopt, false}, t0 + 2s);
  EXPECT_EQ(looks.pending(), previewed) << "an older look replaced what the preview found";
  EXPECT_FALSE(looks.begin("p", t0 + 20s)) << "looked at by the preview";
  ASSERT_TRUE(looks.begin("p", t0 + 40s));
  looks.end("p", SyncLooks::Count{5, 0, std::nullopt, false}, t0 + 41s);
  EXPECT_EQ(looks.pending(), (std::vector<SyncPending>{{"p", 5, 0, std::nullopt, false}}));
  // A preview of a point never looked at counts it too.
  looks.found("q", SyncLooks::Count{2, 0, std::nullopt, true}, t0);
  EXPECT_FALSE(looks.begin("q", t0 + 1s));
}

}  // namespace
}  // namespace tessaly::session
