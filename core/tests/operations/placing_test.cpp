// Moving and copying on the server through a live session against a real
// sshd: names no shell should meet unquoted, links, domain markers at depth,
// names already there (what gives way going into the trash), questions
// stopped, moves across file systems, a full disk, a cancel under way, an
// mv that meets something new at its destination, an account without
// commands.
#include "session/placing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/cancellation.h"
#include "support/scripted_asker.h"
#include "support/trash_bed.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
namespace fs = std::filesystem;

// Names that break a command built carelessly, and one that is not UTF-8.
const std::vector<std::string> HOSTILE = {"it's here", "two  spaces", "new\nline", "-rf",
                                          "caf\xe9"};

class Placing : public testing::TrashBed {
 protected:
  // The gesture through the window `window` (0: the test's own).
  Result<OperationReport> move(std::vector<Bytes> paths, Bytes folder,
                               Conflicts conflicts = Conflicts::Ask, std::uint64_t window = 0,
                               std::shared_ptr<Cancellation> cancel = nullptr) {
    return place(session::move_items, paths, folder, conflicts, window, cancel);
  }
  Result<OperationReport> copy(std::vector<Bytes> paths, Bytes folder,
                               Conflicts conflicts = Conflicts::Ask, std::uint64_t window = 0,
                               std::shared_ptr<Cancellation> cancel = nullptr) {
    return place(session::copy_items, paths, folder, conflicts, window, cancel);
  }
  template <class How>
  Result<OperationReport> place(How how, const std::vector<Bytes>& paths, const Bytes& folder,
                                Conflicts conflicts, std::uint64_t window,
                                const std::shared_ptr<Cancellation>& cancel) {
    if (window == 0) window = session_->window();
    return gesture([&] { return how(shared(), window, paths, folder, conflicts, cancel); });
  }
  void link(const fs::path& target, const std::string& rest) const {
    fs::create_directories((top_ / rest).parent_path());
    fs::create_symlink(target, top_ / rest);
    own(top_ / rest);
  }
  void folder(const std::string& rest) const {
    fs::create_directories(top_ / rest);
    own(top_ / rest);
  }
  // A window whose questions are answered by the script.
  std::uint64_t asking_window(std::shared_ptr<testing::ScriptedAsker> asker) {
    auto window = open_window(id_, observer_, std::move(asker));
    EXPECT_TRUE(window) << window.error().fmt();
    windows_.push_back(*window);
    return (*window)->window();
  }
  void TearDown() override {
    for (auto& window : windows_) window->close();
    windows_.clear();
    TrashBed::TearDown();
  }

  std::vector<std::shared_ptr<Session>> windows_;
};

// The trash's lot of that name, as its manifest says.
TrashedItem replaced_item(const fs::path& path, std::uint64_t bytes) {
  return {path.string(), false, bytes, TrashedHow::Replaced};
}

TEST_F(Placing, HostileNamesMoveCopyAndDuplicate) {
  std::vector<Bytes> items;
  for (const auto& name : HOSTILE) {
    put("src/" + name, "content of " + name);
    items.push_back(at("src/" + name));
  }
  folder("copies");
  auto copied = copy(items, at("copies"));
  ASSERT_TRUE(copied) << copied.error().fmt();
  EXPECT_EQ(copied->done, items);
  EXPECT_TRUE(copied->failed.empty()) << copied->failed.front().problem.fmt();
  for (const auto& name : HOSTILE)
    EXPECT_EQ(TempDir::read(top_ / "copies" / name), "content of " + name) << name;

  // Duplicated in their own folder: numbered on their own bytes, the name
  // that is not UTF-8 too.
  std::vector<Bytes> copies;
  for (const auto& name : HOSTILE) copies.push_back(at("copies/" + name));
  auto duplicated = copy(copies, at("copies"));
  ASSERT_TRUE(duplicated) << duplicated.error().fmt();
  EXPECT_EQ(duplicated->done, copies);
  const std::vector<std::string> numbered = {"it's here (2)", "two  spaces (2)", "new\nline (2)",
                                             "-rf (2)", "caf\xe9 (2)"};
  std::vector<Bytes> created;
  for (const auto& name : numbered) created.push_back(at("copies/" + name));
  EXPECT_EQ(duplicated->changes.created, created);
  for (std::size_t i = 0; i < HOSTILE.size(); ++i)
    EXPECT_EQ(TempDir::read(top_ / "copies" / numbered[i]), "content of " + HOSTILE[i]);

  folder("moved");
  auto moved = move(items, at("moved"));
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_EQ(moved->done, items);
  ASSERT_EQ(moved->changes.renamed.size(), HOSTILE.size());
  for (std::size_t i = 0; i < HOSTILE.size(); ++i) {
    EXPECT_EQ(moved->changes.renamed[i], (Renaming{items[i], at("moved/" + HOSTILE[i])}));
    EXPECT_FALSE(fs::exists(top_ / "src" / HOSTILE[i]));
  }
  EXPECT_TRUE(leftovers(top_).empty());

  // A path relative to the home that begins with '-' reads as no option.
  const std::string dashed = "-lead-" + top_.filename().string();
  write(home_ / dashed, "dashed");
  struct Gone {
    fs::path path;
    ~Gone() { fs::remove(path); }
  } gone{home_ / dashed};
  auto dash_copy = copy({dashed}, at("copies"));
  ASSERT_TRUE(dash_copy) << dash_copy.error().fmt();
  EXPECT_EQ(dash_copy->done, std::vector<Bytes>{dashed});
  EXPECT_EQ(TempDir::read(top_ / "copies" / dashed), "dashed");
  auto dash_move = move({dashed}, at("moved"));
  ASSERT_TRUE(dash_move) << dash_move.error().fmt();
  EXPECT_EQ(dash_move->done, std::vector<Bytes>{dashed});
  EXPECT_EQ(TempDir::read(top_ / "moved" / dashed), "dashed");
}

TEST_F(Placing, EachItemGoesWhereItMayOrIsRefusedForItsOwnReason) {
  put("a/x.txt", "x");
  put("a/b/y.txt", "y");
  put("site/.vellonDomain/config.xml", "marker");
  put("file.txt", "f");
  link(top_ / "a", "to-a");
  const std::vector<Bytes> items = {
      at("a/x.txt"), at("a"), at("to-a"), "/", at("site/.vellonDomain"), at("missing")};
  auto moved = move(items, at("a/b"));
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_EQ(moved->done, (std::vector<Bytes>{at("a/x.txt"), at("to-a")}));
  ASSERT_EQ(moved->failed.size(), 4u);
  EXPECT_EQ(moved->failed[0].problem, Problem::IntoItself{at("a")});
  EXPECT_EQ(moved->failed[1].problem, (Problem::Refused{"/", "the root"}));
  EXPECT_EQ(moved->failed[2].problem, Problem::DomainMark{at("site")});
  EXPECT_EQ(moved->failed[3].problem, Problem::Missing{at("missing")});
  // The link went, not what it leads to.
  EXPECT_TRUE(fs::is_symlink(top_ / "a/b/to-a"));
  EXPECT_EQ(fs::read_symlink(top_ / "a/b/to-a"), top_ / "a");

  // Into its own folder, and through a link that leads there: nothing to do.
  link(top_ / "a/b", "to-b");
  auto again = move({at("a/b/x.txt"), at("to-b/x.txt")}, at("to-b"));
  ASSERT_TRUE(again) << again.error().fmt();
  EXPECT_EQ(again->skipped, (std::vector<Bytes>{at("a/b/x.txt"), at("to-b/x.txt")}));

  auto into_file = move({at("a/b/x.txt")}, at("file.txt"));
  ASSERT_FALSE(into_file);
  EXPECT_EQ(into_file.error(), (Problem::Refused{at("file.txt"), "not a folder"}));
  auto copy_into_itself = copy({at("a")}, at("a/b"));
  ASSERT_TRUE(copy_into_itself) << copy_into_itself.error().fmt();
  ASSERT_EQ(copy_into_itself->failed.size(), 1u);
  EXPECT_EQ(copy_into_itself->failed[0].problem, Problem::IntoItself{at("a")});
}

// What a move replaces is no longer lost for good: it goes into a lot of
// its own while the server's trash is on.
TEST_F(Placing, AFileReplacedByAMoveGoesToTheTrashWhileTheTrashIsOn) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "trash on" : "trash off");
    fs::remove_all(trash_dir());
    server_trash(on);
    put("from/page.html", "new page");
    put("to/page.html", "old");
    auto moved = move({at("from/page.html")}, at("to"), Conflicts::Replace);
    ASSERT_TRUE(moved) << moved.error().fmt();
    EXPECT_EQ(moved->done, std::vector<Bytes>{at("from/page.html")});
    EXPECT_EQ(moved->changes.renamed,
              (std::vector<Renaming>{{at("from/page.html"), at("to/page.html")}}));
    EXPECT_EQ(TempDir::read(top_ / "to/page.html"), "new page");
    if (on) {
      ASSERT_TRUE(moved->trashed);
      auto manifest = manifest_of(*moved->trashed);
      ASSERT_TRUE(manifest);
      EXPECT_EQ(manifest->gesture, TrashGesture::Move);
      EXPECT_EQ(manifest->subject, at("to"));
      EXPECT_EQ(manifest->items, std::vector<TrashedItem>{replaced_item(top_ / "to/page.html", 3)});
      EXPECT_EQ(TempDir::read(in_lot(*moved->trashed, top_ / "to/page.html")), "old");
    } else {
      EXPECT_EQ(moved->trashed, std::nullopt);
      EXPECT_TRUE(trashed_files().empty());
    }
  }
}

TEST_F(Placing, AFolderMovedOntoOneOfTheSameNameIsMergedIntoIt) {
  put("from/d/both.txt", "incoming");
  put("from/d/only here.txt", "h");
  put("from/d/sub/deep.txt", "deep");
  put("from/d/clash", "a file");
  put("from/d/.vellonDomain/config.xml", "incoming marker");
  put("to/d/both.txt", "standing");
  put("to/d/sub/other.txt", "o");
  put("to/d/clash/inside.txt", "a folder");
  put("to/d/.vellonDomain/config.xml", "standing marker");
  auto moved = move({at("from/d")}, at("to"), Conflicts::Replace);
  ASSERT_TRUE(moved) << moved.error().fmt();
  ASSERT_EQ(moved->failed.size(), 1u);
  EXPECT_EQ(moved->failed[0].path, at("from/d"));
  EXPECT_EQ(moved->failed[0].problem, Problem::Exists{at("to/d/clash")});
  EXPECT_EQ(moved->changes.relist, (std::vector<Bytes>{at("to/d"), at("from/d")}));
  const std::string to = (top_ / "to/d").string();
  EXPECT_EQ(files_under(top_ / "to/d"), (std::map<std::string, std::string>{
                                            {to + "/.vellonDomain/config.xml", "standing marker"},
                                            {to + "/both.txt", "incoming"},
                                            {to + "/clash/inside.txt", "a folder"},
                                            {to + "/only here.txt", "h"},
                                            {to + "/sub/deep.txt", "deep"},
                                            {to + "/sub/other.txt", "o"}}));
  // What stayed behind: what failed, and the marker the destination also had.
  const std::string from = (top_ / "from/d").string();
  EXPECT_EQ(
      files_under(top_ / "from/d"),
      (std::map<std::string, std::string>{{from + "/.vellonDomain/config.xml", "incoming marker"},
                                          {from + "/clash", "a file"}}));
  ASSERT_TRUE(moved->trashed);
  EXPECT_EQ(manifest_of(*moved->trashed)->items,
            std::vector<TrashedItem>{replaced_item(top_ / "to/d/both.txt", 8)});

  // With nothing in the way the emptied source goes.
  fs::remove(top_ / "from/d/clash");
  fs::remove_all(top_ / "from/d/.vellonDomain");
  put("from/d/last.txt", "l");
  auto again = move({at("from/d")}, at("to"), Conflicts::Replace);
  ASSERT_TRUE(again) << again.error().fmt();
  EXPECT_EQ(again->done, std::vector<Bytes>{at("from/d")});
  EXPECT_EQ(again->changes.removed, std::vector<Bytes>{at("from/d")});
  EXPECT_FALSE(fs::exists(top_ / "from/d"));
  EXPECT_EQ(TempDir::read(top_ / "to/d/last.txt"), "l");
}

TEST_F(Placing, KeepingBothNumbersEachItemOfAGestureOnce) {
  put("one/page.html", "1");
  put("two/page.html", "2");
  put("to/page.html", "standing");
  auto moved = move({at("one/page.html"), at("two/page.html")}, at("to"), Conflicts::KeepBoth);
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_EQ(moved->changes.renamed,
            (std::vector<Renaming>{{at("one/page.html"), at("to/page (2).html")},
                                   {at("two/page.html"), at("to/page (3).html")}}));
  EXPECT_EQ(TempDir::read(top_ / "to/page.html"), "standing");

  // A copy into the item's own folder is numbered without a question, and
  // the names of one gesture never meet.
  put("dup/page.html", "p");
  put("dup/page (2).html", "p2");
  auto duplicated = copy({at("dup/page.html"), at("dup/page (2).html")}, at("dup"));
  ASSERT_TRUE(duplicated) << duplicated.error().fmt();
  EXPECT_EQ(duplicated->changes.created,
            (std::vector<Bytes>{at("dup/page (3).html"), at("dup/page (2) (2).html")}));
  EXPECT_EQ(TempDir::read(top_ / "dup/page (2) (2).html"), "p2");
}

TEST_F(Placing, StoppingAtTheSecondOfThreeQuestions) {
  for (const char* name : {"a", "b", "c"}) {
    put(std::string("from/") + name, std::string("new ") + name);
    put(std::string("to/") + name, std::string("old ") + name);
  }
  const std::vector<Bytes> items = {at("from/a"), at("from/b"), at("from/c")};
  auto script = [](const asker::Question&, std::size_t number) {
    if (number == 0) return asker::Answer{asker::Answer::Conflict{ConflictChoice::Replace, false}};
    return testing::cancel();
  };

  // A copy asks everything before it copies: nothing is copied.
  auto copy_asker = std::make_shared<testing::ScriptedAsker>(script);
  auto copied = copy(items, at("to"), Conflicts::Ask, asking_window(copy_asker));
  ASSERT_TRUE(copied) << copied.error().fmt();
  EXPECT_TRUE(copied->stopped);
  EXPECT_EQ(copied->skipped, items);
  EXPECT_TRUE(copied->done.empty());
  EXPECT_EQ(copy_asker->questions().size(), 2u);
  for (const char* name : {"a", "b", "c"})
    EXPECT_EQ(TempDir::read(top_ / "to" / name), std::string("old ") + name);
  EXPECT_TRUE(leftovers(top_).empty());

  // A move goes item by item: the first is done, its old one in the trash.
  auto move_asker = std::make_shared<testing::ScriptedAsker>(script);
  auto moved = move(items, at("to"), Conflicts::Ask, asking_window(move_asker));
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_TRUE(moved->stopped);
  EXPECT_EQ(moved->done, std::vector<Bytes>{at("from/a")});
  EXPECT_EQ(moved->skipped, (std::vector<Bytes>{at("from/b"), at("from/c")}));
  const auto questions = move_asker->questions();
  ASSERT_EQ(questions.size(), 2u);
  const auto* second = std::get_if<asker::Question::Conflict>(&questions[1].value);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->question.action, ConflictAction::Move);
  EXPECT_EQ(second->question.remaining, 1u);
  EXPECT_EQ(second->question.existing.name, "b");
  EXPECT_EQ(TempDir::read(top_ / "to/a"), "new a");
  EXPECT_EQ(TempDir::read(top_ / "to/b"), "old b");
  ASSERT_TRUE(moved->trashed);
  EXPECT_EQ(TempDir::read(in_lot(*moved->trashed, top_ / "to/a")), "old a");
}

TEST_F(Placing, CopiesLeaveDomainMarkersBehindAndKeepLinksAsLinks) {
  put("site/index.html", "i");
  put("site/.vellonDomain/config.xml", "top marker");
  put("site/deep/er/.vellonDomain/config.xml", "deep marker");
  put("site/deep/er/page.html", "p");
  link("index.html", "site/home.html");
  link(top_ / "nowhere", "broken");
  folder("to");
  // A trailing '/' copies the folder itself, not only what it holds.
  auto copied = copy({at("site/"), at("broken")}, at("to"));
  ASSERT_TRUE(copied) << copied.error().fmt();
  EXPECT_EQ(copied->done, (std::vector<Bytes>{at("site/"), at("broken")}));
  EXPECT_EQ(copied->changes.created, (std::vector<Bytes>{at("to/site"), at("to/broken")}));
  const std::string to = (top_ / "to/site").string();
  // The link reads as the file it leads to.
  EXPECT_EQ(
      files_under(top_ / "to/site"),
      (std::map<std::string, std::string>{
          {to + "/deep/er/page.html", "p"}, {to + "/home.html", "i"}, {to + "/index.html", "i"}}));
  EXPECT_TRUE(fs::is_symlink(top_ / "to/site/home.html"));
  EXPECT_EQ(fs::read_symlink(top_ / "to/site/home.html"), "index.html");
  EXPECT_TRUE(fs::is_symlink(top_ / "to/broken"));
  // The folder copied keeps its own markers; a marker is copied nowhere.
  EXPECT_TRUE(fs::exists(top_ / "site/deep/er/.vellonDomain/config.xml"));
  auto marker = copy({at("site/.vellonDomain")}, at("to"));
  ASSERT_TRUE(marker) << marker.error().fmt();
  ASSERT_EQ(marker->failed.size(), 1u);
  EXPECT_EQ(marker->failed[0].problem, Problem::DomainMark{at("site")});
  EXPECT_TRUE(leftovers(top_).empty());
}

// What a copy replaces is no longer lost for good either: the file it
// overwrites, and each file a merged copy replaces, go into its lot.
TEST_F(Placing, WhatACopyReplacesGoesToTheTrash) {
  put("from/page.html", "new page");
  put("from/d/both.txt", "incoming");
  put("from/d/added.txt", "a");
  put("to/page.html", "old");
  put("to/d/both.txt", "standing");
  put("to/d/kept.txt", "k");
  auto copied = copy({at("from/page.html"), at("from/d")}, at("to"), Conflicts::Replace);
  ASSERT_TRUE(copied) << copied.error().fmt();
  EXPECT_EQ(copied->done, (std::vector<Bytes>{at("from/page.html"), at("from/d")}));
  EXPECT_EQ(copied->changes.modified, std::vector<Bytes>{at("to/page.html")});
  EXPECT_EQ(copied->changes.relist, std::vector<Bytes>{at("to/d")});
  EXPECT_EQ(TempDir::read(top_ / "to/page.html"), "new page");
  EXPECT_EQ(TempDir::read(top_ / "to/d/both.txt"), "incoming");
  EXPECT_EQ(TempDir::read(top_ / "to/d/added.txt"), "a");
  EXPECT_EQ(TempDir::read(top_ / "to/d/kept.txt"), "k");
  EXPECT_EQ(TempDir::read(top_ / "from/d/both.txt"), "incoming");
  ASSERT_TRUE(copied->trashed);
  auto manifest = manifest_of(*copied->trashed);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->gesture, TrashGesture::Copy);
  EXPECT_EQ(manifest->items, (std::vector<TrashedItem>{replaced_item(top_ / "to/page.html", 3),
                                                       replaced_item(top_ / "to/d/both.txt", 8)}));
  EXPECT_EQ(manifest->bytes, 11u);
  EXPECT_EQ(TempDir::read(in_lot(*copied->trashed, top_ / "to/d/both.txt")), "standing");
  EXPECT_TRUE(leftovers(top_).empty());
}

TEST_F(Placing, AMoveAcrossFileSystemsGoesByMv) {
  TESSALY_TMPFS_OR_SKIP(mounted, "mnt", "8m");
  put("mnt/file.txt", "from the tmpfs");
  put("mnt/d/inner.txt", "inner");
  put("mnt/-rf", "dash");
  put("mnt/page.html", "new");
  put("home/page.html", "old");
  auto moved = move({at("mnt/file.txt"), at("mnt/d"), at("mnt/-rf"), at("mnt/page.html")},
                    at("home"), Conflicts::Replace);
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_TRUE(moved->failed.empty()) << moved->failed.front().problem.fmt();
  EXPECT_EQ(moved->done.size(), 4u);
  EXPECT_EQ(moved->changes.renamed,
            (std::vector<Renaming>{{at("mnt/file.txt"), at("home/file.txt")},
                                   {at("mnt/d"), at("home/d")},
                                   {at("mnt/-rf"), at("home/-rf")},
                                   {at("mnt/page.html"), at("home/page.html")}}));
  EXPECT_EQ(TempDir::read(top_ / "home/file.txt"), "from the tmpfs");
  EXPECT_EQ(TempDir::read(top_ / "home/d/inner.txt"), "inner");
  EXPECT_EQ(TempDir::read(top_ / "home/-rf"), "dash");
  EXPECT_EQ(TempDir::read(top_ / "home/page.html"), "new");
  EXPECT_TRUE(fs::is_empty(top_ / "mnt"));
  ASSERT_TRUE(moved->trashed);
  EXPECT_EQ(TempDir::read(in_lot(*moved->trashed, top_ / "home/page.html")), "old");
}

// Across file systems mv copies the whole folder before it removes it: a
// folder inside that cannot be emptied stays, and the copy, whole, stands
// at its place. Nothing is lost on either side.
TEST_F(Placing, AMoveAcrossFileSystemsThatCannotRemoveAllItCopiedKeepsTheWholeCopy) {
  TESSALY_TMPFS_OR_SKIP(mounted, "mnt", "8m");
  put("mnt/d/a.txt", "a");
  put("mnt/d/locked/b.txt", "b");
  fs::permissions(top_ / "mnt/d/locked", fs::perms::owner_read | fs::perms::owner_exec);
  folder("to");
  auto moved = move({at("mnt/d")}, at("to"));
  ASSERT_TRUE(moved) << moved.error().fmt();
  ASSERT_EQ(moved->failed.size(), 1u);
  EXPECT_EQ(moved->failed[0].problem, Problem::Denied{at("mnt/d")})
      << moved->failed[0].problem.fmt();
  EXPECT_EQ(files_under(top_ / "to"),
            (std::map<std::string, std::string>{{(top_ / "to/d/a.txt").string(), "a"},
                                                {(top_ / "to/d/locked/b.txt").string(), "b"}}));
  EXPECT_EQ(files_under(top_ / "mnt"),
            (std::map<std::string, std::string>{{(top_ / "mnt/d/locked/b.txt").string(), "b"}}));
  EXPECT_EQ(leftovers(top_), std::vector<std::string>{});
}

// A site on a file system of its own: what a move or a copy replaces there
// cannot be renamed into the trash in the home, so the server's mv takes it
// there, whole, and the new item takes its place.
TEST_F(Placing, WhatAReplacingMoveOrCopyTakesOffAnotherFileSystemGoesToTheTrash) {
  TESSALY_TMPFS_OR_SKIP(mounted, "site", "8m");
  put("site/page.html", "old page");
  put("site/new/page.html", "new page");
  put("site/d/both.txt", "standing");
  put("site/upd/d/both.txt", "incoming");
  put("site/upd/d/added.txt", "added");
  put("site/copy.txt", "old copy");
  put("src/copy.txt", "new copy");
  put("site/cd/x.txt", "old x");
  put("src/cd/x.txt", "new x");

  auto moved = move({at("site/new/page.html"), at("site/upd/d")}, at("site"), Conflicts::Replace);
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_TRUE(moved->failed.empty()) << moved->failed.front().problem.fmt();
  EXPECT_EQ(moved->done, (std::vector<Bytes>{at("site/new/page.html"), at("site/upd/d")}));
  auto copied = copy({at("src/copy.txt"), at("src/cd")}, at("site"), Conflicts::Replace);
  ASSERT_TRUE(copied) << copied.error().fmt();
  EXPECT_TRUE(copied->failed.empty()) << copied->failed.front().problem.fmt();
  EXPECT_EQ(copied->done, (std::vector<Bytes>{at("src/copy.txt"), at("src/cd")}));

  EXPECT_EQ(files_under(top_ / "site"),
            (std::map<std::string, std::string>{{(top_ / "site/page.html").string(), "new page"},
                                                {(top_ / "site/d/both.txt").string(), "incoming"},
                                                {(top_ / "site/d/added.txt").string(), "added"},
                                                {(top_ / "site/copy.txt").string(), "new copy"},
                                                {(top_ / "site/cd/x.txt").string(), "new x"}}));
  EXPECT_EQ(trashed_files(), (std::multimap<std::string, std::string>{
                                 {(top_ / "site/page.html").string(), "old page"},
                                 {(top_ / "site/d/both.txt").string(), "standing"},
                                 {(top_ / "site/copy.txt").string(), "old copy"},
                                 {(top_ / "site/cd/x.txt").string(), "old x"}}));
  ASSERT_TRUE(moved->trashed && copied->trashed);
  EXPECT_EQ(manifest_of(*moved->trashed)->items,
            (std::vector<TrashedItem>{replaced_item(top_ / "site/page.html", 8),
                                      replaced_item(top_ / "site/d/both.txt", 8)}));
  EXPECT_EQ(manifest_of(*copied->trashed)->items,
            (std::vector<TrashedItem>{replaced_item(top_ / "site/copy.txt", 8),
                                      replaced_item(top_ / "site/cd/x.txt", 5)}));
  EXPECT_TRUE(leftovers(top_).empty());
}

// A full disk fails that copy, and a move across file systems, with NoSpace
// naming what was being written; it says whether the server's trash lies on
// another disk, where emptying it frees no room, or on this one.
TEST_F(Placing, AFullDiskFailsThatCopyWithNoSpaceAndLeavesNoPartialCopy) {
  for (const bool trash_there : {false, true}) {
    SCOPED_TRACE(trash_there ? "the trash on the full disk" : "the trash elsewhere");
    const std::string full = trash_there ? "full-with-trash" : "full";
    TESSALY_TMPFS_OR_SKIP(mounted, full, "64k");
    fs::create_directories(trash_dir());
    own(trash_dir());
    // The trash folder of the home, bound to a folder of the full disk.
    std::unique_ptr<testing::BindMount> bound;
    if (trash_there) {
      folder(full + "/trash");
      bound = std::make_unique<testing::BindMount>(top_ / full / "trash", trash_dir());
      ASSERT_TRUE(bound->mounted()) << bound->why();
    }
    const std::string big(512 * 1024, 'b');
    put("big.bin", big);
    put("small.txt", "fits");
    const Problem no_room = Problem::NoSpace{at(full + "/big.bin"), !trash_there};
    auto copied = copy({at("big.bin"), at("small.txt")}, at(full));
    ASSERT_TRUE(copied) << copied.error().fmt();
    EXPECT_EQ(copied->done, std::vector<Bytes>{at("small.txt")});
    ASSERT_EQ(copied->failed.size(), 1u);
    EXPECT_EQ(copied->failed[0].path, at("big.bin"));
    EXPECT_EQ(copied->failed[0].problem, no_room) << copied->failed[0].problem.fmt();
    EXPECT_EQ(problem_fills_space(copied->failed[0].problem), trash_there);
    EXPECT_FALSE(fs::exists(top_ / full / "big.bin"));
    EXPECT_EQ(TempDir::read(top_ / full / "small.txt"), "fits");
    EXPECT_TRUE(leftovers(top_).empty());

    // Into a link to the full disk: the disk is the link's target's.
    link(top_ / full, full + "-link");
    auto linked = copy({at("big.bin")}, at(full + "-link"));
    ASSERT_TRUE(linked) << linked.error().fmt();
    ASSERT_EQ(linked->failed.size(), 1u);
    EXPECT_EQ(linked->failed[0].problem, (Problem::NoSpace{at(full + "-link/big.bin"), !trash_there}))
        << linked->failed[0].problem.fmt();

    // mv across file systems meets the same full disk.
    auto moved = move({at("big.bin")}, at(full));
    ASSERT_TRUE(moved) << moved.error().fmt();
    ASSERT_EQ(moved->failed.size(), 1u);
    EXPECT_EQ(moved->failed[0].path, at("big.bin"));
    EXPECT_EQ(moved->failed[0].problem, no_room) << moved->failed[0].problem.fmt();
    EXPECT_EQ(moved->changes.relist, (std::vector<Bytes>{top_.string(), at(full)}));
    EXPECT_EQ(TempDir::read(top_ / "big.bin"), big);
  }
}

// Programs of the test's own stand in for the server's.
class PlacingWithTools : public Placing {
 protected:
  static int lines_with(const fs::path& file, const std::string& word) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return 0;
    const std::string text = TempDir::read(file);
    int count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
      ++count;
    return count;
  }
  // Waits for `seen`, polling, for at most `limit`.
  static bool wait_until(const std::function<bool()>& seen, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (seen()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return seen();
  }
};

// Something appears at the destination after it was looked at and before
// mv runs: mv moves neither into it nor over it.
TEST_F(PlacingWithTools, TheMvOfAMoveNeverGoesIntoOrOverWhatAppearedAtItsDestination) {
  TESSALY_TMPFS_OR_SKIP(mounted, "mnt", "8m");
  tool("mv", testing::MV_MEETING_SOMETHING);
  put("mnt/file.txt", "moving");
  put("mnt/item", "moving too");
  put("mnt/d/inner.txt", "inner");
  folder("to");
  auto moved = move({at("mnt/file.txt"), at("mnt/item"), at("mnt/d")}, at("to"));
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_TRUE(moved->done.empty());
  ASSERT_EQ(moved->failed.size(), 3u);
  EXPECT_EQ(moved->failed[0].problem, Problem::Exists{at("to/file.txt")});
  EXPECT_EQ(moved->failed[1].problem, Problem::Exists{at("to/item")});
  EXPECT_EQ(moved->failed[2].problem, Problem::Exists{at("to/d")});
  EXPECT_EQ(TempDir::read(top_ / "to/file.txt"), "standing\n");
  EXPECT_TRUE(fs::is_empty(top_ / "to/item"));
  EXPECT_TRUE(fs::is_empty(top_ / "to/d"));
  EXPECT_EQ(TempDir::read(top_ / "mnt/file.txt"), "moving");
  EXPECT_EQ(TempDir::read(top_ / "mnt/item"), "moving too");
  EXPECT_EQ(TempDir::read(top_ / "mnt/d/inner.txt"), "inner");
  EXPECT_EQ(leftovers(top_), std::vector<std::string>{});
}

// Cancelled while the second of three copies runs: the first is in place,
// the second failed and leaves nothing, the third never starts.
TEST_F(PlacingWithTools, ACancelWhileTheSecondCopyRunsClearsItAndSkipsTheThird) {
  tool("cp",
       "#!/bin/sh\n"
       "echo start >> \"$HOME/cp.log\"\n"
       "sleep 2\n"
       "/bin/cp \"$@\"; status=$?\n"
       "echo end >> \"$HOME/cp.log\"\n"
       "exit $status\n");
  const fs::path log = home_ / "cp.log";
  fs::remove(log);
  for (const char* name : {"1", "2", "3"}) put(std::string("from/") + name, name);
  folder("to");
  auto cancel = Cancellation::make();
  std::atomic<bool> cancelled{false};
  std::thread watcher([&] {
    // The second copy has started, the first's status is on its way.
    if (wait_until([&] { return lines_with(log, "start") >= 2; }, 20s)) {
      std::this_thread::sleep_for(300ms);
      cancel->cancel();
      cancelled = true;
    }
  });
  auto copied =
      copy({at("from/1"), at("from/2"), at("from/3")}, at("to"), Conflicts::Ask, 0, cancel);
  watcher.join();
  ASSERT_TRUE(cancelled) << "the second copy never started";
  ASSERT_TRUE(copied) << copied.error().fmt();
  EXPECT_TRUE(copied->stopped);
  EXPECT_EQ(copied->done, std::vector<Bytes>{at("from/1")});
  ASSERT_EQ(copied->failed.size(), 1u);
  EXPECT_EQ(copied->failed[0].path, at("from/2"));
  EXPECT_EQ(copied->failed[0].problem, Problem::Cancelled{});
  EXPECT_EQ(copied->skipped, std::vector<Bytes>{at("from/3")});
  EXPECT_EQ(TempDir::read(top_ / "to/1"), "1");

  // The cancelled copy goes on on the server until its cp ends, and then
  // finds nowhere to put itself.
  EXPECT_TRUE(wait_until([&] { return lines_with(log, "end") >= 2; }, 20s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(lines_with(log, "start"), 2);
  EXPECT_FALSE(fs::exists(top_ / "to/2"));
  EXPECT_FALSE(fs::exists(top_ / "to/3"));
  EXPECT_TRUE(leftovers(top_).empty());
}

// An account held to SFTP runs no command: copies cannot be made, and a
// move across file systems fails with the rename's refusal.
class PlacingSftpOnly : public testing::SftpOnly<Placing> {};

TEST_F(PlacingSftpOnly, CopiesFailWithNoCommandAndMovesAcrossFileSystemsWithTheRefusal) {
  put("a.txt", "a");
  folder("to");
  auto copied = copy({at("a.txt")}, at("to"));
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), Problem::NoCommand{});

  TESSALY_TMPFS_OR_SKIP(mounted, "mnt", "8m");
  put("mnt/b.txt", "b");
  auto moved = move({at("mnt/b.txt"), at("a.txt")}, at("to"));
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_EQ(moved->done, std::vector<Bytes>{at("a.txt")});
  ASSERT_EQ(moved->failed.size(), 1u);
  EXPECT_TRUE(moved->failed[0].problem.is<Problem::Refused>()) << moved->failed[0].problem.fmt();
  EXPECT_EQ(TempDir::read(top_ / "mnt/b.txt"), "b");
}

// Where no command runs, nothing carries the file a move would replace on
// another file system into the trash: the move fails with NotTrashed naming
// that file, both stay as they were, and the window can offer to delete it
// for good, as it does for a deletion.
TEST_F(PlacingSftpOnly, AReplacedFileThatCannotReachTheTrashStopsTheMove) {
  TESSALY_TMPFS_OR_SKIP(mounted, "site", "8m");
  put("site/page.html", "old page");
  put("site/new/page.html", "new page");
  auto moved = move({at("site/new/page.html")}, at("site"), Conflicts::Replace);
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_TRUE(moved->done.empty());
  ASSERT_EQ(moved->failed.size(), 1u);
  EXPECT_EQ(moved->failed[0].path, at("site/new/page.html"));
  const auto* refused = moved->failed[0].problem.as<Problem::NotTrashed>();
  ASSERT_TRUE(refused) << moved->failed[0].problem.fmt();
  EXPECT_EQ(refused->path, at("site/page.html"));
  EXPECT_EQ(TempDir::read(top_ / "site/page.html"), "old page");
  EXPECT_EQ(TempDir::read(top_ / "site/new/page.html"), "new page");
  EXPECT_TRUE(trashed_files().empty());
}

}  // namespace
}  // namespace tessaly
