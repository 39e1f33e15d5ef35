// The private folders drags fetch into, in a cache of the test's own: a
// folder is this user's alone and goes with its holder; the sweep takes
// what a program left that ended without removing it (here a child that
// made a folder and quit at once) and leaves what a living program holds;
// a folder kept until its program ends stays on disk, let go, for the
// sweep of the next start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <sys/wait.h>
#include <cstdlib>
#include <unistd.h>

#include "models/folders/drag_fetches.h"
#include "tests/common/own_cache.h"

namespace tessaly::app {
namespace {

class DragFetches : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cache_.isValid()); }

  // A folder made by a program that ended without a word: its files and
  // its hold stay behind. With `kept`, the program keeps it until it ends,
  // and ends as a program does, its statics going.
  static QString leftByAnEndedProgram(bool kept = false) {
    int pipe_[2];
    if (pipe(pipe_) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
      std::optional<DragFetchFolder> folder = DragFetchFolder::make();
      if (!folder) _exit(1);
      const QByteArray path = folder->path().toUtf8();
      QFile(folder->path() + "/left.txt").open(QIODevice::WriteOnly);
      (void)!write(pipe_[1], path.constData(), path.size());
      if (kept) {
        keepUntilExit(std::move(*folder));
        alarm(10);  // an end that hung would leave the hold
        std::exit(0);
      }
      _exit(0);
    }
    close(pipe_[1]);
    char read_[4096];
    const ssize_t got = read(pipe_[0], read_, sizeof read_);
    close(pipe_[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got > 0 ? QString::fromUtf8(read_, int(got)) : QString();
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
