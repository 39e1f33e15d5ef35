/*
 * Checks the session's state values alone, with no server or session. Delays become whole seconds,
 * which a reconnecting state then carries beside its attempt and problem. The last test covers
 * which states hand out a problem, and that a default state equals Connecting.
 */
#include "session/session_state.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessaly {
namespace {

using std::chrono::milliseconds;

TEST(SessionState, DelaysAreToldInWholeSecondsRoundedUp) {
  // 1001 ms gives 2 seconds, and a negative delay gives 0. 4,294,967,295,000 ms is the last that
  // fits 32 bits exactly; the longest possible delay stops at that limit instead of wrapping or
  // overflowing while rounding up.
  const struct {
    milliseconds delay;
    std::uint32_t seconds;
  } cases[] = {
      {milliseconds(-5), 0},
      {milliseconds(0), 0},
      {milliseconds(1), 1},
      {milliseconds(1000), 1},
      {milliseconds(1001), 2},
      {std::chrono::seconds(30), 30},
      {milliseconds(4'294'967'295'000LL), 4'294'967'295u},
      {milliseconds::max(), std::numeric_limits<std::uint32_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seconds_rounded_up(c.delay), c.seconds) << c.delay.count() << " ms";
  }
}

TEST(SessionState, ReconnectingCarriesTheAttemptTheWaitAndTheProblem) {
  auto state = SessionState::reconnecting(2, milliseconds(1500), Problem::lost("gone"));
  ASSERT_TRUE(state.is<SessionState::Reconnecting>());
  const auto& reconnecting = *state.as<SessionState::Reconnecting>();
  EXPECT_EQ(reconnecting.attempt, 2u);
  // 1500 ms rounded up.
  EXPECT_EQ(reconnecting.next_in_seconds, 2u);
  EXPECT_EQ(reconnecting.problem, Problem::lost("gone"));
  EXPECT_EQ(case_name(state), "Reconnecting");
}

TEST(SessionState, OnlyReconnectingAndNeedsUserCarryAProblem) {
  const Problem refused = Problem::LoginRefused{"ann", SignedInBy::Password, false};
  EXPECT_EQ(SessionState{}, SessionState{SessionState::Connecting{}});
  EXPECT_EQ(SessionState{}.problem(), nullptr);
  EXPECT_EQ(SessionState{SessionState::Ready{}}.problem(), nullptr);
  EXPECT_EQ(SessionState{SessionState::Closed{}}.problem(), nullptr);
  // Reconnecting may come without a problem, and then gives null like the states that have none.
  EXPECT_EQ((SessionState{SessionState::Reconnecting{1, 0, std::nullopt}}.problem()), nullptr);

  SessionState needs_user{SessionState::NeedsUser{refused}};
  ASSERT_NE(needs_user.problem(), nullptr);
  EXPECT_EQ(*needs_user.problem(), refused);
  EXPECT_EQ(case_name(needs_user), "NeedsUser");
  // Equality looks at the problem too, not just at the case.
  EXPECT_NE(needs_user, (SessionState{SessionState::NeedsUser{Problem::TimedOut{}}}));
}

}  // namespace
}  // namespace tessaly
