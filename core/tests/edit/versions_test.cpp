/*
 * Checks how versions of an edited file are kept in a private folder and later put back in place
 * of the copy. keep_version takes the current list and hands back a new one, or no list when there
 * is nothing to add, and it is the caller who stores it. The fixture plays that caller: it holds
 * the list between calls, as the next number and the dropping of old versions depend on it. The
 * tests work on real files in a temporary folder and check content, modes and leftovers.
 */
#include "edit/versions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/limits.h"
#include "edit_bed.h"
#include "support/local_state.h"
#include "support/temp_dir.h"

namespace tessaly::edit {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class Versions : public ::testing::Test {
 protected:
  // The copy lies inside this folder, so it must exist before a test writes the copy.
  void SetUp() override { ASSERT_TRUE(paths_.make_folder()); }

  // Keeps a copy of a file holding `content` under that digest.
  Result<std::optional<std::vector<KeptVersion>>> keep(const std::string& content,
                                                       std::string digest,
                                                       std::uint64_t size = 0) {
    TempDir::write(copy_, content);
    // A size of 0 stands for the content's real length. Passing another size lets a test claim a
    // huge file while writing one byte.
    return keep_version(paths_, versions_, copy_, VersionFrom::Copy, std::move(digest),
                        size ? size : content.size(), EditVersionOrigin::Sent);
  }
  // Keeps and stores the list as the record would.
  void keep_stored(const std::string& content) {
    // The digest is built from the content, so keeping "a" twice gives "d-a" twice and counts as
    // unchanged.
    auto kept = keep(content, "d-" + content);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->has_value());
    versions_ = **kept;
  }
  std::vector<std::uint32_t> numbers() const {
    std::vector<std::uint32_t> n;
    for (const auto& v : versions_) n.push_back(v.number);
    return n;
  }

  TempDir dir_;
  // Members are initialised in the order they are declared: this one needs dir_, and copy_ below
  // needs this one. Reordering them would read a member before it is built.
  EditPaths paths_ = *paths_of(dir_ / "editing", "ab-12");
  fs::path copy_ = paths_.folder / "page.html";
  std::vector<KeptVersion> versions_;
};

TEST_F(Versions, TheFirstIsNumberOneAndHoldsTheContentPrivately) {
  // With no umask to strip permission bits, the 0600 and 0700 checked below must come from the
  // code and not from the environment.
  testing::ScopedUmask open_mask(0);
  auto kept = keep("first", "d1");
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->has_value());
  ASSERT_EQ((*kept)->size(), 1u);
  const KeptVersion& v = (**kept)[0];
  EXPECT_EQ(v.number, 1u);
  EXPECT_EQ(v.size, 5u);
  EXPECT_EQ(v.digest, "d1");
  EXPECT_EQ(v.origin, EditVersionOrigin::Sent);
  // The time comes from the clock, so only a lower bound can be checked. It still rules out a
  // field left at zero.
  EXPECT_GT(v.at, 1'700'000'000);
  EXPECT_EQ(TempDir::read(paths_.version(1)), "first");
  EXPECT_EQ(testing::mode_of(paths_.version(1)), 0600u);
  EXPECT_EQ(testing::mode_of(paths_.versions), 0700u);
  EXPECT_EQ(TempDir::read(copy_), "first");  // copied, not moved
}

TEST_F(Versions, AMoveTakesTheSourceAndMakesItPrivate) {
  testing::ScopedUmask open_mask(0);
  const fs::path snapshot = dir_ / "snapshot";
  TempDir::write(snapshot, "sent");
  ::chmod(snapshot.c_str(), 0644);
  auto kept = keep_version(paths_, {}, snapshot, VersionFrom::Move, "d", 4,
                           EditVersionOrigin::Sent);
  ASSERT_TRUE(kept && kept->has_value());
  EXPECT_FALSE(fs::exists(snapshot));
  EXPECT_EQ(TempDir::read(paths_.version(1)), "sent");
  // The source had mode 0644, and a plain rename would carry that along, so the mode must be set
  // as well.
  EXPECT_EQ(testing::mode_of(paths_.version(1)), 0600u);
}

TEST_F(Versions, TheSameDigestAsTheNewestAddsNothing) {
  keep_stored("a");
  auto again = keep("a", "d-a");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
  EXPECT_FALSE(fs::exists(paths_.version(2)));
}

// The eleventh version pushes out number 1 and leaves ten, 2 to 11. The next number is the newest
// plus one, 12; counting the list would give 11 again and clash with a version still kept.
TEST_F(Versions, TheEleventhDropsTheOldestAndNumbersGoOnFromTheNewest) {
  for (int i = 1; i <= 11; ++i) keep_stored("v" + std::to_string(i));
  EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_FALSE(fs::exists(paths_.version(1)));
  EXPECT_EQ(TempDir::read(paths_.version(2)), "v2");
  keep_stored("v12");
  EXPECT_EQ(numbers().back(), 12u);
  EXPECT_EQ(versions_.size(), KEPT_VERSIONS);
  EXPECT_FALSE(fs::exists(paths_.version(2)));
}

// The size passed in decides, not the bytes on disk. Exactly the limit is still kept, and one byte
// more succeeds with no list instead of failing.
TEST_F(Versions, AFileAboveTheAskingSizeIsNeverKept) {
  auto at_limit = keep("x", "d1", EDIT_ASK_ABOVE);
  ASSERT_TRUE(at_limit);
  EXPECT_TRUE(at_limit->has_value());
  auto above = keep("y", "d2", EDIT_ASK_ABOVE + 1);
  ASSERT_TRUE(above);
  EXPECT_FALSE(above->has_value());
}

TEST_F(Versions, AFolderInTheWayIsLocalOnIt) {
  // A regular file under the folder's name keeps the folder from being made. The error must name
  // that path, not the version that was to go inside.
  TempDir::write(paths_.versions, "a file, not a folder");
  auto kept = keep("a", "d");
  ASSERT_FALSE(kept);
  ASSERT_TRUE(kept.error().is<Problem::Local>());
  EXPECT_EQ(kept.error().as<Problem::Local>()->path, paths_.versions.string());
}

TEST_F(Versions, RestoringPutsTheVersionInPlaceOfTheCopyThroughTheWritingFile) {
  testing::ScopedUmask open_mask(0);
  keep_stored("kept");
  TempDir::write(copy_, "edited since");
  ASSERT_TRUE(restore_version(paths_, copy_, 1));
  EXPECT_EQ(TempDir::read(copy_), "kept");
  EXPECT_EQ(testing::mode_of(copy_), 0600u);
  EXPECT_FALSE(fs::exists(paths_.writing()));
  // Restoring copies the version, so it can be restored again.
  EXPECT_EQ(TempDir::read(paths_.version(1)), "kept");

  auto missing = restore_version(paths_, copy_, 7);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<Problem::Local>());
  EXPECT_EQ(missing.error().as<Problem::Local>()->path, paths_.version(7).string());
  EXPECT_EQ(TempDir::read(copy_), "kept");
}

TEST_F(Versions, AFailedPutLeavesTheCopyAndNoWritingFile) {
  fs::create_directories(copy_);  // a folder where the copy should be
  // A folder that is not empty cannot be replaced by a renamed file, so the final step is bound to
  // fail. The half-way file must then be cleaned up and the folder left alone.
  TempDir::write(copy_ / "inside", "");
  auto put = put_in_place(paths_, copy_, "bytes");
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().is<Problem::Local>());
  EXPECT_TRUE(fs::is_directory(copy_));
  EXPECT_FALSE(fs::exists(paths_.writing()));
}

}  // namespace
}  // namespace tessaly::edit
