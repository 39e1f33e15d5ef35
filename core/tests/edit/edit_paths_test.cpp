/*
 * Tests where the files of one edit lie, how its lock keeps others off and how the files are
 * removed. Every path is derived from the edits folder and the edit's id, so ids and copy names
 * are checked before a path is made of them. The lock tests try a second taker in this process,
 * then another process in both directions. The removal tests lay out all files anew for each way
 * of removing and look at what remains.
 */
#include "edit/edit_paths.h"

#include <gtest/gtest.h>
#include <string>

#include "edit_bed.h"
#include "support/local_state.h"
#include "support/temp_dir.h"

namespace tessaly::edit {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(EditPaths, NameTheFiveFilesBesideTheEditsFolder) {
  auto paths = paths_of("/app/editing", ID);
  ASSERT_TRUE(paths);
  const std::string x = std::string("/app/editing/") + ID;
  EXPECT_EQ(paths->id, ID);
  EXPECT_EQ(paths->folder, x);
  EXPECT_EQ(paths->record, x + ".json");
  EXPECT_EQ(paths->lock, x + ".lock");
  EXPECT_EQ(paths->sending, x + ".sending");
  EXPECT_EQ(paths->versions, x + ".versions");
  EXPECT_EQ(paths->working_copy("page.html"), fs::path(x + "/page.html"));
  EXPECT_EQ(paths->in_sending("page.html"), x + ".sending/page.html");
  EXPECT_EQ(paths->version(12), x + ".versions/12");
  // Version files are named by number, so "writing" cannot clash with one.
  EXPECT_EQ(paths->writing(), x + ".versions/writing");
}

TEST(EditPaths, TakeOnlyIdsOfHexDigitsAndDashes) {
  // Only the characters are checked, not the shape of an id: "-" alone passes. Dots, slashes and
  // line ends fail, so an accepted id stays one plain name in the edits folder.
  const struct {
    std::string id;
    bool taken;
  } cases[] = {
      {ID, true},          {"0F8FAD5B-D9CB", true}, {"-", true},       {"", false},
      {"..", false},       {"a.b", false},          {"a/b", false},    {"../x", false},
      {"0f8fad5g", false}, {"a b", false},          {"abc\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_of("/app/editing", c.id).has_value(), c.taken) << c.id;
}

TEST(EditPaths, AWorkingCopyNameThatLeavesTheFolderNamesNoCopy) {
  auto paths = *paths_of("/app/editing", ID);
  // None comes back instead of a path, so a caller must check before using it.
  for (const char* name : {"", ".", "..", "../../.ssh/authorized_keys", "a/b"})
    EXPECT_EQ(paths.working_copy(name), std::nullopt) << name;
}

TEST(EditPaths, FoldersAreTheUsersAloneWhateverTheMask) {
  TempDir dir;
  // Takes the mask out of play; the 0700 must be set by make_folder itself.
  testing::ScopedUmask open_mask(0);
  auto paths = *paths_of(dir / "editing", ID);
  // Makes both levels, the edits folder and the edit's own folder in it.
  ASSERT_TRUE(paths.make_folder());
  EXPECT_EQ(testing::mode_of(dir / "editing"), 0700u);
  EXPECT_EQ(testing::mode_of(paths.folder), 0700u);
}

class EditLock : public ::testing::Test {
 protected:
  // The lock file lies in the edits folder, which must exist before a lock can be taken.
  void SetUp() override { ASSERT_TRUE(paths_.make_folder()); }
  TempDir dir_;
  // Declared after dir_, as members are initialised in that order and this one uses it.
  EditPaths paths_ = *paths_of(dir_ / "editing", ID);
};

TEST_F(EditLock, ASecondTakerInThisProcessGetsDataInUseUntilTheFirstLetsGo) {
  auto first = paths_.take_lock();
  ASSERT_TRUE(first);
  EXPECT_EQ(testing::mode_of(paths_.lock), 0600u);
  // The second attempt does not wait for the first holder: it fails at once with DataInUse.
  auto second = paths_.take_lock();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), Problem(Problem::DataInUse{}));
  EXPECT_TRUE(paths_.in_use());
  // The test leaves the holder's lock as it was.
  EXPECT_FALSE(paths_.take_lock());

  // Let go by hand while the holder still exists, so the checks below do not depend on its end of
  // life.
  first->release();
  EXPECT_FALSE(paths_.in_use());
  EXPECT_TRUE(paths_.take_lock());
}

TEST_F(EditLock, AnotherProcessHoldingTheLockKeepsThisOneOff) {
  {
    // The block bounds the other holder's life; after it the lock must be free again.
    testing::LockHolder other(paths_.lock);
    auto taken = paths_.take_lock();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), Problem(Problem::DataInUse{}));
    EXPECT_TRUE(paths_.in_use());
  }
  EXPECT_FALSE(paths_.in_use());
  EXPECT_TRUE(paths_.take_lock());
}

TEST_F(EditLock, ThisProcessHoldingTheLockKeepsAnotherOff) {
  auto held = paths_.take_lock();
  ASSERT_TRUE(held);
  // The child reaches the lock through an opening of its own: flock locks
  // belong to the open file, so it inherits none that counts.
  EXPECT_TRUE(testing::holds_in_child([&] {
    // The conditions are joined into one bool, since the child answers through its exit status. An
    // EXPECT that failed in the child would not reach this process.
    auto taken = paths_.take_lock();
    return !taken && taken.error().is<Problem::DataInUse>() && paths_.in_use();
  }));
}

TEST_F(EditLock, TestingTheLockNeverMakesTheFile) {
  // A lock file that does not exist means that nobody holds it.
  EXPECT_FALSE(paths_.in_use());
  EXPECT_FALSE(fs::exists(paths_.lock));
}

TEST_F(EditLock, ALockThatCannotBeOpenedIsLocalOnItsPath) {
  // A folder cannot be opened as a lock file. This must come out as Local, not as DataInUse,
  // because no one holds the lock.
  fs::create_directory(paths_.lock);
  auto taken = paths_.take_lock();
  ASSERT_FALSE(taken);
  ASSERT_TRUE(taken.error().is<Problem::Local>());
  EXPECT_EQ(taken.error().as<Problem::Local>()->path, paths_.lock.string());
}

TEST(EditFiles, RemovingTakesWhatEachWayNamesAndNeverFails) {
  TempDir dir;
  auto lay_out = [&](const EditPaths& paths) {
    ASSERT_TRUE(paths.make_folder());
    TempDir::write(paths.folder / "page.html", "x");
    TempDir::write(paths.record, "{}");
    TempDir::write(paths.lock, "");
    fs::create_directories(paths.sending);
    fs::create_directories(paths.versions);
    TempDir::write(paths.version(1), "x");
  };
  auto paths = *paths_of(dir / "editing", ID);
  const struct {
    const char* name;
    // A pointer to the removing method, so one loop can run all three ways.
    void (EditPaths::*remove)() const;
    // Whether each is still there after the removal.
    bool folder, versions, record, sending, lock;
  } cases[] = {
      {"all", &EditPaths::remove_all, false, false, false, false, false},
      {"sending and lock", &EditPaths::remove_sending_and_lock, true, true, true, false, false},
      {"sending", &EditPaths::remove_sending, true, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Laid out afresh, since the row before ended with everything removed.
    lay_out(paths);
    (paths.*c.remove)();
    EXPECT_EQ(fs::exists(paths.folder), c.folder);
    EXPECT_EQ(fs::exists(paths.versions), c.versions);
    EXPECT_EQ(fs::exists(paths.record), c.record);
    EXPECT_EQ(fs::exists(paths.sending), c.sending);
    EXPECT_EQ(fs::exists(paths.lock), c.lock);
    paths.remove_all();
    paths.remove_all();  // nothing there: still no failure
  }
}

}  // namespace
}  // namespace tessaly::edit
