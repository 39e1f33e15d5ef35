// The server trash where the ground is uneven: items on another file
// system going into the trash and back by the server's mv (never over what
// appeared meanwhile), an account without commands, a long gesture
// cancelled part way, and a connection cut while items move into the trash
// or out of it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "support/fault_proxy.h"
#include "support/trash_bed.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::lot_named;
using testing::refs_of;
using testing::TempDir;
namespace fs = std::filesystem;

// Does `act` once `seen` holds, polling from a thread of its own for at
// most `limit`.
class Watch {
 public:
  Watch(std::function<bool()> seen, std::function<void()> act,
        std::chrono::milliseconds limit = 20s)
      : thread_([this, seen = std::move(seen), act = std::move(act), limit] {
          const auto end = std::chrono::steady_clock::now() + limit;
          while (!stop_ && std::chrono::steady_clock::now() < end) {
            if (seen()) {
              act();
              acted_ = true;
              return;
            }
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~Watch() { finish(); }
  // Stops watching; whether it acted.
  bool finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return acted_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> acted_{false};
  std::thread thread_;
};

class TrashElsewhere : public testing::TrashBed {};

// An SFTP rename cannot cross file systems: what lies on another one (a
// site on its own mount) goes into the trash by the server's mv, whole.
TEST_F(TrashElsewhere, ItemsOnAnotherFileSystemGoToTheTrashByMv) {
  TESSALY_TMPFS_OR_SKIP(mounted, "mnt", "8m");
  put("mnt/a.txt", "on the tmpfs");
  put("mnt/d/b.txt", "b");
  put("mnt/d/sub/c.txt", "c");
  put("mnt/-rf", "dash");
  put("here.txt", "on the home's disk");

  const std::vector<Bytes> paths = {at("mnt/a.txt"), at("mnt/d"), at("mnt/-rf"), at("here.txt")};
  auto report = delete_items(paths);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_TRUE(report->failed.empty()) << report->failed.front().problem.fmt();
  EXPECT_EQ(report->done, paths);
  EXPECT_EQ(report->changes.removed, paths);
  EXPECT_TRUE(fs::is_empty(top_ / "mnt"));
  EXPECT_FALSE(fs::exists(top_ / "here.txt"));
  const auto in = [&](const std::string& rest) { return (top_ / rest).string(); };
  EXPECT_EQ(trashed_files(),
            (std::multimap<std::string, std::string>{{in("mnt/a.txt"), "on the tmpfs"},
                                                     {in("mnt/d/b.txt"), "b"},
                                                     {in("mnt/d/sub/c.txt"), "c"},
                                                     {in("mnt/-rf"), "dash"},
                                                     {in("here.txt"), "on the home's disk"}}));
  ASSERT_TRUE(report->trashed);
  auto manifest = manifest_of(*report->trashed);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->items,
            (std::vector<TrashedItem>{{in("mnt/a.txt"), false, 12, TrashedHow::Deleted},
                                      {in("mnt/d"), true, std::nullopt, TrashedHow::Deleted},
                                      {in("mnt/-rf"), false, 4, TrashedHow::Deleted},
                                      {in("here.txt"), false, 18, TrashedHow::Deleted}}));
}

// What went to the trash from another file system by mv comes back by mv:
// where nothing stands, over a file that took its place (which goes into a
// lot of its own by mv in turn), merged into a folder that took its place,
// and beside what stands there.
TEST_F(TrashElsewhere, WhatWentByMvComesBackByMvAndReplacesNothingForGood) {
  TESSALY_TMPFS_OR_SKIP(mounted, "mnt", "8m");
  put("mnt/empty.txt", "back where nothing is");
  put("mnt/over.txt", "old over");
  put("mnt/d/b.txt", "old b");
  put("mnt/d/sub/c.txt", "c");
  put("mnt/both.txt", "old both");
  auto deleted =
      delete_items({at("mnt/empty.txt"), at("mnt/over.txt"), at("mnt/d"), at("mnt/both.txt")});
  ASSERT_TRUE(deleted && deleted->trashed) << (deleted ? "no lot" : deleted.error().fmt());
  ASSERT_TRUE(deleted->failed.empty()) << deleted->failed.front().problem.fmt();
  const std::string lot = *deleted->trashed;
  // What took their places meanwhile.
  put("mnt/over.txt", "new over");
  put("mnt/d/b.txt", "new b");
  put("mnt/d/own.txt", "own");
  put("mnt/both.txt", "new both");

  const auto in = [&](const std::string& rest) { return (top_ / rest).string(); };
  auto back = restore({{lot, in("mnt/empty.txt")}, {lot, in("mnt/over.txt")}, {lot, in("mnt/d")}},
                      Conflicts::Replace);
  ASSERT_TRUE(back) << back.error().fmt();
  EXPECT_TRUE(back->failed.empty()) << back->failed.front().problem.fmt();
  EXPECT_EQ(back->done, (std::vector<Bytes>{at("mnt/empty.txt"), at("mnt/over.txt"), at("mnt/d")}));
  EXPECT_EQ(back->changes.created, std::vector<Bytes>{at("mnt/empty.txt")});
  EXPECT_EQ(back->changes.modified, std::vector<Bytes>{at("mnt/over.txt")});
  auto beside = restore({{lot, in("mnt/both.txt")}}, Conflicts::KeepBoth);
  ASSERT_TRUE(beside) << beside.error().fmt();
  EXPECT_TRUE(beside->failed.empty()) << beside->failed.front().problem.fmt();
  EXPECT_EQ(beside->done, std::vector<Bytes>{at("mnt/both (2).txt")});

  EXPECT_EQ(files_under(top_ / "mnt"),
            (std::map<std::string, std::string>{{in("mnt/empty.txt"), "back where nothing is"},
                                                {in("mnt/over.txt"), "old over"},
                                                {in("mnt/d/b.txt"), "old b"},
                                                {in("mnt/d/sub/c.txt"), "c"},
                                                {in("mnt/d/own.txt"), "own"},
                                                {in("mnt/both.txt"), "new both"},
                                                {in("mnt/both (2).txt"), "old both"}}));
  // What the items came back over is in the Restore lot; the deletion's lot
  // is gone with its last item.
  ASSERT_TRUE(back->trashed);
  EXPECT_FALSE(fs::exists(trash_dir() / lot));
  EXPECT_FALSE(fs::exists(manifest_path(lot)));
  EXPECT_EQ(trashed_files(), (std::multimap<std::string, std::string>{
                                 {in("mnt/over.txt"), "new over"}, {in("mnt/d/b.txt"), "new b"}}));
  auto manifest = manifest_of(*back->trashed);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->gesture, TrashGesture::Restore);
  EXPECT_EQ(manifest->items,
            (std::vector<TrashedItem>{{in("mnt/over.txt"), false, 8, TrashedHow::Replaced},
                                      {in("mnt/d/b.txt"), false, 5, TrashedHow::Replaced}}));
}

// Something appears where an item goes back after it was looked at and
// before the server's mv runs: mv neither replaces it nor goes into it, and
// the item stays in the trash, its lot still listing it.
TEST_F(TrashElsewhere, TheMvOfAPutBackNeverGoesOverWhatAppearedThere) {
  TESSALY_TMPFS_OR_SKIP(mounted, "mnt", "8m");
  put("mnt/file.txt", "trashed file");
  put("mnt/d/inner.txt", "inner");
  auto deleted = delete_items({at("mnt/file.txt"), at("mnt/d")});
  ASSERT_TRUE(deleted && deleted->trashed) << (deleted ? "no lot" : deleted.error().fmt());
  const std::string lot = *deleted->trashed;
  tool("mv", testing::MV_MEETING_SOMETHING);

  const auto in = [&](const std::string& rest) { return (top_ / rest).string(); };
  auto back = restore({{lot, in("mnt/file.txt")}, {lot, in("mnt/d")}}, Conflicts::Replace);
  ASSERT_TRUE(back) << back.error().fmt();
  EXPECT_TRUE(back->done.empty());
  ASSERT_EQ(back->failed.size(), 2u);
  EXPECT_EQ(back->failed[0].problem, Problem::Exists{at("mnt/file.txt")});
  EXPECT_EQ(back->failed[1].problem, Problem::Exists{at("mnt/d")});
  EXPECT_EQ(files_under(top_ / "mnt"),
            (std::map<std::string, std::string>{{in("mnt/file.txt"), "standing\n"}}));
  EXPECT_TRUE(fs::is_empty(top_ / "mnt/d"));
  EXPECT_EQ(trashed_files(),
            (std::multimap<std::string, std::string>{{in("mnt/file.txt"), "trashed file"},
                                                     {in("mnt/d/inner.txt"), "inner"}}));
  EXPECT_EQ(manifest_of(lot)->items.size(), 2u);
  EXPECT_EQ(leftovers(top_), std::vector<std::string>{});
  EXPECT_EQ(leftovers(trash_dir()), std::vector<std::string>{});
}

// An account held to SFTP runs no command: folders go by SFTP's own tree
// removal, and the trash works without a program on the server.
class TrashSftpOnly : public testing::SftpOnly<testing::TrashBed> {};

// Where no command runs, nothing carries an item on another file system
// into the trash: it stays where it is, said so item by item, and can still
// be deleted for good.
TEST_F(TrashSftpOnly, ItemsOnAnotherFileSystemStayAndCanGoForGood) {
  TESSALY_TMPFS_OR_SKIP(mounted, "mnt", "8m");
  put("mnt/a.txt", "on the tmpfs");
  put("mnt/d/b.txt", "b");
  put("here.txt", "on the home's disk");

  auto report = delete_items({at("mnt/a.txt"), at("mnt/d"), at("here.txt")});
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_EQ(report->done, std::vector<Bytes>{at("here.txt")});
  ASSERT_EQ(report->failed.size(), 2u);
  for (const auto& failed : report->failed) {
    const auto* not_trashed = failed.problem.as<Problem::NotTrashed>();
    ASSERT_TRUE(not_trashed) << failed.problem.fmt();
    EXPECT_EQ(not_trashed->path, failed.path);
    EXPECT_FALSE(not_trashed->message.empty());
  }
  EXPECT_EQ(report->failed[0].path, at("mnt/a.txt"));
  EXPECT_EQ(report->failed[1].path, at("mnt/d"));
  EXPECT_EQ(TempDir::read(top_ / "mnt/a.txt"), "on the tmpfs");
  EXPECT_EQ(TempDir::read(top_ / "mnt/d/b.txt"), "b");
  ASSERT_TRUE(report->trashed);
  EXPECT_EQ(manifest_of(*report->trashed)->items.size(), 1u);
  EXPECT_EQ(trashed_files(), (std::multimap<std::string, std::string>{
                                 {(top_ / "here.txt").string(), "on the home's disk"}}));

  auto gone = delete_now({at("mnt/a.txt"), at("mnt/d")});
  ASSERT_TRUE(gone) << gone.error().fmt();
  EXPECT_EQ(gone->done, (std::vector<Bytes>{at("mnt/a.txt"), at("mnt/d")}));
  EXPECT_TRUE(fs::is_empty(top_ / "mnt"));
}

TEST_F(TrashSftpOnly, FoldersGoOverSftpWhereNoCommandRuns) {
  auto tools = run<ServerTools>([&] { return session_->tools(); });
  ASSERT_TRUE(tools) << tools.error().fmt();
  ASSERT_FALSE(tools->commands);
  put("d/sub/deep.txt", "deep");
  put("d/x.txt", "x");
  put("f.txt", "f");
  put("t/inner/y.txt", "y");

  auto gone = delete_now({at("d"), at("f.txt")});
  ASSERT_TRUE(gone) << gone.error().fmt();
  EXPECT_EQ(gone->done, (std::vector<Bytes>{at("f.txt"), at("d")}));
  EXPECT_FALSE(fs::exists(top_ / "d"));

  // Into the trash and out of it again for good: the lot weighs what its
  // files say, or nothing where no count can be made.
  auto trashed = delete_items({at("t")});
  ASSERT_TRUE(trashed && trashed->trashed) << (trashed ? "no lot" : trashed.error().fmt());
  const std::string lot = *trashed->trashed;
  auto manifest = manifest_of(lot);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->bytes, std::nullopt);
  auto forgot = forget({{lot, at("t")}});
  ASSERT_TRUE(forgot) << forgot.error().fmt();
  EXPECT_EQ(forgot->done, std::vector<Bytes>{at("t")});
  EXPECT_FALSE(fs::exists(trash_dir() / lot));
  EXPECT_FALSE(fs::exists(manifest_path(lot)));
}

// A session whose connection goes through the fault proxy.
class TrashThroughProxy : public testing::TrashBed {
 protected:
  void prepare(Connection&) override {
    proxy_ = std::make_unique<testing::FaultProxy>(server_->port());
    port_ = proxy_->port();
  }
  void TearDown() override {
    TrashBed::TearDown();
    proxy_.reset();
  }

  // Files of the test's own, their paths in order.
  std::vector<Bytes> put_many(const std::string& folder, int count, const std::string& content) {
    std::vector<Bytes> paths;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d", i);
      put(folder + "/" + name, content + " " + name);
      paths.push_back(at(folder + "/" + name));
    }
    return paths;
  }
  // The trash read again once the session has its connection back.
  Result<TrashContents> trash_after_reconnecting() {
    Result<TrashContents> contents = fail(Problem::reconnecting());
    for (int i = 0; i < 200 && !contents; ++i) {
      contents = load_trash();
      if (!contents) std::this_thread::sleep_for(100ms);
    }
    return contents;
  }
  // Runs the gesture slowed down, cutting the connection once `seen`
  // holds: the gesture's outcome.
  Result<OperationReport> cut_during(std::function<bool()> seen,
                                     std::function<Result<OperationReport>()> run_gesture) {
    proxy_->delay(60ms);
    Watch watch(std::move(seen), [this] { proxy_->cut(); });
    auto report = run_gesture();
    EXPECT_TRUE(watch.finish()) << "the connection was never cut";
    proxy_->delay(0ms);
    return report;
  }

  // Every file of the test's folder and of the trash's lots, by path, each
  // with its content.
  using Files = std::multiset<std::pair<std::string, std::string>>;
  Files everything() const {
    Files files;
    for (auto& file : trashed_files()) files.insert(file);
    for (auto& file : files_under(top_)) files.insert(file);
    return files;
  }
  // The same once the server has done what reached it before a cut (its
  // last renames may still be under way when the client hears of the cut):
  // read until it is `expected`, for at most a few seconds.
  Files everything_settled(const Files& expected) const {
    auto files = everything();
    for (int i = 0; i < 50 && files != expected; ++i) {
      std::this_thread::sleep_for(100ms);
      files = everything();
    }
    return files;
  }

  std::unique_ptr<testing::FaultProxy> proxy_;
};

TEST_F(TrashThroughProxy, AGestureCancelledInItsFirst64ItemsKeepsThoseInItsLot) {
  ASSERT_TRUE(opening_purge_done());
  const auto paths = put_many("many", 150, "file");
  const auto before = everything();
  auto cancel = Cancellation::make();
  // Slow enough that the first renames land well before their answers come.
  proxy_->delay(60ms);
  Watch watch([&] { return !trashed_files().empty(); }, [&] { cancel->cancel(); });
  auto report = gesture([&] { return session::delete_items(shared(), paths, cancel); });
  ASSERT_TRUE(watch.finish());
  proxy_->delay(0ms);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_TRUE(report->stopped);
  EXPECT_EQ(report->done, std::vector<Bytes>(paths.begin(), paths.begin() + 64));
  EXPECT_EQ(report->skipped, std::vector<Bytes>(paths.begin() + 64, paths.end()));
  ASSERT_TRUE(report->trashed);
  auto manifest = manifest_of(*report->trashed);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->items.size(), 64u);
  EXPECT_EQ(trashed_files().size(), 64u);
  EXPECT_EQ(everything(), before);
}

TEST_F(TrashThroughProxy, ACutWhileItemsGoIntoTheTrashLosesNothing) {
  ASSERT_TRUE(opening_purge_done());
  const auto paths = put_many("many", 150, "file");
  const auto before = everything();
  auto report =
      cut_during([&] { return !trashed_files().empty(); }, [&] { return delete_items(paths); });
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().connection_gone()) << report.error().fmt();
  EXPECT_EQ(everything_settled(before), before);

  // The lot that was being filled has no manifest: it reads from its folder.
  auto contents = trash_after_reconnecting();
  ASSERT_TRUE(contents) << contents.error().fmt();
  ASSERT_EQ(contents->lots.size(), 1u);
  const TrashLot& lot = contents->lots[0];
  EXPECT_EQ(lot.gesture, TrashGesture::Unknown);
  EXPECT_FALSE(manifest_of(lot.name));
  EXPECT_FALSE(lot.items.empty());
  EXPECT_EQ(everything(), before);
}

TEST_F(TrashThroughProxy, ACutWhileItemsComeBackLosesNothing) {
  ASSERT_TRUE(opening_purge_done());
  const auto paths = put_many("back", 20, "old");
  auto deleted = delete_items(paths);
  ASSERT_TRUE(deleted && deleted->trashed);
  const std::string lot = *deleted->trashed;
  auto refs = refs_of(*lot_named(*load_trash(), lot));
  ASSERT_EQ(refs.size(), 20u);
  put_many("back", 20, "new");  // in the way of each
  const auto before = everything();
  ASSERT_EQ(before.size(), 40u);
  // Cut once the first item in the way has gone into a lot of its own.
  auto report = cut_during([&] { return !trashed_files({lot}).empty(); },
                           [&] { return restore(refs, Conflicts::Replace); });
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().connection_gone()) << report.error().fmt();
  // Each old and each new file is still there once, in its place or in a lot.
  EXPECT_EQ(everything_settled(before), before);

  auto contents = trash_after_reconnecting();
  ASSERT_TRUE(contents) << contents.error().fmt();
  ASSERT_EQ(contents->lots.size(), 2u);
  for (const auto& listed : contents->lots) {
    if (listed.name == lot) {
      EXPECT_EQ(listed.gesture, TrashGesture::Delete);  // its manifest not yet written again
    } else {
      EXPECT_EQ(listed.gesture, TrashGesture::Unknown);
      EXPECT_FALSE(listed.items.empty());
    }
  }
}

}  // namespace
}  // namespace tessaly
