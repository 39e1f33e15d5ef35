// The timing values a connection copies, the lists handed to libssh, and the
// clock that keeps question time out of the connect time-out.
#include "ssh/settings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessaly::ssh {
namespace {

using namespace std::chrono_literals;

TEST(Timings, AConnectionCopiesTheFirstFiveValues) {
  Timings timings;
  EXPECT_EQ(timings.connection(), (ConnectionTimings{15s, 60s, 15s, 3, 8'388'608}));
  timings.connect = 50ms;  // what tests inject
  timings.keepalive_max = 1;
  timings.delays = {0ms, 10ms};
  EXPECT_EQ(timings.connection(), (ConnectionTimings{50ms, 60s, 15s, 1, 8'388'608}));
}

TEST(LibsshAlgorithms, KeepTheOrderAndLeaveOutOnlyWhatLibsshCannotTake) {
  const LibsshAlgorithms lists = libssh_algorithms();
  EXPECT_EQ(lists.kex,
            "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,"
            "ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,"
            "diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
            "diffie-hellman-group14-sha256");
  EXPECT_EQ(lists.host_key,
            "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
            "rsa-sha2-512,rsa-sha2-256");
  EXPECT_EQ(lists.compression, "none");
  // The lists hold no ssh-rsa host key, nor anything libssh leaves out.
  EXPECT_EQ(std::count(ALGORITHMS.host_key.begin(), ALGORITHMS.host_key.end(), "ssh-rsa"), 0);
  for (std::string_view name : LIBSSH_LEAVES_OUT) {
    EXPECT_NE(std::find(ALGORITHMS.kex.begin(), ALGORITHMS.kex.end(), name), ALGORITHMS.kex.end());
    EXPECT_EQ(lists.kex.find(name), std::string::npos) << name;
  }
}

TEST(QuestionClock, CountsOnlyTheTimeQuestionsAreOpen) {
  using Clock = QuestionClock::Clock;
  const Clock::time_point t0{};
  QuestionClock clock;
  EXPECT_EQ(clock.total(t0 + 1s), 0s);
  clock.stop(t0 + 1s);  // no question open: nothing changes
  EXPECT_EQ(clock.total(t0 + 2s), 0s);

  clock.start(t0 + 2s);
  EXPECT_EQ(clock.total(t0 + 62s), 60s) << "the open question counts while it waits";
  clock.start(t0 + 30s);  // a second start keeps the first one's time
  clock.stop(t0 + 62s);
  EXPECT_EQ(clock.total(t0 + 100s), 60s);

  clock.start(t0 + 100s);
  clock.stop(t0 + 105s);
  EXPECT_EQ(clock.total(t0 + 200s), 65s);
}

}  // namespace
}  // namespace tessaly::ssh
