// The test programs' environment is the run's from its start to its end: a
// test that changes it fails, naming what it changed, whether it put it
// back or not and whether it or one of its threads changed it. Each way is
// shown by a run of this program of its own, a test in it changing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/common/own_run.h"

namespace tessaly::app {
namespace {

// The way the run that EnvironmentKept starts changes its environment.
constexpr const char* CHANGE = "TESSALY_STATE_KEEPER_CHANGE";
constexpr const char* CHANGED = "TESSALY_STATE_KEEPER_CHANGED";

TEST(EnvironmentChanger, ChangesTheEnvironment) {
  const QByteArray change = qgetenv(CHANGE);
  if (change.isEmpty()) GTEST_SKIP() << "run by EnvironmentKept.* as a child";
  if (change == "left") {
    ::setenv(CHANGED, "1", 1);
  } else if (change == "put back") {
    ::setenv(CHANGED, "1", 1);
    ::unsetenv(CHANGED);
  } else if (change == "by Qt") {
    qputenv(CHANGED, "1");
    qunsetenv(CHANGED);
  } else if (change == "by a thread") {
    std::thread([] {
      ::setenv(CHANGED, "1", 1);
      ::unsetenv(CHANGED);
    }).join();
  }
}

TEST(EnvironmentKept, ATestThatChangesItFailsNamingWhatItChanged) {
  struct Case {
    const char* change;
    bool fails;
  };
  const Case cases[] = {
      {"left", true}, {"put back", true}, {"by Qt", true}, {"by a thread", true}, {"none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const testing::OwnRun run = testing::runOwnTests("EnvironmentChanger.*", {{CHANGE, c.change}}, 60000);
    ASSERT_TRUE(run.ended) << run.said;
    EXPECT_EQ(run.exitCode != 0, c.fails) << run.said;
    EXPECT_EQ(run.said.find(std::string("the environment was changed while the tests ran: ") + CHANGED) !=
                  std::string::npos,
              c.fails)
        << run.said;
  }
}

}  // namespace
}  // namespace tessaly::app
