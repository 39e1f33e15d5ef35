// Quitting ends the program whatever is open: server windows, a question
// sheet waiting for an answer, a connection under way. Each case runs this
// very test program again as a child that opens the windows, quits and
// returns from its event loop as the program does; the child must end by
// itself within a few seconds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "models/bridge/texts.h"
#include "models/server/server_windows.h"
#include "support/fault_proxy.h"
#include "support/sshd.h"
#include "tests/common/own_run.h"
#include "tests/common/wait.h"
#include "tests/common/window_helpers.h"
#include "windows/common/question_sheets.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

constexpr const char* CHILD = "TESSALY_QUIT_CHILD";

// The child's part: `count` server windows, the first asking whether to
// trust the server's key, the second (when there is one) still connecting
// to a server that never answers. Then Quit, as the menu sends it.
TEST(QuitChild, OpensServerWindowsThenQuits) {
  const int count = qEnvironmentVariableIntValue(CHILD);
  if (count == 0) GTEST_SKIP() << "run by Quit.* as a child";
  setCurrentTexts(Texts::forLanguage("en"));
  tessaly::testing::SshServer server;
  tessaly::testing::FaultProxy silent(server.port());
  silent.stall();
  QTemporaryDir folder;
  auto delegate = launchApp(folder, std::make_shared<MemoryPlatform>());
  ASSERT_FALSE(delegate->launchError());

  auto connection = [&](const std::string& name, std::uint16_t port) {
    ConnectionRecord record = delegate->services()->connections().newConnection();
    record.name = name;
    record.host = "127.0.0.1";
    record.port = port;
    record.user = "nobody";
    std::optional<ConnectionRecord> saved;
    delegate->services()->connections().save(record, [&](auto result) {
      if (result) saved = *result;
    });
    EXPECT_TRUE(testing::runUntil([&] { return saved.has_value(); }));
    return saved.value_or(record);
  };
  const auto asking = connection("Asking", server.port());
  ServerWindows::openServerWindow(asking.id, asking.name);
  ASSERT_TRUE(shownWindow<QuestionSheet>());
  if (count > 1) {
    const auto connecting = connection("Connecting", silent.port());
    ServerWindows::openServerWindow(connecting.id, connecting.name);
    ASSERT_EQ(ServerWindows::registry().size(), 2u);
  }
  testing::drain();

  QTimer::singleShot(0, [&] { delegate->perform(Command::quit); });
  EXPECT_EQ(QApplication::exec(), 0);
  // What follows is the program's own end: the delegate, the application,
  // then the process.
}

class Quit : public ::testing::TestWithParam<int> {};

TEST_P(Quit, EndsTheProcessWithinSecondsWhateverIsOpen) {
  if (!qEnvironmentVariableIsEmpty(CHILD)) GTEST_SKIP() << "the child runs only its own part";
  const testing::OwnRun run = testing::runOwnTests("QuitChild.*", {{CHILD, QString::number(GetParam())}});
  ASSERT_TRUE(run.ended) << "the program did not end after Quit:\n" << run.said;
  EXPECT_EQ(run.status, QProcess::NormalExit) << run.said;
  EXPECT_EQ(run.exitCode, 0) << run.said;
  EXPECT_NE(run.said.find("[  PASSED  ] 1 test"), std::string::npos) << run.said;
}

INSTANTIATE_TEST_SUITE_P(ServerWindows, Quit, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "Open"; });

}  // namespace
}  // namespace tessaly::app
