// The server trash where the ground is uneven: items on another file
// system, an account without commands, a long gesture cancelled part way,
// and a connection cut while items move into the trash or out of it.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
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

// An SFTP rename cannot cross file systems: what lies on another one stays
// where it is, said so item by item, and can still be deleted for good.
TEST_F(TrashElsewhere, ItemsOnAnotherFileSystemStayAndCanGoForGood) {
  const fs::path mount_point = top_ / "mnt";
  fs::create_directories(mount_point);
  const std::string options = "size=8m,mode=0755,uid=" + std::to_string(account_->uid) +
                              ",gid=" + std::to_string(account_->gid);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point};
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
  EXPECT_TRUE(fs::exists(top_ / "mnt/d/b.txt"));
  ASSERT_TRUE(report->trashed);
  EXPECT_EQ(manifest_of(*report->trashed)->items.size(), 1u);

  auto gone = delete_now({at("mnt/a.txt"), at("mnt/d")});
  ASSERT_TRUE(gone) << gone.error().fmt();
  EXPECT_EQ(gone->done, (std::vector<Bytes>{at("mnt/a.txt"), at("mnt/d")}));
  EXPECT_TRUE(fs::is_empty(mount_point));
}

// An account held to SFTP runs no command: folders go by SFTP's own tree
// removal, and the trash works without a program on the server.
class TrashSftpOnly : public testing::TrashBed {
 protected:
  static void SetUpTestSuite() {
    TrashBed::SetUpTestSuite();
    if (!server_) return;
    testing::SshServerOptions options;
    options.extra_config = {"Match User " + account_->name, "  ForceCommand internal-sftp"};
    sftp_only_ = new testing::SshServer(options);
  }
  static void TearDownTestSuite() {
    delete sftp_only_;
    sftp_only_ = nullptr;
    TrashBed::TearDownTestSuite();
  }
  void prepare(Connection&) override {
    via_ = sftp_only_;
    port_ = sftp_only_->port();
  }
  static inline testing::SshServer* sftp_only_ = nullptr;
};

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
