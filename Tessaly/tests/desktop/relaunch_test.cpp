// The next run, started on the way out once what held this run's core has
// let go of it: after the main loop has ended, with no display.
#include "models/desktop/relaunch.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "models/common/main_thread.h"
#include "tests/common/wait.h"

namespace tessaly::app {
namespace {

// The next run is a shell that leaves a mark in the folder.
Relaunch markingRun(const QString& mark, const std::shared_ptr<const void>& core) {
  return Relaunch{"/bin/sh", {"-c", "echo started > \"$0\"", mark}, core};
}

TEST(Relaunch, ACoreHeldOnlyByWorkLeftForTheEndedLoopIsLetGoAndTheNextRunStarts) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString mark = folder.path() + "/started";
  auto core = std::make_shared<int>(0);
  bool ran = false;
  // As a completion from the core's threads that came after the loop ended.
  postToMain([held = core, &ran] { ran = true; });
  const Relaunch relaunch = markingRun(mark, core);
  core.reset();
  EXPECT_TRUE(relaunch.startOnceClosed(std::chrono::seconds(5)));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(testing::runUntil([&] { return QFileInfo(mark).size() > 0; }, 10000));
}

TEST(Relaunch, ACoreStillOpenAfterTheWaitStartsNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString mark = folder.path() + "/started";
  auto core = std::make_shared<int>(0);
  EXPECT_FALSE(markingRun(mark, core).startOnceClosed(std::chrono::milliseconds(200)));
  EXPECT_FALSE(testing::runUntil([&] { return QFileInfo::exists(mark); }, 500));
}

}  // namespace
}  // namespace tessaly::app
