#include <gtest/gtest.h>

#include "session/session_state.h"
#include "session/after_connect.h"
#include "session/reconnect_rules.h"

namespace tessaly::session {
namespace {

using namespace std::chrono_literals;

TEST(PwdLine, TakesTheLastNonEmptyAbsoluteLine) {
  struct Case {
    const char* name;
    ssh::ShellOutput output;
    std::optional<Bytes> expected;
  } cases[] = {
      {"plain", {"/home/me\n", "", 0}, Bytes("/home/me")},
      {"crlf", {"/home/me\r\n", "", 0}, Bytes("/home/me")},
      {"empty_lines_after", {"/home/me\n\n\n", "", 0}, Bytes("/home/me")},
      {"noise_before", {"Welcome\n/home/me\n", "", 0}, Bytes("/home/me")},
      {"banner_after", {"/home/me\nGoodbye", "", 0}, std::nullopt},
      {"failed", {"/home/me\n", "", 1}, std::nullopt},
      {"no_status", {"/home/me\n", "", std::nullopt}, std::nullopt},
      {"only_empty", {"\n\n", "", 0}, std::nullopt},
      {"nothing", {"", "", 0}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pwd_line(c.output), c.expected) << c.name;
}

TEST(ReconnectRules, OnlyTheUserGetsPastSomeProblems) {
  EXPECT_TRUE(needs_user(Problem::LoginRefused{"u", SignedInBy::Password, false}));
  EXPECT_TRUE(needs_user(Problem::HostKeyChanged{}));
  EXPECT_TRUE(needs_user(Problem::Cancelled{}));
  EXPECT_TRUE(needs_user(Problem::NoSftp{}));
  EXPECT_FALSE(needs_user(Problem::TimedOut{}));
  EXPECT_FALSE(needs_user(Problem::lost("gone")));
  EXPECT_FALSE(needs_user(Problem::AgentUnavailable{"no agent"}));
  EXPECT_FALSE(needs_user(Problem::Unreachable{"h", 22, "refused"}));
}

TEST(ReconnectRules, DelaysGrowThenStayAtTheLast) {
  const ssh::Timings timings;
  const std::uint32_t expected[] = {0, 1, 2, 5, 10, 30, 30, 30};
  for (std::uint32_t n = 1; n <= 8; ++n)
    EXPECT_EQ(seconds_rounded_up(reconnect_delay(timings.delays, n)), expected[n - 1]) << n;
  EXPECT_EQ(reconnect_delay({}, 1), FALLBACK_DELAY);
}

}  // namespace
}  // namespace tessaly::session
