// The server trash through a live session against a real sshd: deleting
// and emptying into it, refusals, putting back with names already there,
// forgetting and emptying the trash, the purge, and the ends of lots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "domains/marker.h"
#include "support/scripted_asker.h"
#include "support/trash_bed.h"
#include "trash/limits.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::lot_named;
using testing::refs_of;
using testing::TempDir;
namespace fs = std::filesystem;

// Adds to the bed what the purge tests need: lots written straight into the trash folder with a
// chosen date and weight, a plain look at which lots remain, and a purge run at a chosen time.
// These go around the session, so a test can set up a trash that no gesture of its own made.
class TrashServer : public testing::TrashBed {
 protected:
  // A lot written on the server directly, as an older session left it.
  void write_lot(const std::string& name, std::uint64_t bytes) {
    // The lot's name is part of the original path, so two lots written in one test do not claim
    // the same place in the tree.
    const fs::path file = top_ / ("from " + name);
    write(in_lot(name, file), "kept");
    trash::Manifest manifest;
    manifest.gesture = TrashGesture::Delete;
    // The weight is only what the manifest says. The file itself holds the four bytes of "kept",
    // so a lot can count as 300'000'000 bytes without taking that room.
    manifest.bytes = bytes;
    manifest.items = {{file.string(), false, 4, TrashedHow::Deleted}};
    write(manifest_path(name), trash::manifest_text(manifest));
  }
  // Counts a folder as a lot when its name reads as a lot's date, which leaves out .htaccess and
  // the manifests. A directory is iterated in no set order, so the names are sorted; as they start
  // with the date, the oldest comes first.
  std::vector<std::string> lot_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A trash folder that does not exist gives no names; without this check the directory iterator
    // would throw.
    if (!fs::exists(trash_dir(), ec)) return names;
    for (const auto& e : fs::directory_iterator(trash_dir()))
      if (e.is_directory() && trash::lot_date(e.path().filename().string()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs one purge with its clock held at the given second. The true it returns says that the
  // purge ran to its end, not that anything was deleted, so callers look at the folder afterwards.
  Result<bool> purge_at(std::int64_t now) {
    return run<bool>([&]() -> asio::awaitable<Result<bool>> {
      session::PurgeTimings timings;
      timings.wait = 0ms;
      timings.looks = 1;
      // The time is captured by value, so the clock holds its own copy once the timings are moved
      // into the purge.
      timings.now = [now] { return now; };
      co_await session::purge_trash(shared(), std::move(timings));
      co_return true;
    });
  }
};

// For comparisons where the order of the paths is no part of the promise. It takes a copy, so the
// report's own list keeps its order. Tests that compare a list directly do mean its order.
std::vector<Bytes> sorted(std::vector<Bytes> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Follows one lot through its whole life: made by a deletion, announced to the windows, put back,
// and ended once it is empty.
TEST_F(TrashServer, DeletedItemsGoIntoOneLotAndComeBackWhereTheyWere) {
  put("www/a.txt", "twelve bytes");
  put("www/b.txt", "fiveb");
  put("www/sub/c.txt", "c");
  const auto before = files_under(top_);
  const Bytes a = at("www/a.txt"), b = at("www/b.txt"), sub = at("www/sub");
  auto report = delete_items({a, sub, b});
  ASSERT_TRUE(report) << report.error().fmt();
  // The report keeps the order in which the paths were given, with the folder between the two
  // files.
  EXPECT_EQ(report->done, (std::vector<Bytes>{a, sub, b}));
  EXPECT_TRUE(report->failed.empty());
  EXPECT_EQ(report->changes.removed, report->done);
  // The trash folder is reported as created, but not the lot inside it, whose name comes in the
  // report's trashed field.
  EXPECT_EQ(report->changes.created, std::vector<Bytes>{trash_dir().string()});
  ASSERT_TRUE(report->trashed);
  const std::string lot = *report->trashed;

  // The trash folder is the account's alone, and no web server serves it.
  EXPECT_EQ(mode_of(trash_dir()), 0700u);
  EXPECT_EQ(TempDir::read(trash_dir() / ".htaccess"), domains::HTACCESS_TEXT);
  EXPECT_EQ(mode_of(trash_dir() / ".htaccess"), 0644u);
  EXPECT_EQ(TempDir::read(in_lot(lot, top_ / "www/a.txt")), "twelve bytes");
  EXPECT_EQ(TempDir::read(in_lot(lot, top_ / "www/sub/c.txt")), "c");
  EXPECT_TRUE(files_under(top_).empty());
  auto manifest = manifest_of(lot);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(mode_of(manifest_path(lot)), 0600u);
  EXPECT_EQ(manifest->gesture, TrashGesture::Delete);
  EXPECT_EQ(manifest->subject, Bytes());
  // A file is listed with its size, 12 for "twelve bytes" and 5 for "fiveb"; a folder has none of
  // its own.
  EXPECT_EQ(manifest->items,
            (std::vector<TrashedItem>{{a, false, 12, TrashedHow::Deleted},
                                      {sub, true, std::nullopt, TrashedHow::Deleted},
                                      {b, false, 5, TrashedHow::Deleted}}));
  EXPECT_EQ(manifest->bytes, 18u);  // what the lot's files weigh

  // Every window hears of the lot, and the session keeps what it heard.
  auto heard = observer_->wait_for_trash(
      [&](const TrashContents& trash) { return lot_named(trash, lot) != nullptr; }, 10s);
  ASSERT_TRUE(heard);
  EXPECT_EQ(session::kept_trash(*shared()), heard);
  EXPECT_EQ(heard->bytes, 18u);
  EXPECT_EQ(heard->cap, TRASH_CAP);

  // Back where they were, the folder on the way made again with the
  // server's own rights; the emptied lot ends.
  fs::remove_all(top_ / "www");
  auto back = restore(refs_of(*lot_named(*heard, lot)), Conflicts::Ask);
  ASSERT_TRUE(back) << back.error().fmt();
  EXPECT_EQ(back->done, (std::vector<Bytes>{a, sub, b}));
  EXPECT_EQ(back->changes.created, back->done);
  EXPECT_EQ(back->changes.relist, std::vector<Bytes>{trash_dir().string()});
  EXPECT_EQ(back->trashed, std::nullopt);
  EXPECT_EQ(files_under(top_), before);
  // The trash folder has mode 0700. A parent made again while putting back must not take over that
  // private mode, or a web server could no longer read the site.
  EXPECT_NE(mode_of(top_ / "www"), 0700u);
  EXPECT_FALSE(fs::exists(trash_dir() / lot));
  EXPECT_FALSE(fs::exists(manifest_path(lot)));
  EXPECT_TRUE(fs::exists(trash_dir() / ".htaccess"));
}

// An ended lot that still holds what its manifest never listed (left there
// by hand, or by a gesture cut short) is no longer removed whole: it stays,
// read from its folder, so that nothing goes unseen.
TEST_F(TrashServer, AnEndedLotGoesOnlyWhenNothingButItsEmptiedFoldersRemains) {
  // Runs the four combinations, since putting back and forgetting must end a lot by the same rule.
  for (bool by_forgetting : {false, true}) {
    for (bool stray : {false, true}) {
      SCOPED_TRACE(std::string(by_forgetting ? "forgotten" : "put back") +
                   (stray ? ", with a stray file" : ""));
      put("f.txt", "content");
      auto report = delete_items({at("f.txt")});
      // The error is read only when the report holds one; a deletion that succeeded without making
      // a lot prints "no lot" instead.
      ASSERT_TRUE(report && report->trashed) << (report ? "no lot" : report.error().fmt());
      const std::string lot = *report->trashed;
      // Written into the lot's folder directly, so the manifest knows nothing of it.
      if (stray) write(trash_dir() / lot / "left by hand.txt", "stray");
      const std::vector<TrashRef> refs = {{lot, at("f.txt")}};
      auto ended = by_forgetting ? forget(refs) : restore(refs, Conflicts::Ask);
      ASSERT_TRUE(ended) << ended.error().fmt();
      EXPECT_EQ(ended->done, std::vector<Bytes>{at("f.txt")});
      EXPECT_FALSE(fs::exists(manifest_path(lot)));
      EXPECT_EQ(fs::exists(trash_dir() / lot), stray);
      auto contents = load_trash();
      ASSERT_TRUE(contents) << contents.error().fmt();
      const TrashLot* listed = lot_named(*contents, lot);
      if (stray) {
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->gesture, TrashGesture::Unknown);
        // A lot's folder mirrors absolute paths, so a file at its top reads as one from "/". With
        // no manifest the gesture is Unknown, and the size, 5 for "stray", comes from the file
        // itself.
        EXPECT_EQ(listed->items,
                  (std::vector<TrashedItem>{{"/left by hand.txt", false, 5, TrashedHow::Deleted}}));
        EXPECT_EQ(files_under(trash_dir() / lot).size(), 1u);
      } else {
        EXPECT_EQ(listed, nullptr);
      }
      // Clears what a round may leave: the stray lot, and the file when it was put back. After
      // forgetting there is no f.txt, and removing a missing file is no error.
      fs::remove_all(trash_dir() / lot);
      fs::remove(top_ / "f.txt");
    }
  }
}

// A lot's manifest goes only once its folder has gone: a folder that could
// not be removed keeps the record of what it holds.
TEST_F(TrashServer, ALotFolderThatCannotGoKeepsItsManifest) {
  // A session purges its trash when it opens. That has to be over first, so that what goes below
  // goes by the purge called here.
  ASSERT_TRUE(opening_purge_done());
  put("a.txt", "a");
  put("b.txt", "b");
  auto first = delete_items({at("a.txt")});
  auto second = delete_items({at("b.txt")});
  ASSERT_TRUE(first && first->trashed && second && second->trashed);
  const std::string gone = *first->trashed, stays = *second->trashed;
  // Something of root's in the second lot, which the account cannot remove.
  fs::create_directories(trash_dir() / stays / "root's");
  // The file inside is what makes the folder stay. Removing an entry needs write permission on the
  // folder that holds it, so the account could remove an empty folder of root's from its own lot,
  // but it cannot take held.txt out of root's folder.
  TempDir::write(trash_dir() / stays / "root's" / "held.txt", "held");

  // Forty days in seconds after the date of the second lot. The first lot is no younger, so both
  // are too old at that time and just the rights tell them apart.
  const std::int64_t later = *trash::lot_date(stays) + 40 * 86'400;
  ASSERT_TRUE(purge_at(later));
  EXPECT_FALSE(fs::exists(trash_dir() / gone));
  EXPECT_FALSE(fs::exists(manifest_path(gone)));
  EXPECT_TRUE(fs::exists(trash_dir() / stays / "root's" / "held.txt"));
  ASSERT_TRUE(manifest_of(stays));
  auto contents = load_trash();
  ASSERT_TRUE(contents);
  ASSERT_TRUE(lot_named(*contents, stays));
  // The gesture still reads as Delete because the manifest survived; a lot without one would show
  // as Unknown.
  EXPECT_EQ(lot_named(*contents, stays)->gesture, TrashGesture::Delete);

  // Emptying the trash leaves it the same way.
  auto emptied = gesture([&] { return session::empty_trash(shared(), nullptr); });
  ASSERT_TRUE(emptied) << emptied.error().fmt();
  // The folder counts as failed and its manifest as skipped, since the manifest was left on
  // purpose and no removal of it went wrong. The first lot has already been purged and adds
  // nothing here.
  ASSERT_EQ(emptied->failed.size(), 1u);
  EXPECT_EQ(emptied->failed[0].path, (trash_dir() / stays).string());
  EXPECT_EQ(emptied->skipped, std::vector<Bytes>{manifest_path(stays).string()});
  EXPECT_TRUE(manifest_of(stays));
  EXPECT_TRUE(fs::exists(trash_dir() / ".htaccess"));
}

// A path given together with a folder that holds it goes with that folder:
// moved or removed first on its own, it would be missing when the folder
// went, and the folder would come back without it.
TEST_F(TrashServer, AnItemGivenWithTheFolderThatHoldsItGoesWithIt) {
  for (bool into_trash : {true, false}) {
    SCOPED_TRACE(into_trash ? "into the trash" : "for good");
    put("d/x.txt", "x");
    put("d/e/y.txt", "y");
    const auto before = files_under(top_);
    // One inner path comes before the folder and one after it, so the grouping cannot depend on
    // the order given.
    const std::vector<Bytes> paths = {at("d/x.txt"), at("d"), at("d/e/y.txt")};
    auto report = into_trash ? delete_items(paths) : delete_now(paths);
    ASSERT_TRUE(report) << report.error().fmt();
    EXPECT_TRUE(report->failed.empty());
    // Each path asked for counts as done, although one move or removal of the folder did the work.
    // The changes name the folder alone.
    EXPECT_EQ(sorted(report->done), sorted(paths));
    EXPECT_EQ(report->changes.removed, std::vector<Bytes>{at("d")});
    EXPECT_FALSE(fs::exists(top_ / "d"));
    // What was deleted for good has no lot, so the rest concerns the trash alone.
    if (!into_trash) continue;
    ASSERT_TRUE(report->trashed);
    const std::string lot = *report->trashed;
    auto manifest = manifest_of(lot);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->items,
              (std::vector<TrashedItem>{{at("d"), true, std::nullopt, TrashedHow::Deleted}}));
    // Put back with something inside it named as well.
    auto back = restore({{lot, at("d/e/y.txt")}, {lot, at("d")}}, Conflicts::Ask);
    ASSERT_TRUE(back) << back.error().fmt();
    EXPECT_TRUE(back->failed.empty());
    // Here the order differs from the request: the folder comes first, then the file that went
    // back with it.
    EXPECT_EQ(back->done, (std::vector<Bytes>{at("d"), at("d/e/y.txt")}));
    EXPECT_EQ(files_under(top_), before);
    EXPECT_FALSE(fs::exists(trash_dir() / lot));
  }
}

// A refusal here belongs to one path and does not stop the gesture, so the last path still goes
// after five refusals.
TEST_F(TrashServer, EachPathIsRefusedForItsOwnReasonAndTheOthersGo) {
  put("site/.vellonDomain/config.xml", "<x/>");
  put("x/keep", "k");
  put("go.txt", "g");
  const Bytes home = home_.string();
  auto report = delete_items(
      {home, "/", at("site/.vellonDomain/config.xml"), at("x/.."), at("missing"), at("go.txt")});
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_EQ(report->done, std::vector<Bytes>{at("go.txt")});
  std::vector<Problem> problems;
  for (const auto& failed : report->failed) problems.push_back(failed.problem);
  // The problems come in the order of the paths given. The root is refused because the home lies
  // within it, and the file inside the marker folder is refused in the name of its site. The path
  // "x/.." is refused as written; followed, it would mean the whole test tree.
  EXPECT_EQ(problems,
            (std::vector<Problem>{
                Problem::HoldsHome{home}, Problem::HoldsHome{"/"}, Problem::DomainMark{at("site")},
                Problem::Refused{at("x/.."), "a dot"}, Problem::Missing{at("missing")}}));
  EXPECT_TRUE(fs::exists(top_ / "site/.vellonDomain/config.xml"));
  EXPECT_TRUE(fs::exists(top_ / "x/keep"));
}

TEST_F(TrashServer, ATrashingRefusedInAReadOnlyFolderLeavesNoLotAndSaysWhy) {
  put("ro/a.txt", "stays");
  // Moving a file out needs write permission on its folder, not on the file, so 0555 on the folder
  // is enough to stop the deletion.
  fs::permissions(top_ / "ro", fs::perms(0555));
  // A failed ASSERT returns from the test at once. The destructor gives the folder its write
  // permission back on that way out as well.
  struct Writable {
    fs::path at;
    ~Writable() { fs::permissions(at, fs::perms(0755)); }
  } writable{top_ / "ro"};
  auto report = delete_items({at("ro/a.txt")});
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_TRUE(report->done.empty());
  EXPECT_FALSE(report->trashed);
  ASSERT_EQ(report->failed.size(), 1u);
  const auto* not_trashed = report->failed[0].problem.as<Problem::NotTrashed>();
  ASSERT_TRUE(not_trashed) << report->failed[0].problem.fmt();
  // The message names the folder rather than the file, as the folder's rights are what stood in
  // the way.
  EXPECT_EQ(not_trashed->message,
            "permission denied on the folder \u201c" + (top_ / "ro").string() + "\u201d");
  EXPECT_EQ(TempDir::read(top_ / "ro/a.txt"), "stays");
  // The trash holds no lot, only what keeps it private.
  std::vector<std::string> in_trash;
  for (const auto& entry : fs::directory_iterator(trash_dir()))
    in_trash.push_back(entry.path().filename());
  EXPECT_EQ(in_trash, std::vector<std::string>{".htaccess"});
}

TEST_F(TrashServer, EmptyingTakesAllButTheDomainMarkerIntoALotOfItsOwn) {
  put("site/.vellonDomain/config.xml", "<x/>");
  put("site/a.txt", "a");
  put("site/sub/b.txt", "b");
  fs::create_directories(top_ / "empty");
  own(top_ / "empty");
  auto report = gesture([&] { return session::empty_folder(shared(), at("site"), nullptr); });
  ASSERT_TRUE(report) << report.error().fmt();
  // The items of an emptied folder come from a listing, so their order is not relied on. The
  // subfolder counts as one item, without the file inside it.
  EXPECT_EQ(sorted(report->done), (std::vector<Bytes>{at("site/a.txt"), at("site/sub")}));
  ASSERT_TRUE(report->trashed);
  auto manifest = manifest_of(*report->trashed);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->gesture, TrashGesture::Empty);
  // The subject keeps which folder was emptied; for a plain deletion it is empty.
  EXPECT_EQ(manifest->subject, at("site"));
  EXPECT_EQ(files_under(top_ / "site").size(), 1u);
  EXPECT_TRUE(fs::exists(top_ / "site/.vellonDomain/config.xml"));

  // An empty folder makes no lot; the home and a marker are refused whole.
  auto nothing = gesture([&] { return session::empty_folder(shared(), at("empty"), nullptr); });
  ASSERT_TRUE(nothing) << nothing.error().fmt();
  EXPECT_EQ(*nothing, OperationReport{});
  // Here the gesture itself fails, unlike a deletion, which lists a refused path among its
  // failures: with a single folder to empty, nothing else could go on.
  auto home = gesture([&] { return session::empty_folder(shared(), home_.string(), nullptr); });
  EXPECT_EQ(home.error(), Problem::HoldsHome{home_.string()});
  auto marker =
      gesture([&] { return session::empty_folder(shared(), at("site/.vellonDomain"), nullptr); });
  EXPECT_EQ(marker.error(), Problem::DomainMark{at("site")});
}

TEST_F(TrashServer, WhatWeighsMoreThanTheTrashKeepsIsAskedAboutFirst) {
  ASSERT_TRUE(opening_purge_done());
  put("big.iso", "");
  // The size of a sparse file is its length, not the blocks it uses, so this one weighs
  // 600'000'000 bytes.
  fs::resize_file(top_ / "big.iso", 600'000'000);  // sparse: it takes no room
  auto refused = delete_items({at("big.iso")});
  // The gesture stops before anything moves, and the problem carries the weight so that the user
  // can be asked. The same paths then go through delete_items_large, which moves them into a lot
  // despite their weight.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Problem::LargeForTrash{600'000'000});
  EXPECT_TRUE(fs::exists(top_ / "big.iso"));
  const std::vector<Bytes> big = {at("big.iso")};
  auto large = gesture([&] { return session::delete_items_large(shared(), big, nullptr); });
  ASSERT_TRUE(large) << large.error().fmt();
  ASSERT_TRUE(large->trashed);
  EXPECT_EQ(fs::file_size(in_lot(*large->trashed, top_ / "big.iso")), 600'000'000u);
}

TEST_F(TrashServer, ANameAlreadyThereIsSettledByTheGesturesRule) {
  const struct {
    Conflicts rule;
    const char* name;
  } cases[] = {{Conflicts::Replace, "replace"},
               {Conflicts::KeepBoth, "keep both"},
               {Conflicts::Skip, "skip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts without a trash, so a lot found later was made in the same round.
    fs::remove_all(trash_dir());
    put("page.html", "old");
    auto deleted = delete_items({at("page.html")});
    ASSERT_TRUE(deleted && deleted->trashed);
    const std::string lot = *deleted->trashed;
    put("page.html", "new");
    auto back = restore({{lot, at("page.html")}}, c.rule);
    ASSERT_TRUE(back) << back.error().fmt();
    switch (c.rule) {
      // Replacing loses nothing: the file in the way goes into a new lot of its own, marked
      // Replaced with its 3 bytes, "new". The lot that held the old page is then empty and ends.
      case Conflicts::Replace: {
        EXPECT_EQ(back->done, std::vector<Bytes>{at("page.html")});
        EXPECT_EQ(back->changes.modified, back->done);
        EXPECT_EQ(TempDir::read(top_ / "page.html"), "old");
        ASSERT_TRUE(back->trashed);
        auto replaced = manifest_of(*back->trashed);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->gesture, TrashGesture::Restore);
        EXPECT_EQ(replaced->items,
                  (std::vector<TrashedItem>{{at("page.html"), false, 3, TrashedHow::Replaced}}));
        EXPECT_EQ(TempDir::read(in_lot(*back->trashed, top_ / "page.html")), "new");
        EXPECT_FALSE(fs::exists(trash_dir() / lot));
        break;
      }
      // The number goes before the extension, and the file already there is not touched, so there
      // is nothing to trash and no new lot.
      case Conflicts::KeepBoth:
        EXPECT_EQ(back->done, std::vector<Bytes>{at("page (2).html")});
        EXPECT_EQ(back->changes.created, back->done);
        EXPECT_EQ(back->trashed, std::nullopt);
        EXPECT_EQ(TempDir::read(top_ / "page.html"), "new");
        EXPECT_EQ(TempDir::read(top_ / "page (2).html"), "old");
        break;
      // A skipped item stays in its lot and in the manifest, so it can still be put back later.
      default:
        EXPECT_EQ(back->skipped, std::vector<Bytes>{at("page.html")});
        EXPECT_EQ(TempDir::read(top_ / "page.html"), "new");
        ASSERT_TRUE(manifest_of(lot));
        EXPECT_EQ(manifest_of(lot)->items.size(), 1u);
    }
    // Removes the pages this round left behind, among them the numbered one, which would otherwise
    // take the name the next round may need. The folder made anew has to be given to the account
    // again.
    fs::remove_all(top_);
    fs::create_directories(top_);
    own(top_);
  }
}

// Kept beside the one of its name, an item whose name is no UTF-8 is
// numbered on its own bytes.
TEST_F(TrashServer, AnItemPutBackBesideOneOfItsNameKeepsTheBytesOfItsName) {
  // The byte E9 stands for an accented e in Latin-1, but followed by a dot it is no valid UTF-8
  // sequence.
  const std::string name = "caf\xE9.html";
  put(name, "old");
  auto deleted = delete_items({at(name)});
  ASSERT_TRUE(deleted && deleted->trashed);
  put(name, "new");
  auto back = restore({{*deleted->trashed, at(name)}}, Conflicts::KeepBoth);
  ASSERT_TRUE(back) << back.error().fmt();
  EXPECT_EQ(back->done, std::vector<Bytes>{at("caf\xE9 (2).html")});
  EXPECT_EQ(TempDir::read(top_ / "caf\xE9 (2).html"), "old");
  EXPECT_EQ(TempDir::read(top_ / name), "new");
  // C3 A9 is the same letter in UTF-8. A file of this name would mean that the name was converted
  // on its way instead of being kept byte for byte.
  EXPECT_FALSE(fs::exists(top_ / "caf\xC3\xA9 (2).html"));
}

TEST_F(TrashServer, AFolderPutBackOverAFolderIsMergedIntoIt) {
  put("d/only in the trash.txt", "t");
  put("d/both.txt", "trash");
  put("d/sub/deep.txt", "deep");
  put("d/.vellonDomain/config.xml", "trash marker");
  put("f", "a file");
  auto deleted = delete_items({at("d"), at("f")});
  ASSERT_TRUE(deleted && deleted->trashed);
  const std::string lot = *deleted->trashed;
  // From here on the live tree is built again beside the trashed one: a file in both, files on one
  // side only, a marker in both, and a folder where the trash has a file.
  put("d/both.txt", "live");
  put("d/live.txt", "l");
  put("d/sub/other.txt", "o");
  put("d/.vellonDomain/config.xml", "live marker");
  fs::create_directories(top_ / "f");  // a folder where the file was
  own(top_ / "f");

  auto back = restore({{lot, at("d")}, {lot, at("f")}}, Conflicts::Replace);
  ASSERT_TRUE(back) << back.error().fmt();
  // The rule Replace lets a file take the place of a file, but not of a folder, so f fails as
  // already there while d is still merged.
  EXPECT_EQ(back->done, std::vector<Bytes>{at("d")});
  ASSERT_EQ(back->failed.size(), 1u);
  EXPECT_EQ(back->failed[0].problem, Problem::Exists{at("f")});
  // A merge changes the inside of a folder that was already there, so a window showing it has to
  // list it again.
  EXPECT_NE(std::find(back->changes.relist.begin(), back->changes.relist.end(), at("d")),
            back->changes.relist.end());
  const std::string d = (top_ / "d").string();
  // Both sides' files end up together. For both.txt the trash's content wins by the rule Replace,
  // but the live domain marker stays as it was, whatever the rule.
  EXPECT_EQ(files_under(top_ / "d"),
            (std::map<std::string, std::string>{{d + "/.vellonDomain/config.xml", "live marker"},
                                                {d + "/both.txt", "trash"},
                                                {d + "/live.txt", "l"},
                                                {d + "/only in the trash.txt", "t"},
                                                {d + "/sub/deep.txt", "deep"},
                                                {d + "/sub/other.txt", "o"}}));
  ASSERT_TRUE(back->trashed);
  EXPECT_EQ(TempDir::read(in_lot(*back->trashed, top_ / "d/both.txt")), "live");
  // The trash's marker stayed in its folder, and the file still in the
  // trash keeps its lot.
  EXPECT_EQ(TempDir::read(in_lot(lot, top_ / "d/.vellonDomain/config.xml")), "trash marker");
  // The merged folder is off the list, and f remains with its 6 bytes, the length of "a file".
  ASSERT_TRUE(manifest_of(lot));
  EXPECT_EQ(manifest_of(lot)->items,
            (std::vector<TrashedItem>{{at("f"), false, 6, TrashedHow::Deleted}}));
}

TEST_F(TrashServer, PuttingBackIntoAFolderAndUndoingAWholeLot) {
  put("www/a.txt", "a");
  auto deleted = delete_items({at("www/a.txt")});
  ASSERT_TRUE(deleted && deleted->trashed);
  const std::vector<TrashRef> refs = {{*deleted->trashed, at("www/a.txt")}};
  // The target folder does not exist yet and is made on the way. The item lands there under its
  // last name, not under its old path: www/a.txt becomes old/a.txt.
  auto into = gesture([&] {
    return session::restore_into(shared(), session_->window(), refs, at("old"), Conflicts::Ask,
                                 nullptr);
  });
  ASSERT_TRUE(into) << into.error().fmt();
  EXPECT_EQ(into->done, std::vector<Bytes>{at("old/a.txt")});
  EXPECT_EQ(TempDir::read(top_ / "old/a.txt"), "a");
  const Bytes in_trash = (trash_dir() / "x").string();
  auto refused = gesture([&] {
    return session::restore_into(shared(), session_->window(), refs, in_trash, Conflicts::Ask,
                                 nullptr);
  });
  // The item these refs name has already been put back, yet the problem is about the target and
  // not about a missing item.
  EXPECT_EQ(refused.error(), Problem::IntoItself{in_trash});
  EXPECT_FALSE(session::restores_into(*shared(), trash_dir().string()));
  EXPECT_TRUE(session::restores_into(*shared(), home_.string()));

  // Undoing a deletion of three, answered once for all.
  for (const char* name : {"1", "2", "3"}) put(name, std::string("old ") + name);
  auto three = delete_items({at("1"), at("2"), at("3")});
  ASSERT_TRUE(three && three->trashed);
  for (const char* name : {"1", "2", "3"}) put(name, std::string("new ") + name);
  // Answers each question with Replace, and the true makes that answer hold for the conflicts that
  // follow, so one question settles three files.
  std::shared_ptr<testing::ScriptedAsker> asker =
      std::make_shared<testing::ScriptedAsker>([](const asker::Question&, std::size_t) {
        return asker::Answer{asker::Answer::Conflict{ConflictChoice::Replace, true}};
      });
  // The questions of a gesture go to the window it was started from, so the scripted answers need
  // a window of their own.
  auto window = open_window(id_, observer_, asker);
  ASSERT_TRUE(window);
  auto undone = gesture([&] {
    return session::restore_lot(shared(), (*window)->window(), *three->trashed, nullptr);
  });
  ASSERT_TRUE(undone) << undone.error().fmt();
  EXPECT_EQ(undone->done, (std::vector<Bytes>{at("1"), at("2"), at("3")}));
  ASSERT_EQ(asker->questions().size(), 1u);
  const auto* asked = std::get_if<asker::Question::Conflict>(&asker->questions()[0].value);
  ASSERT_TRUE(asked);
  // Asked at the first of three files, the question says that two more remain.
  EXPECT_EQ(asked->question.remaining, 2u);
  EXPECT_EQ(asked->question.existing.name, "1");
  for (const char* name : {"1", "2", "3"})
    EXPECT_EQ(TempDir::read(top_ / name), std::string("old ") + name);
  // A name that is no lot's gives an empty report, not an error.
  auto not_a_lot =
      gesture([&] { return session::restore_lot(shared(), session_->window(), "../x", nullptr); });
  ASSERT_TRUE(not_a_lot);
  EXPECT_EQ(*not_a_lot, OperationReport{});
  (*window)->close();
}

TEST_F(TrashServer, ForgettingRewritesEachLotAndEmptyingTheTrashTakesAllButItsHtaccess) {
  put("a.txt", "a");
  put("b.txt", "twenty-two bytes long.");
  put("d/c.txt", "c");
  put("e.txt", "e");
  auto first = delete_items({at("a.txt"), at("b.txt"), at("d")});
  auto second = delete_items({at("e.txt")});
  ASSERT_TRUE(first && first->trashed && second && second->trashed);
  const std::string one = *first->trashed, two = *second->trashed;

  // The first lot keeps b.txt and the folder d, and its manifest is written again without a.txt.
  // As a folder has no size of its own, the lot's weight is then unknown.
  auto forgot = forget({{one, at("a.txt")}});
  ASSERT_TRUE(forgot) << forgot.error().fmt();
  EXPECT_EQ(forgot->done, std::vector<Bytes>{at("a.txt")});
  EXPECT_EQ(forgot->changes.relist, std::vector<Bytes>{trash_dir().string()});
  EXPECT_FALSE(fs::exists(in_lot(one, top_ / "a.txt")));
  ASSERT_TRUE(manifest_of(one));
  EXPECT_EQ(manifest_of(one)->items.size(), 2u);
  EXPECT_EQ(manifest_of(one)->bytes, std::nullopt);  // a folder remains

  // Refs from several lots can go in one gesture. The one that names no lot fails by itself, and
  // the others are still forgotten.
  forgot = forget({{one, at("d")}, {two, at("e.txt")}, {"not a lot", "/x"}});
  ASSERT_TRUE(forgot) << forgot.error().fmt();
  EXPECT_EQ(forgot->done, (std::vector<Bytes>{at("d"), at("e.txt")}));
  ASSERT_EQ(forgot->failed.size(), 1u);
  EXPECT_EQ(forgot->failed[0].problem, Problem::Missing{"/x"});
  EXPECT_EQ(manifest_of(one)->items,
            (std::vector<TrashedItem>{{at("b.txt"), false, 22, TrashedHow::Deleted}}));
  // With the folder gone just a file remains, so the weight can be told again: the 22 bytes of
  // b.txt.
  EXPECT_EQ(manifest_of(one)->bytes, 22u);
  EXPECT_FALSE(fs::exists(trash_dir() / two));
  EXPECT_FALSE(fs::exists(manifest_path(two)));

  write(trash_dir() / "notes.txt", "n");
  auto emptied = gesture([&] { return session::empty_trash(shared(), nullptr); });
  ASSERT_TRUE(emptied) << emptied.error().fmt();
  // A lot's folder and its manifest are removed and reported as two paths, and a loose file that
  // belongs to no lot goes with them.
  EXPECT_EQ(sorted(emptied->done),
            sorted({(trash_dir() / one).string(), manifest_path(one).string(),
                    (trash_dir() / "notes.txt").string()}));
  EXPECT_EQ(emptied->changes.relist.back(), trash_dir().string());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(trash_dir())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{".htaccess"});
  auto heard = session::kept_trash(*shared());
  ASSERT_TRUE(heard);
  EXPECT_TRUE(heard->lots.empty());

  // With no trash folder at all, emptying succeeds and reports nothing done.
  fs::remove_all(trash_dir());
  emptied = gesture([&] { return session::empty_trash(shared(), nullptr); });
  ASSERT_TRUE(emptied);
  EXPECT_EQ(*emptied, OperationReport{});
}

TEST_F(TrashServer, ThePurgeDeletesTheLotsTooOldOrTooManyAtItsNow) {
  ASSERT_TRUE(opening_purge_done());
  // Dates to come, which the session's own purge leaves alone.
  const std::int64_t base = trash::now_seconds() + 400 * 86'400;
  const std::int64_t days = std::int64_t{TRASH_DAYS} * 86'400;
  // Age counts only when it passes the limit. At base + days + 1 the first lot is one second over
  // it and goes, while the one dated base + 2 is a second under it; a lot exactly at the limit
  // stays. In the last case the lots are seconds old but weigh 550'000'000 together; dropping the
  // oldest leaves 250'000'000, which fits.
  const struct {
    const char* name;
    std::vector<std::pair<std::int64_t, std::uint64_t>> lots;  // oldest first
    std::int64_t now;
    std::size_t purged;  // the oldest so many
  } cases[] = {
      {"too old by a second", {{base, 1}, {base + 2, 1}}, base + days + 1, 1},
      {"not yet too old", {{base, 1}}, base + days, 0},
      {"too many",
       {{base, 300'000'000}, {base + 10, 150'000'000}, {base + 20, 100'000'000}},
       base + 30,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(trash_dir());
    std::vector<std::string> names;
    for (const auto& [date, bytes] : c.lots) {
      names.push_back(trash::lot_name(date, "test"));
      write_lot(names.back(), bytes);
    }
    // Forgets what was heard in earlier rounds, since the wait below takes the first trash it is
    // given.
    observer_->clear();
    ASSERT_TRUE(purge_at(c.now));
    // The names were added oldest first and lot_names sorts by date, so what should remain is the
    // list without its first c.purged names.
    EXPECT_EQ(lot_names(), std::vector<std::string>(names.begin() + c.purged, names.end()));
    for (std::size_t i = 0; i < c.purged; ++i) EXPECT_FALSE(fs::exists(manifest_path(names[i])));
    // The windows hear the trash as it is now.
    auto heard = observer_->wait_for_trash([](const TrashContents&) { return true; }, 10s);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->lots.size(), names.size() - c.purged);
  }
}

TEST_F(TrashServer, ANewServerSessionPurgesItsTrashAndTellsItsWindows) {
  // With its window closed, the next one to open starts a new session for the server. The two lots
  // are written in between, so that session finds them already there.
  session_->close();
  session_ = nullptr;
  write_lot("2001-01-01_00-00-00_aaaa", 10);
  // Dated a day ahead and weighing 10 bytes, this lot is neither too old nor too heavy.
  const std::string later = trash::lot_name(trash::now_seconds() + 86'400, "abcd");
  write_lot(later, 10);
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto window = open_window(id_, observer);
  ASSERT_TRUE(window) << window.error().fmt();
  auto heard = observer->wait_for_trash([](const TrashContents&) { return true; }, 20s);
  ASSERT_TRUE(heard);
  // The wait accepts any trash, so the first one the window hears of must already be without the
  // old lot.
  ASSERT_EQ(heard->lots.size(), 1u);
  EXPECT_EQ(heard->lots[0].name, later);
  EXPECT_EQ(lot_names(), std::vector<std::string>{later});
  EXPECT_FALSE(fs::exists(manifest_path("2001-01-01_00-00-00_aaaa")));
  (*window)->close();
}

}  // namespace
}  // namespace tessaly
