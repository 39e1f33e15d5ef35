// The private folders drags fetch into, in a cache of the test's own: a
// folder is this user's alone and goes with its holder; the sweep takes
// what a program left that ended without removing it (here a child that
// made a folder and quit at once) and leaves what a living program holds;
// a folder kept until its program ends stays on disk, let go, for the
// sweep of the next start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <unistd.h>

#include "models/folders/drag_fetches.h"
#include "tests/common/own_cache.h"
#include "tests/common/own_run.h"
#include "tests/common/state_keeper.h"

namespace tessaly::app {
namespace {

// The run of this program that DragFetches starts as an ended program, in
// the test's home and so its cache: the folder's end ("kept", else "left"),
// and the file that its path is written to.
constexpr const char* DRAG_CHILD = "TESSALY_DRAG_FETCHES_CHILD";
constexpr const char* DRAG_CHILD_REPORT = "TESSALY_DRAG_FETCHES_REPORT";

TEST(DragFetchesChild, MakesAFolderAndEnds) {
  const QByteArray end = qgetenv(DRAG_CHILD);
  if (end.isEmpty()) GTEST_SKIP() << "run by DragFetches.* as a child";
  std::optional<DragFetchFolder> folder = DragFetchFolder::make();
  if (!folder) _exit(1);
  QFile(folder->path() + "/left.txt").open(QIODevice::WriteOnly);
  QFile report(qEnvironmentVariable(DRAG_CHILD_REPORT));
  if (!report.open(QIODevice::WriteOnly) || report.write(folder->path().toUtf8()) < 0) _exit(1);
  report.close();
  if (end == "kept") {
    keepUntilExit(std::move(*folder));
    std::exit(0);
  }
  _exit(0);
}

class DragFetches : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cache_.isValid()); }

  // A folder made by a program that ended without a word: its files and
  // its hold stay behind. With `kept`, the program keeps it until it ends,
  // and ends as a program does, its statics going. The program is a run of
  // this one of its own: a fork, made after earlier tests started threads,
  // might never end, an exit handler waiting on threads it does not have.
  QString leftByAnEndedProgram(bool kept = false) {
    const QString report = cache_.path() + "/made.txt";
    // Its temporary folders inside the test's own, which take them away.
    const testing::OwnRun run = testing::runOwnTests("DragFetchesChild.*", {{DRAG_CHILD, kept ? "kept" : "left"},
                                                                            {testing::IN_PARENTS_HOME, "1"},
                                                                            {DRAG_CHILD_REPORT, report},
                                                                            {"TESSALY_TESTS_OUTER_TMPDIR", cache_.path()}});
    EXPECT_TRUE(run.ended) << run.said;
    EXPECT_EQ(run.exitCode, 0) << run.said;
    QFile made(report);
    return made.open(QIODevice::ReadOnly) ? QString::fromUtf8(made.readAll()) : QString();
  }

  testing::OwnCache cache_;
};

TEST_F(DragFetches, AFolderIsTheUsersAloneAndGoesWithItsHolder) {
  QString path;
  {
    std::optional<DragFetchFolder> folder = DragFetchFolder::make();
    ASSERT_TRUE(folder.has_value());
    path = folder->path();
    EXPECT_TRUE(path.startsWith(dragFetchesBase() + "/")) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                           QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    removeLeftDragFetches();  // held by this program
    EXPECT_TRUE(QFileInfo(path).isDir());
  }
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(QDir(dragFetchesBase()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
}

TEST_F(DragFetches, TheSweepTakesWhatAnEndedProgramLeftAndLeavesWhatOneHolds) {
  const QString left = leftByAnEndedProgram();
  ASSERT_FALSE(left.isEmpty());
  ASSERT_TRUE(QFileInfo::exists(left + "/left.txt"));
  std::optional<DragFetchFolder> held = DragFetchFolder::make();
  ASSERT_TRUE(held.has_value());

  removeLeftDragFetches();
  EXPECT_FALSE(QFileInfo::exists(left));
  EXPECT_TRUE(QFileInfo(held->path()).isDir());
  const QStringList remaining =
      QDir(dragFetchesBase()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  EXPECT_EQ(remaining.size(), 2) << remaining.join(", ").toStdString();  // the held folder and its hold
}

TEST_F(DragFetches, AFolderKeptUntilItsProgramEndsStaysForTheNextStartsSweep) {
  const QString kept = leftByAnEndedProgram(true);
  ASSERT_FALSE(kept.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(kept + "/left.txt"));
  EXPECT_FALSE(QFileInfo::exists(kept + ".held"));  // let go as it ended
  removeLeftDragFetches();
  EXPECT_FALSE(QFileInfo::exists(kept));
}

}  // namespace
}  // namespace tessaly::app
