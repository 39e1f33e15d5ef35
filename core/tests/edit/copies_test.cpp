/*
 * Tests the helpers that stamp, digest, copy and name the local copies of server files. The disk
 * tests work on real files in a temporary folder, with modification times set by hand so that
 * stamps can be compared exactly. The naming tests are tables of inputs and expected names. Two
 * rules run through them: a copy is readable by its user alone, and neither a name nor a link may
 * lead a write out of its folder.
 */
#include "edit/copies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "edit_bed.h"
#include "support/local_state.h"
#include "support/temp_dir.h"

namespace tessaly::edit {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(Stamp, FollowsLinksToRegularFilesAndIsNoneForAnythingElse) {
  TempDir dir;
  TempDir::write(dir / "page.html", "12345");
  testing::set_modified(dir / "page.html", 1'700'000'000, 250);
  // The target is relative, so it is resolved from the folder the link lies in.
  fs::create_symlink("page.html", dir / "link");
  fs::create_symlink("gone", dir / "dangling");
  fs::create_directory(dir / "folder");

  // The size is that of "12345"; the 250 nanoseconds show that the time is not cut to whole
  // seconds.
  const CopyStamp expected{5, FileTime{1'700'000'000, 250}};
  EXPECT_EQ(file_modified(dir / "page.html"), expected);
  EXPECT_EQ(file_modified(dir / "link"), expected);
  EXPECT_EQ(file_modified(dir / "dangling"), std::nullopt);
  EXPECT_EQ(file_modified(dir / "folder"), std::nullopt);
  EXPECT_EQ(file_modified(dir / "missing"), std::nullopt);
}

TEST(Stamp, SurelyAbsentOnlyWhenNothingLiesThere) {
  TempDir dir;
  fs::create_symlink("gone", dir / "dangling");
  TempDir::write(dir / "file", "x");
  EXPECT_TRUE(surely_absent(dir / "missing"));
  // The dangling link has no stamp, yet something lies there. No stamp therefore does not mean
  // that the name is free.
  EXPECT_FALSE(surely_absent(dir / "dangling"));
  EXPECT_FALSE(surely_absent(dir / "file"));
}

TEST(Digest, IsTheSha1OfTheBytesInLowerCaseHex) {
  TempDir dir;
  // The last row needs several reads: 1,000,000 bytes are 15 blocks of 65,536 and a rest of
  // 16,960.
  const struct {
    const char* name;
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // Past one block of 65,536 bytes.
      {"a million a", std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is rewritten for each row, so a longer text always replaces a shorter one
    // here.
    TempDir::write(dir / "file", c.bytes);
    EXPECT_EQ(file_sha1(dir / "file"), std::string(c.digest));
  }
  auto missing = file_sha1(dir / "missing");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<Problem::Local>());
  EXPECT_EQ(missing.error().as<Problem::Local>()->path, (dir / "missing").string());
  EXPECT_EQ(missing.error().as<Problem::Local>()->kind, LocalIssue::Missing);
}

TEST(CopyForSending, GivesTheDigestAndStampAndTheSnapshotCarriesTheCopysTime) {
  TempDir dir;
  // With a mask of 0 no permission bits are taken away, so the modes checked below must come from
  // the code itself.
  testing::ScopedUmask open_mask(0);
  TempDir::write(dir / "page.html", "<p>saved</p>");
  testing::set_modified(dir / "page.html", 1'700'000'123, 456'000'000);
  // The folder X.sending does not exist yet; the copying has to make it.
  const fs::path snapshot = dir / "X.sending" / "page.html";

  auto copied = copy_for_sending(dir / "page.html", snapshot);
  ASSERT_TRUE(copied);
  // Two layers: an error when copying fails, and success without a value when the source is no
  // regular file.
  ASSERT_TRUE(copied->has_value());
  EXPECT_EQ((*copied)->digest, *file_sha1(dir / "page.html"));
  // "<p>saved</p>" is 3 + 5 + 4 = 12 bytes.
  EXPECT_EQ((*copied)->stamp, (CopyStamp{12, FileTime{1'700'000'123, 456'000'000}}));
  EXPECT_EQ(TempDir::read(snapshot), "<p>saved</p>");
  // Size and time both match, so the snapshot can be compared with the copy by its stamp.
  EXPECT_EQ(file_modified(snapshot), (*copied)->stamp);
  // A copy of a server file is the user's alone, whatever the mask.
  EXPECT_EQ(testing::mode_of(snapshot), 0600u);
  EXPECT_EQ(testing::mode_of(dir / "X.sending"), 0700u);
}

TEST(CopyForSending, ASourceThatIsNoRegularFileGivesNothingAndMakesNothing) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  for (const char* source : {"missing", "folder"}) {
    SCOPED_TRACE(source);
    auto copied = copy_for_sending(dir / source, dir / "X.sending" / "page.html");
    ASSERT_TRUE(copied);
    EXPECT_FALSE(copied->has_value());
    // The source is looked at before the folder is made, so nothing is left to clear away.
    EXPECT_FALSE(fs::exists(dir / "X.sending"));
  }
}

TEST(CopyForSending, ADestinationThatCannotBeWrittenIsLocalOnIt) {
  TempDir dir;
  TempDir::write(dir / "page.html", "x");
  fs::create_directory(dir / "X.sending");
  fs::create_directory(dir / "X.sending" / "page.html");  // a folder in the way
  auto copied = copy_for_sending(dir / "page.html", dir / "X.sending" / "page.html");
  ASSERT_FALSE(copied);
  ASSERT_TRUE(copied.error().is<Problem::Local>());
  // The problem names the destination, not the source that was read well.
  EXPECT_EQ(copied.error().as<Problem::Local>()->path, (dir / "X.sending" / "page.html").string());
}

TEST(CopyPrivate, ReplacesAFileAndNeverWritesThroughALink) {
  TempDir dir;
  testing::ScopedUmask open_mask(0);
  TempDir::write(dir / "source", "new");
  TempDir::write(dir / "old", "old");
  ::chmod((dir / "old").c_str(), 0644);
  ASSERT_TRUE(copy_private(dir / "source", dir / "old"));
  EXPECT_EQ(TempDir::read(dir / "old"), "new");
  // The old file had 0644. Writing into an existing file keeps its mode, so it has to be narrowed
  // expressly.
  EXPECT_EQ(testing::mode_of(dir / "old"), 0600u);

  TempDir::write(dir / "elsewhere", "untouched");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  // The link makes the copy fail. Following it would have overwritten "elsewhere".
  EXPECT_FALSE(copy_private(dir / "source", dir / "link"));
  EXPECT_EQ(TempDir::read(dir / "elsewhere"), "untouched");
}

TEST(CopyName, RefusesWhatWouldLeaveTheEditsFolder) {
  // "..." is an ordinary name, unlike "." and "..". The last row gives its length of 3, as the
  // string would otherwise end at the null and be the harmless "a".
  const struct {
    std::string name;
    bool taken;
  } cases[] = {
      {"page.html", true}, {".htaccess", true}, {"...", true},   {"a b", true},
      {"", false},         {".", false},        {"..", false},   {"a/b", false},
      {"/", false},        {"../x", false},     {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_copy_name(c.name), c.taken) << c.name;
}

TEST(CopyName, OfAServerFileIsItsLastNameWhenThatStaysInTheFolder) {
  // A closing slash is ignored, so "/var/www/folder/" gives "folder". The byte e9 alone is not
  // valid UTF-8; it becomes the letter é in UTF-8, so the local name is always text.
  const struct {
    std::string path;
    const char* name;  // none: refused
  } cases[] = {
      {"/var/www/page.html", "page.html"},
      {"/var/www/folder/", "folder"},
      {"/srv/caf\xe9", "caf\u00e9"},
      {"/", nullptr},
      {"", nullptr},
      {"/var/..", nullptr},
      {"/var/.", nullptr},
      {std::string("/srv/a\0b", 8), nullptr},
  };
  for (const auto& c : cases) {
    auto name = copy_name_of(c.path);
    if (c.name) {
      EXPECT_EQ(name, std::string(c.name)) << c.path;
    } else {
      ASSERT_FALSE(name) << c.path;
      // The problem carries the whole server path, not the last name that was refused.
      EXPECT_EQ(name.error(), Problem(Problem::Refused{c.path, "no name for a copy"}));
    }
  }
}

TEST(MarkName, PutsTheMarkBeforeTheLastExtension) {
  // Of several extensions the last one counts. A dot at the start or at the very end begins no
  // extension, so the mark goes behind the whole name.
  const struct {
    const char* name;
    const char* marked;
  } cases[] = {
      {"page.html", "page (local).html"},   {"index", "index (local)"},
      {".htaccess", ".htaccess (local)"},   {"archive.tar.gz", "archive.tar (local).gz"},
      {"notes.", "notes. (local)"},         {"Makefile", "Makefile (local)"},
  };
  for (const auto& c : cases) EXPECT_EQ(mark_name(c.name, "local"), c.marked) << c.name;
}

TEST(FreeMarkedPath, NumbersFromTwoPastWhatLiesThereDanglingLinksIncluded) {
  TempDir dir;
  // A free name is given back unchanged.
  EXPECT_EQ(free_marked_path(dir.path(), "page (local).html"), dir / "page (local).html");
  TempDir::write(dir / "page (local).html", "1");
  TempDir::write(dir / "page (local) (2).html", "2");
  // The unnumbered file counts as the first, so numbering starts at 2; that is taken too, which
  // leaves 3.
  EXPECT_EQ(free_marked_path(dir.path(), "page (local).html"), dir / "page (local) (3).html");
  // A check that follows links would find nothing behind this one and call the name free.
  fs::create_symlink("nowhere", dir / "page (local) (3).html");
  EXPECT_EQ(free_marked_path(dir.path(), "page (local).html"), dir / "page (local) (4).html");
  TempDir::write(dir / ".htaccess (local)", "");
  // With no extension to keep last, the number goes to the end.
  EXPECT_EQ(free_marked_path(dir.path(), ".htaccess (local)"), dir / ".htaccess (local) (2)");
}

}  // namespace
}  // namespace tessaly::edit
