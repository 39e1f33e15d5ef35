// The test programs' environment is the run's from its start to its end: a
// test that changes it fails, naming what it changed, whether it put it
// back or not and whether it or one of its threads changed it. Each way is
// shown by a run of this program of its own, a test in it changing it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <thread>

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
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(CHANGE, c.change);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=EnvironmentChanger.*"});
    const bool ended = child.waitForStarted(10000) && child.waitForFinished(60000);
    if (!ended) {
      child.kill();
      child.waitForFinished(5000);
    }
    const std::string said = QString::fromUtf8(child.readAll()).toStdString();
    ASSERT_TRUE(ended) << said;
    EXPECT_EQ(child.exitCode() != 0, c.fails) << said;
    EXPECT_EQ(said.find(std::string("the environment was changed while the tests ran: ") + CHANGED) !=
                  std::string::npos,
              c.fails)
        << said;
  }
}

}  // namespace
}  // namespace tessaly::app
