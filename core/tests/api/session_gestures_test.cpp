// A window's Session copying, moving, deleting, emptying and restoring on a
// real sshd, with names that a shell would read as code: every gesture
// through the session's own entry, the views following, the trash kept and
// told to the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "api/session.h"
#include "browse/browser.h"
#include "browse/folder_view.h"
#include "paths/paths.h"
#include "runtime/cancellation.h"
#include "session/shared.h"
#include "store/store.h"
#include "trash/trash_contents.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/shown_view.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;

// Names a careless command line would split, expand or run.
const std::string HOSTILE[] = {
    "it's \"quoted\" $(touch pwned) `touch pwned`;&|<>",
    "-rf",
    "line\nbreak",
    "back\\slash *?[ab]",
    "\xff\xfe not utf-8",
    " spaced  ",
};

// Each test gets a folder of its own on the server's disk, a saved connection and one open window.
// A test changes the disk directly through put, acts through session_, then checks three sides:
// the disk (files_under, lots), the views (names_in) and what the window was told (heard_with).
class SessionGestures : public testing::SessionSuite {
 protected:
  // The order matters: the core must be open before a connection can be saved, the connection
  // saved before its id can open a window, and the window open before its observer can hear of the
  // trash.
  void SetUp() override {
    SessionSuite::SetUp();
    // A skip in the base's SetUp returns from that function alone, so it has to be asked for again
    // here before the rest of the bed is used.
    if (IsSkipped()) return;
    ASSERT_TRUE(open_core());
    top_ = own_folder();
    give(top_);
    // The running test's name goes into the connection's name, so each test saves its connection
    // under a different one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Connection c = connection_for(*account_, std::string("Gestures ") + info->name(),
                                  server_->port());
    auto stored = save_trusted(c, *server_, server_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    id_ = stored->id;
    auto window = open_window(id_, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
    // The purge every new session starts reads the trash once; over, it
    // can no longer store an older reading over a gesture's.
    ASSERT_TRUE(observer_->wait_for_trash([](const TrashContents&) { return true; }, 20s));
  }

  // Root made them: the account is to own everything under the folder.
  void give(const fs::path& path) const {
    // lchown changes a link itself; chown would follow it and change whatever it points to.
    ASSERT_EQ(::lchown(path.c_str(), account_->uid, account_->gid), 0) << path;
    // is_directory follows links, so a link to a folder has to be ruled out separately, or the
    // walk below would hand over files outside the test's folder.
    if (!fs::is_directory(path) || fs::is_symlink(path)) return;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), account_->uid, account_->gid), 0);
    }
  }
  // A file written on the server's disk directly, in the test's folder.
  void put(const fs::path& rest, const std::string& content) const {
    // The parents may be new as well, for example "a" and "a/inner" for "a/inner/f", so the whole
    // of top_ is handed over afterwards and not just the file. The path must be relative: an
    // absolute one would replace top_ in the join.
    fs::create_directories((top_ / rest).parent_path());
    TempDir::write(top_ / rest, content);
    give(top_);
  }
  Bytes at(const fs::path& rest) const { return (top_ / rest).string(); }

  // Every regular file under the folder, by its path from the folder.
  static std::map<std::string, std::string> files_under(const fs::path& folder) {
    // Keys are relative so that trees in different places compare equal: "from/-rf.txt" and
    // "to/-rf.txt" both become "-rf.txt". A missing folder gives the same empty map as an empty
    // one, and folders without files leave no trace, so tests that care about the folder itself
    // check it separately.
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = TempDir::read(e);
    return files;
  }
  fs::path trash_dir() const { return account_->home / paths::TRASH_FOLDER; }
  // The lot folders of the trash now.
  std::vector<std::string> lots() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a trash folder that does not exist yet reads as no lots instead of
    // throwing.
    for (const auto& e : fs::directory_iterator(trash_dir(), ec))
      if (e.is_directory()) names.push_back(e.path().filename());
    // Directory order is unspecified; sorted, two readings taken before and after a gesture can be
    // compared directly.
    std::sort(names.begin(), names.end());
    return names;
  }

  browse::ViewRef shown(const Bytes& path) { return testing::shown(*session_, path); }
  static std::vector<Bytes> names_in(browse::FolderView& view) {
    // The changes are taken first, so that count and rows are both read after them.
    view.take_changes();
    std::vector<Bytes> names;
    for (auto& row : view.rows(0, view.count())) names.push_back(row.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  using Report = Result<OperationReport>;
  // For the session's calls that return their report. Those that take a completion go through call
  // instead, and the tests use both forms.
  template <class F>
  Report gesture(F body) {
    return run<OperationReport>(std::move(body));
  }
  // The trash the window heard last, once it holds the lot.
  std::optional<TrashContents> heard_with(const std::string& lot) {
    // Waits up to ten seconds, as the window may be told after the gesture has returned. The lot
    // is looked for among all lots, since the trash may hold others too.
    return observer_->wait_for_trash(
        [&](const TrashContents& trash) {
          return std::any_of(trash.lots.begin(), trash.lots.end(),
                             [&](const TrashLot& l) { return l.name == lot; });
        },
        10s);
  }
  void server_trash(bool on) {
    auto store = core_->store();
    auto saved = run<void>([&] {
      // The settings are read whole and one field is changed, so the others are saved back as they
      // were.
      Settings settings = store->settings();
      settings.server_trash = on;
      return store->save_settings(settings);
    });
    ASSERT_TRUE(saved) << saved.error().fmt();
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::string id_;
  fs::path top_;
};

// Keeps the order of HOSTILE, so paths[i] is the file named HOSTILE[i]; tests that pick single
// items by index rely on this.
std::vector<Bytes> hostile_in(const std::string& folder) {
  std::vector<Bytes> names;
  for (const auto& name : HOSTILE) names.push_back(folder + "/" + name);
  return names;
}

// Takes its argument by value, so the caller's list keeps its own order.
std::vector<Bytes> sorted(std::vector<Bytes> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(SessionGestures, CopiesAndMovesCarryHostileNamesAndTheViewsFollow) {
  std::vector<Bytes> paths;
  // Each name serves once as a folder and once as the start of a file name. The six names give
  // twelve paths to copy and twelve files in all, six of them an inner.txt one level down.
  for (const auto& name : HOSTILE) {
    put(fs::path("from") / name / "inner.txt", "in " + name);
    put(fs::path("from") / (name + ".txt"), name);
    paths.push_back(at("from") + "/" + name);
    paths.push_back(at("from") + "/" + name + ".txt");
  }
  fs::create_directories(top_ / "to");
  give(top_ / "to");
  const auto before = files_under(top_ / "from");
  // Opened while the folder is still empty, so the names seen later can only have come from the
  // view following the copy.
  auto into = shown(at("to"));
  ASSERT_TRUE(names_in(*into).empty());

  // Copied through the entry that completes on a core thread.
  auto copied = call<OperationReport>([&](auto done) {
    session_->copy_items(paths, at("to"), Conflicts::Skip, nullptr, std::move(done));
  });
  ASSERT_TRUE(copied) << copied.error().fmt();
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(copied->failed.empty()) << copied->failed.front().problem.fmt();
  EXPECT_EQ(copied->done, paths);
  EXPECT_EQ(files_under(top_ / "to"), before);
  EXPECT_EQ(files_under(top_ / "from"), before);
  // One of the names holds "touch pwned" in two forms of command substitution. A shell that ran it
  // from the account's home would leave this file there.
  EXPECT_FALSE(fs::exists(account_->home / "pwned"));
  std::vector<Bytes> names;
  for (const auto& name : HOSTILE) {
    names.push_back(name);
    names.push_back(name + ".txt");
  }
  EXPECT_EQ(names_in(*into), sorted(names)) << "the copies show without a listing";

  // Moved back over the originals: what is replaced goes to the trash.
  auto from = shown(at("from"));
  std::vector<Bytes> copies;
  for (const auto& name : names) copies.push_back(at("to") + "/" + name);
  // The copy left the originals in place, so each of the twelve names meets an existing one and
  // Replace applies to all of them.
  auto moved = gesture([&] { return session_->move_items(copies, at("from"), Conflicts::Replace,
                                                         nullptr); });
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_EQ(moved->done.size(), copies.size());
  EXPECT_TRUE(moved->failed.empty());
  ASSERT_TRUE(moved->trashed) << "the replaced originals went into a lot";
  EXPECT_TRUE(names_in(*into).empty());
  EXPECT_EQ(names_in(*from), sorted(names));
  // Copies and originals have the same contents, so this shows that nothing was lost but not that
  // anything was replaced. The emptied "to" and the lot show that.
  EXPECT_EQ(files_under(top_ / "from"), before);
  EXPECT_TRUE(heard_with(*moved->trashed));
  EXPECT_FALSE(fs::exists(account_->home / "pwned"));
}

TEST_F(SessionGestures, AMoveIntoItselfFailsAndIntoItsOwnFolderIsSkipped) {
  put("a/inner/f", "f");
  put("b.txt", "b");
  auto moved = gesture([&] {
    // One item cannot go, because "a" would land inside itself, and the other can. The failure
    // belongs to its item: the gesture as a whole succeeds and b.txt is still moved.
    return session_->move_items({at("a"), at("b.txt")}, at("a/inner"), Conflicts::Ask, nullptr);
  });
  ASSERT_TRUE(moved) << moved.error().fmt();
  ASSERT_EQ(moved->failed.size(), 1u);
  EXPECT_EQ(moved->failed[0].path, at("a"));
  EXPECT_TRUE(moved->failed[0].problem.is<Problem::IntoItself>())
      << moved->failed[0].problem.fmt();
  EXPECT_EQ(moved->done, std::vector<Bytes>{at("b.txt")});
  EXPECT_TRUE(fs::exists(top_ / "a/inner/b.txt"));

  // The file already is where it is to go, which counts as skipped, neither done nor failed.
  auto stayed = gesture([&] {
    return session_->move_items({at("a/inner/f")}, at("a/inner"), Conflicts::Ask, nullptr);
  });
  ASSERT_TRUE(stayed) << stayed.error().fmt();
  EXPECT_EQ(stayed->skipped, std::vector<Bytes>{at("a/inner/f")});
  EXPECT_EQ(TempDir::read(top_ / "a/inner/f"), "f");

  // A copy into the item's own folder keeps both under another name.
  auto twice = gesture([&] {
    return session_->copy_items({at("a/inner/f")}, at("a/inner"), Conflicts::KeepBoth, nullptr);
  });
  ASSERT_TRUE(twice) << twice.error().fmt();
  ASSERT_EQ(twice->done.size(), 1u);
  // Three files: the original f, its second copy, and the b.txt moved here at the start of the
  // test.
  EXPECT_EQ(files_under(top_ / "a/inner").size(), 3u);
}

TEST_F(SessionGestures, ACancelledGestureStopsAndIsNotJournaled) {
  put("a.txt", "a");
  put("b.txt", "b");
  fs::create_directories(top_ / "to");
  give(top_ / "to");
  auto cancel = Cancellation::make();
  // Cancelled before either gesture begins, and the same token serves both, so neither may change
  // anything.
  cancel->cancel();
  // Taken before the gestures, so the comparison at the end covers the copy and the move together.
  const std::string journal = core_->diagnostics();
  auto copied = gesture([&] {
    return session_->copy_items({at("a.txt"), at("b.txt")}, at("to"), Conflicts::Skip, cancel);
  });
  ASSERT_TRUE(copied) << copied.error().fmt();
  EXPECT_TRUE(copied->stopped);
  EXPECT_TRUE(copied->done.empty());
  // The copy under way when the stop came fails as cancelled; the rest is
  // left untried.
  std::vector<Bytes> not_copied = copied->skipped;
  for (const auto& item : copied->failed) {
    EXPECT_EQ(item.problem, Problem{Problem::Cancelled{}}) << item.display;
    not_copied.push_back(item.path);
  }
  // Failed and skipped together must name each item exactly once, so nothing is dropped from the
  // report or told twice.
  EXPECT_EQ(sorted(not_copied), (std::vector<Bytes>{at("a.txt"), at("b.txt")}));
  auto moved = gesture([&] {
    return session_->move_items({at("a.txt"), at("b.txt")}, at("to"), Conflicts::Skip, cancel);
  });
  ASSERT_TRUE(moved) << moved.error().fmt();
  EXPECT_TRUE(moved->stopped);
  // Unlike the copy above, the move must report both items as skipped, in the order given.
  EXPECT_EQ(moved->skipped, (std::vector<Bytes>{at("a.txt"), at("b.txt")}));
  EXPECT_TRUE(fs::is_empty(top_ / "to"));
  EXPECT_EQ(core_->diagnostics(), journal);
}

TEST_F(SessionGestures, DeletedItemsComeBackByLotByItemAndIntoAFolder) {
  // Each file holds its own name, so its contents show whether the right file came back under that
  // name.
  for (const auto& name : HOSTILE) put(name, name);
  const auto before = files_under(top_);
  auto view = shown(top_.string());
  const std::vector<Bytes> paths = hostile_in(top_.string());

  // Into the trash, the lot kept by the session and told to the window.
  auto deleted = gesture([&] { return session_->delete_items(paths, nullptr); });
  ASSERT_TRUE(deleted) << deleted.error().fmt();
  EXPECT_EQ(deleted->done, paths);
  ASSERT_TRUE(deleted->trashed);
  EXPECT_TRUE(files_under(top_).empty());
  EXPECT_TRUE(names_in(*view).empty());
  auto heard = heard_with(*deleted->trashed);
  ASSERT_TRUE(heard);
  auto loaded = run<TrashContents>([&] { return session_->load_trash(); });
  ASSERT_TRUE(loaded) << loaded.error().fmt();
  EXPECT_EQ(session_->trash(), *loaded);

  // The whole lot undone.
  auto undone = gesture([&] { return session_->restore_lot(*deleted->trashed, nullptr); });
  ASSERT_TRUE(undone) << undone.error().fmt();
  // Sorted on both sides, as undoing a lot is not held to the order of deletion. The restore by
  // item further down is.
  EXPECT_EQ(sorted(undone->done), sorted(paths));
  EXPECT_EQ(files_under(top_), before);
  EXPECT_EQ(names_in(*view).size(), paths.size());

  // Item by item, where they were.
  deleted = gesture([&] { return session_->delete_items(paths, nullptr); });
  ASSERT_TRUE(deleted && deleted->trashed);
  std::vector<TrashRef> refs;
  // An item in the trash is named by its lot and the path it was deleted from. Each deletion
  // reports its own lot, so the references are built only after it.
  for (const auto& path : paths) refs.push_back({*deleted->trashed, path});
  auto back = call<OperationReport>([&](auto done) {
    // Ask meets no conflict here, as the deletion has just cleared every original path.
    session_->restore(refs, Conflicts::Ask, nullptr, std::move(done));
  });
  ASSERT_TRUE(back) << back.error().fmt();
  EXPECT_EQ(back->done, paths);
  EXPECT_EQ(files_under(top_), before);

  // Into another folder, never into the trash itself.
  fs::create_directories(top_ / "elsewhere");
  give(top_ / "elsewhere");
  deleted = gesture([&] { return session_->delete_items(paths, nullptr); });
  ASSERT_TRUE(deleted && deleted->trashed);
  // The old references name the previous lot, whose items have already gone back.
  refs.clear();
  for (const auto& path : paths) refs.push_back({*deleted->trashed, path});
  const Bytes trash_folder = session_->trash_folder();
  EXPECT_FALSE(session_->restores_into(trash_folder));
  EXPECT_FALSE(session_->restores_into(trash_folder + "/"));
  // Shares all the leading bytes of the trash folder's path but is a sibling of it. The check has
  // to end at a path separator; a plain prefix comparison would refuse this folder.
  EXPECT_TRUE(session_->restores_into(trash_folder + "-not"));
  EXPECT_FALSE(session_->restores_into(trash_folder + "/" + *deleted->trashed));
  EXPECT_TRUE(session_->restores_into(at("elsewhere")));
  const std::string journal = core_->diagnostics();
  auto refused = gesture([&] {
    return session_->restore_into(refs, trash_folder + "/" + *deleted->trashed, Conflicts::Ask,
                                  nullptr);
  });
  // Here the gesture itself fails, instead of giving a report with failed items. The same
  // references are used again right after, which shows that the refusal left the lot whole.
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<Problem::IntoItself>()) << refused.error().fmt();
  EXPECT_NE(core_->diagnostics(), journal) << "the refusal is noted in the journal";
  auto into = gesture([&] {
    return session_->restore_into(refs, at("elsewhere"), Conflicts::Ask, nullptr);
  });
  ASSERT_TRUE(into) << into.error().fmt();
  EXPECT_EQ(into->done.size(), paths.size());
  for (const auto& name : HOSTILE) EXPECT_EQ(TempDir::read(top_ / "elsewhere" / name), name);
}

TEST_F(SessionGestures, ForgettingAndEmptyingTheTrashDeleteForGood) {
  for (const auto& name : HOSTILE) put(name, name);
  const std::vector<Bytes> paths = hostile_in(top_.string());
  // Two items in one lot, so that forgetting one must leave the lot standing with the other.
  auto first = gesture([&] { return session_->delete_items({paths[0], paths[1]}, nullptr); });
  ASSERT_TRUE(first && first->trashed);
  auto forgotten = call<OperationReport>([&](auto done) {
    session_->forget({{*first->trashed, paths[0]}}, nullptr, std::move(done));
  });
  ASSERT_TRUE(forgotten) << forgotten.error().fmt();
  EXPECT_EQ(forgotten->done, std::vector<Bytes>{paths[0]});
  auto trash = session_->trash();
  ASSERT_TRUE(trash);
  // The pointer leads into the local trash above, which outlives it. The return type is spelled
  // out because the two returns, a pointer and nullptr, would not deduce to one type.
  const auto* lot = [&]() -> const TrashLot* {
    for (const auto& l : trash->lots)
      if (l.name == *first->trashed) return &l;
    return nullptr;
  }();
  ASSERT_TRUE(lot) << "the lot still holds the other item";
  ASSERT_EQ(lot->items.size(), 1u);
  EXPECT_EQ(lot->items[0].path, paths[1]);

  // A second lot, so that emptying has more than one to remove.
  auto second = gesture([&] { return session_->delete_items({paths[2]}, nullptr); });
  ASSERT_TRUE(second && second->trashed);
  auto emptied = gesture([&] { return session_->empty_trash(nullptr); });
  ASSERT_TRUE(emptied) << emptied.error().fmt();
  // Checked on the disk here and in the session's own reading below, as either could lag behind
  // the other.
  EXPECT_TRUE(lots().empty());
  EXPECT_TRUE(session_->trash() && session_->trash()->lots.empty());
}

TEST_F(SessionGestures, DeletingNowOrLargeAndTheSettingOff) {
  for (const auto& name : HOSTILE) put(name, name);
  const std::vector<Bytes> paths = hostile_in(top_.string());
  // Compared with what the trash held before, so lots already there do not matter.
  const auto lots_before = lots();
  auto now = gesture([&] { return session_->delete_now({paths[0]}, nullptr); });
  ASSERT_TRUE(now) << now.error().fmt();
  EXPECT_EQ(now->done, std::vector<Bytes>{paths[0]});
  EXPECT_EQ(now->trashed, std::nullopt);
  EXPECT_EQ(lots(), lots_before);

  auto large = call<OperationReport>([&](auto done) {
    // A large deletion still goes through the trash while the setting is on, and reports its lot.
    session_->delete_items_large({paths[1]}, nullptr, std::move(done));
  });
  ASSERT_TRUE(large) << large.error().fmt();
  ASSERT_TRUE(large->trashed);
  EXPECT_TRUE(fs::exists(trash_dir() / *large->trashed));

  // Turned off only now, as the large deletion above needs the trash. The open session must follow
  // the change: first its plan, then the deletion itself.
  server_trash(false);
  EXPECT_FALSE(session_->plan_delete({paths[2]}).trash);
  auto plain = gesture([&] { return session_->delete_items({paths[2]}, nullptr); });
  ASSERT_TRUE(plain) << plain.error().fmt();
  EXPECT_EQ(plain->trashed, std::nullopt);
  EXPECT_FALSE(fs::exists(top_ / HOSTILE[2]));
}

TEST_F(SessionGestures, EmptyingAFolderIntoTheTrashOrForGood) {
  for (const auto& name : HOSTILE) put(fs::path("full") / name, name);
  auto view = shown(at("full"));
  auto emptied = gesture([&] { return session_->empty_folder(at("full"), nullptr); });
  ASSERT_TRUE(emptied) << emptied.error().fmt();
  ASSERT_TRUE(emptied->trashed);
  // Only the contents go; the folder stays, which the refills below and the open view depend on.
  EXPECT_TRUE(fs::is_directory(top_ / "full"));
  EXPECT_TRUE(fs::is_empty(top_ / "full"));
  EXPECT_TRUE(names_in(*view).empty());
  EXPECT_TRUE(heard_with(*emptied->trashed));

  for (const auto& name : HOSTILE) put(fs::path("full") / name, name);
  // Read after the first emptying, which added a lot, so that only the second one is measured.
  const auto lots_before = lots();
  // The false asks for deletion for good, so no lot may be reported or appear on the disk.
  auto for_good = call<OperationReport>([&](auto done) {
    session_->empty_folder_as(at("full"), false, nullptr, std::move(done));
  });
  ASSERT_TRUE(for_good) << for_good.error().fmt();
  EXPECT_EQ(for_good->trashed, std::nullopt);
  EXPECT_TRUE(fs::is_empty(top_ / "full"));
  EXPECT_EQ(lots(), lots_before);

  for (const auto& name : HOSTILE) put(fs::path("full") / name, name);
  auto plain = gesture([&] { return session_->empty(at("full"), true, false, nullptr); });
  ASSERT_TRUE(plain) << plain.error().fmt();
  ASSERT_TRUE(plain->trashed);
  EXPECT_TRUE(fs::is_empty(top_ / "full"));

  // Refused by its path alone, before anything is sent.
  const Bytes home = session_->home();
  // The problem carries the refused path, and the gesture below must fail with the very same one.
  EXPECT_EQ(session_->empty_refused(home), Problem{Problem::HoldsHome{home}});
  auto refused = gesture([&] { return session_->empty(home, true, false, nullptr); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Problem{Problem::HoldsHome{home}});
}

// The window's wish to empty into the trash does not hold for a folder in
// the trash: the trash must not hold a lot of its own lot.
TEST_F(SessionGestures, EmptyingAFolderInTheTrashNeverMakesALotInsideIt) {
  put("f.txt", "f");
  put("sub/g.txt", "g");
  auto deleted = gesture([&] { return session_->delete_items({at("f.txt"), at("sub")}, nullptr); });
  ASSERT_TRUE(deleted && deleted->trashed);
  const std::string lot = *deleted->trashed;
  // Already includes the lot about to be emptied. The equality below therefore also requires that
  // its folder remains, which files_under could not tell from a missing one.
  const auto lots_before = lots();
  const Bytes lot_folder = session_->trash_folder() + "/" + lot;
  EXPECT_FALSE(session_->plan_empty(lot_folder).trash);

  // The true asks for the trash, against the plan just checked; the folder's place has to win over
  // the wish.
  auto emptied = gesture([&] { return session_->empty(lot_folder, true, false, nullptr); });
  ASSERT_TRUE(emptied) << emptied.error().fmt();
  EXPECT_EQ(emptied->trashed, std::nullopt);
  EXPECT_EQ(lots(), lots_before) << "no new lot was made";
  EXPECT_TRUE(files_under(trash_dir() / lot).empty()) << "what the lot held went for good";
  // The test's folder is still empty too, so the lot's items were not put back where they came
  // from.
  EXPECT_TRUE(files_under(top_).empty());
}

}  // namespace
}  // namespace tessaly
