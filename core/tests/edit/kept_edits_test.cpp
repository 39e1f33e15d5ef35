/*
 * Checks how edits left on disk are listed, discarded and cleaned up. Each test lays out edits in
 * one temporary editing folder, alters their files the way an editor, another app or a broken
 * session would, then calls unsent_edits, discard_unsent or clean_kept_edits on that folder.
 * Nothing but the files passes between the steps, so a change made to a record in memory counts
 * once it is written out. What must hold throughout is that content the server may not have is
 * kept, and that a held lock keeps an edit untouched.
 */
#include "edit/kept_edits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "edit_bed.h"
#include "support/local_state.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace tessaly::edit {
namespace {

namespace fs = std::filesystem;
using testing::KeptEditBed;
using testing::TempDir;

constexpr const char* KEPT_CONNECTION_ID = testing::KEPT_CONNECTION;
constexpr const char* KEPT_A = testing::KEPT_ID_A;
constexpr const char* KEPT_B = testing::KEPT_ID_B;
constexpr const char* KEPT_C = testing::KEPT_ID_C;

class KeptEdits : public ::testing::Test {
 protected:
  // An edit whose copy holds `content` where the server was last given `sent`.
  KeptEditBed edit(const char* id, std::string_view content, std::string_view sent,
                   std::string server_path = "/var/www/page.html",
                   std::string connection = KEPT_CONNECTION_ID) {
    // The copy is named page.html whatever the server path is, so a test can vary the path and
    // still know the names inside the edit's folder.
    return KeptEditBed::make(editing_, id, std::move(connection), std::move(server_path),
                             "page.html", content, sent);
  }
  // Keeps the order unsent_edits gave, which the sorting test relies on.
  std::vector<std::string> unsent_ids() const {
    std::vector<std::string> ids;
    for (const auto& u : unsent_edits(editing_, KEPT_CONNECTION_ID)) ids.push_back(u.id);
    return ids;
  }

  TempDir dir_;
  // Built from dir_, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  fs::path editing_ = dir_ / "editing";
};

TEST_F(KeptEdits, AChangedCopyIsUnsentWithWhatTheAppShows) {
  auto bed = edit(KEPT_A, "mine, longer", "server's");
  bed.record.server_modified = 1'699'000'000;
  bed.record.editor.value = EditorChoice::Internal{};
  // The listing is given the folder and not the bed, so the two fields set above reach it through
  // the record file alone.
  bed.write_record();

  auto unsent = unsent_edits(editing_, KEPT_CONNECTION_ID);
  ASSERT_EQ(unsent.size(), 1u);
  // The sizes are byte counts: 12 for "mine, longer" in the copy and 8 for "server's", the content
  // last sent. The server's time is the one written to the record above.
  EXPECT_EQ(unsent[0], (UnsentEdit{KEPT_A, KEPT_CONNECTION_ID, "/var/www/page.html", "/var/www/page.html",
                                   bed.copy.string(), 12, 1'700'000'000, 8, 1'699'000'000,
                                   EditorChoice{EditorChoice::Internal{}}, {}}));
}

TEST_F(KeptEdits, ACopyEqualToTheServersIsUnsentOnlyWithAFileSavedUnderAnotherName) {
  auto bed = edit(KEPT_A, "same", "same");
  EXPECT_TRUE(unsent_ids().empty());
  // A backup name ending in ~ and a hidden system file are what editors and desktops leave behind
  // by themselves; neither may make the edit count as unsent.
  TempDir::write(bed.paths.folder / "page.html~", "leftover");
  TempDir::write(bed.paths.folder / ".DS_Store", "");
  EXPECT_TRUE(unsent_ids().empty());
  TempDir::write(bed.paths.folder / "page copy.html", "saved as");
  auto unsent = unsent_edits(editing_, KEPT_CONNECTION_ID);
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].saved_as, std::vector<std::string>{"page copy.html"});
}

TEST_F(KeptEdits, LeftOutAreOtherConnectionsHeldEditsMissingCopiesAndBadRecords) {
  edit(KEPT_A, "changed", "sent", "/a", "another connection");
  auto held = edit(KEPT_B, "changed", "sent", "/b");
  auto gone = edit(KEPT_C, "changed", "sent", "/c");
  fs::remove(gone.copy);
  // The holder lives to the end of the test, so this edit stays out of the two later listings as
  // well.
  testing::LockHolder other_app(held.paths.lock);
  EXPECT_TRUE(unsent_ids().empty());

  auto damaged = edit("dddd", "changed", "sent", "/d");
  // A key given twice makes the record unreadable as a record. Listing then leaves a file with the
  // suffix .damaged beside it instead of failing for the whole folder.
  TempDir::write(damaged.paths.record, "{\"format\": 1, \"format\": 1}");
  EXPECT_TRUE(unsent_ids().empty());
  EXPECT_TRUE(fs::exists(damaged.paths.record.string() + ".damaged"));

  auto newer = edit("eeee", "changed", "sent", "/e");
  // A record of a later format is skipped like the damaged one, but its bytes must stay exactly as
  // they were, so that whatever wrote it can still read it.
  const std::string later = "{\"format\": 2, \"connection\": \"c0ffee\", \"name\": \"page.html\"}";
  TempDir::write(newer.paths.record, later);
  EXPECT_TRUE(unsent_ids().empty());
  EXPECT_EQ(TempDir::read(newer.paths.record), later);
}

TEST_F(KeptEdits, AreSortedByDisplayInTheOrderOfNamesThenById) {
  // Two edits share /srv/file10, so their ids alone can order them, and C is made before A so that
  // the order of creation would not pass. File9 must come first: a comparison that ignored case
  // but went character by character would put file10 ahead, as 1 sorts before 9.
  edit(KEPT_C, "changed", "sent", "/srv/file10");
  edit(KEPT_B, "changed", "sent", "/srv/File9");
  edit(KEPT_A, "changed", "sent", "/srv/file10");
  EXPECT_EQ(unsent_ids(), (std::vector<std::string>{KEPT_B, KEPT_A, KEPT_C}));
}

TEST_F(KeptEdits, DiscardingRemovesAnIdsFilesWhateverItsConnectionUnlessHeld) {
  auto other = edit(KEPT_A, "changed", "sent", "/a", "another connection");
  discard_unsent(editing_, KEPT_A);
  EXPECT_FALSE(fs::exists(other.paths.folder));
  EXPECT_FALSE(fs::exists(other.paths.record));

  auto held = edit(KEPT_B, "changed", "sent");
  auto lock = held.paths.take_lock();
  ASSERT_TRUE(lock);
  discard_unsent(editing_, KEPT_B);
  EXPECT_TRUE(fs::exists(held.copy));
  EXPECT_TRUE(fs::exists(held.paths.record));

  // Joined to the editing folder, "../editing" and the empty id both lead back to the folder
  // itself, so taking either as a plain path would remove every edit in it.
  discard_unsent(editing_, "../editing");
  discard_unsent(editing_, "");
  EXPECT_TRUE(fs::exists(editing_));
}

TEST_F(KeptEdits, CleaningRemovesOnlyWhatIsSurelyDone) {
  // Gives each edit the same extras, a sending folder, a lock file that nobody holds and a first
  // version, so that one loop can check them for every case.
  auto lay_out = [&](KeptEditBed bed) {
    fs::create_directories(bed.paths.sending);
    TempDir::write(bed.paths.lock, "");
    fs::create_directories(bed.paths.versions);
    TempDir::write(bed.paths.version(1), "v1");
    return bed;
  };
  auto sent = lay_out(edit("a1", "same", "same"));
  auto deleted = lay_out(edit("a2", "x", "y"));
  fs::remove(deleted.copy);
  auto changed = lay_out(edit("a3", "mine", "server's"));
  auto saved_beside = lay_out(edit("a4", "same", "same"));
  TempDir::write(saved_beside.paths.folder / "page copy.html", "saved as");
  // Deleted, yet the editor saved the content under another name.
  auto moved_away = lay_out(edit("a5", "x", "y"));
  fs::rename(moved_away.copy, moved_away.paths.folder / "renamed.html");
  // Something lies at the copy's name that cannot be looked at as a file.
  auto dangling = lay_out(edit("a6", "x", "y"));
  fs::remove(dangling.copy);
  // The link's target does not exist, and fs::exists follows links, so a plain existence check
  // would report the copy as deleted and let the edit go.
  fs::create_symlink("/nowhere/page.html", dangling.copy);
  auto folder_in_place = lay_out(edit("a7", "x", "y"));
  fs::remove(folder_in_place.copy);
  fs::create_directory(folder_in_place.copy);

  const struct {
    const char* name;
    const KeptEditBed& bed;
    bool kept;
  } cases[] = {
      {"fully sent", sent, false},      {"copy deleted", deleted, false},
      {"copy changed", changed, true},  {"saved beside", saved_beside, true},
      {"moved away", moved_away, true}, {"dangling link", dangling, true},
      {"folder in place", folder_in_place, true},
  };
  // One pass covers the seven edits. Five must stay, yet the listing at the end offers two, a3 and
  // a4: the others have no file at the copy's name to compare, so they are kept without being
  // offered.
  clean_kept_edits(editing_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& p = c.bed.paths;
    EXPECT_EQ(fs::exists(p.folder), c.kept);
    EXPECT_EQ(fs::exists(p.record), c.kept);
    EXPECT_EQ(fs::exists(p.version(1)), c.kept);
    // The sending folder and the free lock go in both outcomes, since they matter only while an
    // app has the edit open.
    EXPECT_FALSE(fs::exists(p.sending));
    EXPECT_FALSE(fs::exists(p.lock));
  }
  // What stays is offered again: the changed copy and the file beside.
  EXPECT_EQ(unsent_ids().size(), 2u);
}

TEST_F(KeptEdits, CleaningLeavesAHeldEditWhole) {
  // Copy and server agree, so without the lock this edit would be removed as fully sent.
  auto held = edit(KEPT_A, "same", "same");
  fs::create_directories(held.paths.sending);
  testing::LockHolder other_app(held.paths.lock);
  clean_kept_edits(editing_);
  EXPECT_TRUE(fs::exists(held.copy));
  EXPECT_TRUE(fs::exists(held.paths.sending));
  EXPECT_TRUE(fs::exists(held.paths.lock));
}

TEST_F(KeptEdits, CleaningKeepsACopyThatCannotBeExamined) {
  auto hidden = edit(KEPT_A, "mine", "server's");
  fs::create_directories(hidden.paths.sending);
  // The edit's folder without rights: its copy is there, only unseen.
  const auto report = testing::as_unprivileged(dir_.path(), [&] {
    // With mode 0 the folder cannot be searched, so looking at the copy fails with a refusal and
    // not with "no such file". Root passes such checks, which is why this runs unprivileged.
    if (::chmod(hidden.paths.folder.c_str(), 0) != 0) return std::string("chmod");
    clean_kept_edits(editing_);
    ::chmod(hidden.paths.folder.c_str(), 0700);
    return std::string("done");
  });
  if (!report) GTEST_SKIP() << "no unprivileged account to run as";
  ASSERT_EQ(*report, "done");
  EXPECT_EQ(TempDir::read(hidden.copy), "mine");
  EXPECT_TRUE(fs::exists(hidden.paths.record));
  // The sending folder is still cleared, as it lies outside the folder whose rights were taken.
  EXPECT_FALSE(fs::exists(hidden.paths.sending));
}

}  // namespace
}  // namespace tessaly::edit
