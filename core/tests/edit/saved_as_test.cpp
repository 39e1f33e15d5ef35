/*
 * Fills a temporary folder with files of chosen names and modification times, then compares the
 * list saved_as returns for one EditRecord with the names expected, in order. The record holds
 * page.html and its two aside files, which are expected in none of the lists. The last test needs
 * no folder: it calls the name predicates directly.
 */
#include "edit/saved_as.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "edit_bed.h"
#include "support/temp_dir.h"

namespace tessaly::edit {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Names = std::vector<std::string>;

constexpr std::int64_t T = 1'700'000'000;

class SavedAs : public ::testing::Test {
 protected:
  void SetUp() override {
    record_.name = "page.html";
    record_.aside = {"page (local).html", "page (server).html"};
    // Later than any time the ordering test uses, so the record's own file would head that list if
    // it were not left out.
    put("page.html", T + 50);
  }
  void put(const std::string& name, std::int64_t seconds, long nanoseconds = 0) {
    TempDir::write(dir_ / name, name);
    // Must follow the write, which stamps the file with the current time.
    testing::set_modified(dir_ / name, seconds, nanoseconds);
  }
  TempDir dir_;
  EditRecord record_;
};

TEST_F(SavedAs, CountsOnlyTheEditorsOwnFilesUnderOtherNames) {
  for (const char* name :
       {"page (local).html", "page (server).html", "page.html~", ".page.html.swp", "page.SWO",
        "page.html.bak", "page.html.ORIG", ".DS_Store", "Thumbs.db", "DESKTOP.INI", "._page.html",
        ".tsy-partial", "page.html.tsy-partial", ".vellonDomain"})
    put(name, T);
  put("page copy.html", T);
  // The relative target resolves inside dir_, so this link leads to a real file that counts, yet
  // the link itself must not.
  fs::create_symlink("page copy.html", dir_ / "a link");
  fs::create_directory(dir_ / "a folder");
  EXPECT_EQ(saved_as(dir_.path(), record_), (Names{"page copy.html"}));
}

TEST_F(SavedAs, NewestComeFirstAndEqualTimesByName) {
  put("b.html", T + 10);
  put("a.html", T + 10);
  put("old.html", T);
  // Same second as a.html and b.html but 5 ns later; compared by whole seconds it would tie and
  // fall behind b.html by name.
  put("newest.html", T + 10, 5);
  EXPECT_EQ(saved_as(dir_.path(), record_), (Names{"newest.html", "a.html", "b.html", "old.html"}));
}

TEST_F(SavedAs, AMinimumAgeLeavesOutWhatIsStillBeingWritten) {
  using namespace std::chrono;
  const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  put("settled.html", now - 3600);
  put("fresh.html", now);
  put("future.html", now + 3600);  // a clock set back: old enough
  EXPECT_EQ(saved_as(dir_.path(), record_, std::chrono::minutes(1)),
            (Names{"future.html", "settled.html"}));
  // With no minimum age given, fresh.html counts as well, which makes three.
  EXPECT_EQ(saved_as(dir_.path(), record_).size(), 3u);
}

TEST_F(SavedAs, AFolderThatCannotBeReadHoldsNone) {
  EXPECT_TRUE(saved_as(dir_ / "missing", record_).empty());
}

TEST(TransferNames, PrivateNamesAndLeftovers) {
  EXPECT_TRUE(kept_private_name(".tsy-partial", false));
  EXPECT_TRUE(kept_private_name(".vellonDomain", false));
  EXPECT_FALSE(kept_private_name(".DS_Store", false));
  EXPECT_TRUE(kept_private_name(".DS_Store", true));
  EXPECT_FALSE(kept_private_name("page.html", true));
  EXPECT_TRUE(editor_leftover(".GIT", true));
  EXPECT_FALSE(editor_leftover(".git", false));
  EXPECT_TRUE(editor_leftover("notes.Bak", false));
  EXPECT_FALSE(editor_leftover("backup", false));
}

}  // namespace
}  // namespace tessaly::edit
