// Synchronisation points end to end: the system's rsync through the relay
// program and the session's own connection to a real sshd, on trees the
// tests build: links on the server, files that hosts write, exclusions,
// names that rsync's patterns would read as wildcards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "api/session.h"
#include "api/transfer_queue.h"
#include "paths/paths.h"
#include "queue/left_runs.h"
#include "queue/sync.h"
#include "rsync/mirror.h"
#include "rsync/runner.h"
#include "runtime/cancellation.h"
#include "session/relay.h"
#include "session/shared.h"
#include "session/sync_runs.h"
#include "session/transfers.h"
#include "store/sync_points.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/tmpfs.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using mirror::SyncDeletion;
using mirror::SyncItem;
using mirror::SyncPreview;
using queue::SyncDirection;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  // Equal files of both sides look equal to rsync only with equal times.
  const struct timeval times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Every entry under root by its relative path: a file's bytes, a link's
// "-> target", a folder's "/".
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink())
      entries[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      entries[name] = "/";
    else
      entries[name] = read_text(it->path());
  }
  return entries;
}

std::vector<std::string> paths_of(const std::vector<SyncItem>& items) {
  std::vector<std::string> paths;
  for (const SyncItem& item : items) paths.push_back(item.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::uint32_t files_of(const std::vector<SyncItem>& items) {
  return static_cast<std::uint32_t>(
      std::count_if(items.begin(), items.end(), [](const SyncItem& i) { return !i.folder; }));
}


// This user's processes named `name` whose command line holds `marker`.
std::vector<pid_t> processes(const std::string& name, const std::string& marker,
                             uid_t owner = ::getuid()) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != owner) continue;
    std::string comm = read_text(entry.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (!name.empty() && comm != name) continue;
    if (read_text(entry.path() / "cmdline").find(marker) == std::string::npos) continue;
    found.push_back(static_cast<pid_t>(std::stoi(pid)));
  }
  return found;
}

// Names rsync's patterns would read as wildcards or escapes.
const std::string STARRED = "w*ld?[x]\\y.txt";
const std::string NEW_STARRED = "n*ew?[1]\\.txt";
const std::string BACKSLASHED_LINK = "img\\ln";

class SyncEndToEnd : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    if (!rsync::local_rsync_usable("rsync")) GTEST_SKIP() << "no rsync 3.2.4 or later here";
    ASSERT_TRUE(open_core());
    core_->set_programs("rsync", TSY_RELAY_PROGRAM);
    auto stored = save_trusted(connection_for(*account_, "Sync", server_->port()), *server_,
                               server_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    connection_id_ = stored->id;
    auto window = open_window(stored->id, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
    ASSERT_TRUE(observer_->wait_for<SessionState::Ready>(WAIT));
    local_ = dir_.path() / "site";
    server_folder_ = account_->real_home / "sync-site";
    fs::remove_all(server_folder_);
    fs::remove_all(account_->real_home / "sync-target");
    fs::remove_all(account_->real_home / paths::TRASH_FOLDER);
  }
  void TearDown() override {
    if (account_) {
      fs::remove_all(server_folder_);
      fs::remove_all(account_->real_home / "sync-target");
    }
    SessionSuite::TearDown();
  }

  // What the server holds belongs to the account that its rsync runs as.
  void give_to_account(const fs::path& root) {
    ASSERT_EQ(::lchown(root.c_str(), account_->uid, account_->gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root))
      ASSERT_EQ(::lchown(entry.path().c_str(), account_->uid, account_->gid), 0);
  }

  // A site on both sides: one file equal, one changed, one new with a
  // starred name; on the server, removals (a starred name, a folder), files
  // the host wrote, an excluded folder, and links: one to a file that this
  // computer changed, one to a file equal to this computer's, two that
  // nothing here replaces.
  void build_site() {
    write(local_ / "keep.txt", "same");
    write(local_ / "index.html", "new page");
    write(local_ / NEW_STARRED, "starred");
    write(local_ / "shared.txt", "local's");
    write(local_ / "equal.txt", "equal");
    write(local_ / ".DS_Store", "system");
    write(local_ / ".git" / "config", "private");
    fs::create_symlink("keep.txt", local_ / "mylink");

    write(server_folder_ / "keep.txt", "same");
    write(server_folder_ / "index.html", "older page");
    write(server_folder_ / "old.html", "old");
    write(server_folder_ / STARRED, "wild");
    write(server_folder_ / "gone" / "a", "a");
    write(server_folder_ / "gone" / "b", "b");
    write(server_folder_ / ".user.ini", "host");
    write(server_folder_ / "cgi-bin" / "run.cgi", "cgi");
    write(server_folder_ / "cache" / "c.bin", "cache");
    const fs::path target = account_->real_home / "sync-target";
    write(target / "shared.txt", "server's");
    fs::create_symlink("../sync-target/shared.txt", server_folder_ / "shared.txt");
    // What this link reaches is this computer's file already: not sent.
    write(target / "equal.txt", "equal");
    fs::create_symlink("../sync-target/equal.txt", server_folder_ / "equal.txt");
    fs::create_symlink("../sync-target", server_folder_ / "l*nk");
    fs::create_symlink("keep.txt", server_folder_ / BACKSLASHED_LINK);
    give_to_account(server_folder_);
    give_to_account(target);
  }

  std::string save_point(bool keeps_deleted = false) {
    SyncPoint point = SyncPoint::make(server_folder_.string(), local_.string());
    point.excluded = {"cache/"};
    point.keeps_deleted = keeps_deleted;
    auto saved = run<SyncPoint>([&] { return session_->save_sync_point(point); });
    EXPECT_TRUE(saved) << saved.error().fmt();
    return saved ? saved->id : std::string();
  }

  void server_trash(bool on) {
    auto store = core_->store();
    auto saved = run<void>([&] {
      Settings settings = store->settings();
      settings.server_trash = on;
      return store->save_settings(settings);
    });
    ASSERT_TRUE(saved) << saved.error().fmt();
  }

  Result<SyncPreview> preview(const std::string& id,
                              SyncDirection direction = SyncDirection::ToServer) {
    return run<SyncPreview>([&] { return session_->preview_sync(id, direction, false); });
  }

  // The item's end, once it ended.
  std::optional<TransferItem> ended(std::uint64_t id) {
    auto transfers = session_->transfers();
    std::optional<TransferItem> found;
    testing::eventually(
        [&] {
          for (const auto& item : transfers->snapshot().items)
            if (item.id == id && item.state.ended()) found = item;
          return found.has_value();
        },
        WAIT);
    return found;
  }

  Result<TransferItem> synchronize(const std::string& id, std::vector<std::string> seen,
                                   SyncDirection direction = SyncDirection::ToServer) {
    auto added = session_->synchronize(id, direction, false, std::move(seen));
    if (!added) return fail(added.error());
    auto item = ended(*added);
    if (!item) return fail(Problem::TimedOut{});
    return *item;
  }

  // Every file kept in the server's trash, by its name, with its bytes.
  std::multimap<std::string, std::string> trashed() {
    std::multimap<std::string, std::string> files;
    const fs::path trash = account_->real_home / paths::TRASH_FOLDER;
    if (!fs::exists(trash)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(trash))
      if (entry.is_regular_file() && entry.path().extension() != ".json")
        files.emplace(entry.path().filename().string(), read_text(entry.path()));
    return files;
  }

  // The plan and the relay the session's queue would run the point with.
  mirror::PointPlan plan_of(const std::string& id) {
    auto job = session::sync_job(*session_->shared(), id, SyncDirection::ToServer, false, {});
    EXPECT_TRUE(job) << job.error().fmt();
    auto link = session::make_queue_link(session_->shared());
    auto plan = run<mirror::PointPlan>([&]() -> asio::awaitable<Result<mirror::PointPlan>> {
      co_return co_await queue_sync::prepare_point(*job, *link, link->connection());
    });
    EXPECT_TRUE(plan) << plan.error().fmt();
    return plan ? *plan : mirror::PointPlan{};
  }
  Result<SyncPreview> dry_run(const mirror::PointPlan& plan) {
    return run<SyncPreview>([&]() -> asio::awaitable<Result<SyncPreview>> {
      co_return co_await mirror::preview_sync(plan, signals::CancelNode::make());
    });
  }
  Result<rsync::RunOutcome> real_run(const mirror::PointPlan& plan, mirror::SyncTally& tally) {
    return run<rsync::RunOutcome>([&]() -> asio::awaitable<Result<rsync::RunOutcome>> {
      mirror::RunRecords records;
      records.counter = signals::CancelNode::make();
      records.total = 1 << 30;
      co_return co_await mirror::run_sync(plan, tally, records, signals::CancelNode::make());
    });
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::string connection_id_;
  fs::path local_;
  fs::path server_folder_;
};

TEST_F(SyncEndToEnd, APreviewListsExactlyWhatASynchronisationWouldDo) {
  build_site();
  const std::string id = save_point();
  const auto before = tree(server_folder_);
  auto shown = preview(id);
  ASSERT_TRUE(shown) << shown.error().fmt();
  EXPECT_EQ(paths_of(shown->to_send), std::vector<std::string>{NEW_STARRED});
  // The file behind the server's link comes after rsync's own.
  EXPECT_EQ(shown->to_replace,
            (std::vector<SyncItem>{{"index.html", 8, false}, {"shared.txt", 7, false}}));
  EXPECT_EQ(paths_of(shown->to_delete),
            (std::vector<std::string>{"gone", "gone/a", "gone/b", "old.html", STARRED}));
  EXPECT_EQ(shown->deletions, (std::vector<SyncDeletion>{
                                  {"gone", true, 3}, {"old.html", false, 1}, {STARRED, false, 1}}));
  EXPECT_EQ(shown->links_left, std::vector<std::string>{"mylink"});
  EXPECT_EQ(shown->bytes, 7u + 8u + 7u);
  // keep.txt, index.html, old.html, the starred file, gone with its two:
  // neither what the host wrote, nor what is excluded, nor the links.
  EXPECT_EQ(shown->server_items, 7u);
  EXPECT_TRUE(shown->asks_deletions);  // 5 × 100 > 7 × 25
  EXPECT_TRUE(shown->unlike);          // 5 × 100 > 7 × 50
  EXPECT_TRUE(shown->trash);
  EXPECT_FALSE(shown->server_missing);
  EXPECT_FALSE(shown->goes_at_once);
  EXPECT_EQ(tree(server_folder_), before) << "a preview writes nothing";
}

TEST_F(SyncEndToEnd, ASynchronisationMirrorsWithItsProtectedFilesTrashOnAndOff) {
  for (const bool trash : {true, false}) {
    SCOPED_TRACE(trash ? "trash on" : "trash off");
    fs::remove_all(local_);
    fs::remove_all(server_folder_);
    fs::remove_all(account_->real_home / "sync-target");
    fs::remove_all(account_->real_home / paths::TRASH_FOLDER);
    ASSERT_NO_FATAL_FAILURE(server_trash(trash));
    build_site();
    const std::string id = save_point();
    auto shown = preview(id);
    ASSERT_TRUE(shown) << shown.error().fmt();
    auto item = synchronize(id, paths_of(shown->to_delete));
    ASSERT_TRUE(item) << item.error().fmt();
    ASSERT_TRUE(item->state.is<TransferState::Done>() ||
                item->state.is<TransferState::DoneWithRemarks>())
        << (item->state.as<TransferState::Failed>()
                ? item->state.as<TransferState::Failed>()->problem.fmt()
                : "not done");
    ASSERT_TRUE(item->report && item->report->sync);
    EXPECT_EQ(item->report->sync->sent, files_of(shown->to_send));
    EXPECT_EQ(item->report->sync->replaced, files_of(shown->to_replace));
    EXPECT_EQ(item->report->sync->deleted, shown->to_delete.size());
    EXPECT_EQ(item->report->through_links.size(), 1u);

    const auto there = tree(server_folder_);
    const std::map<std::string, std::string> expected = {
        {"keep.txt", "same"},
        {"index.html", "new page"},
        {NEW_STARRED, "starred"},
        {"shared.txt", "-> ../sync-target/shared.txt"},
        {"equal.txt", "-> ../sync-target/equal.txt"},
        {"l*nk", "-> ../sync-target"},
        {BACKSLASHED_LINK, "-> keep.txt"},
        {".user.ini", "host"},
        {"cgi-bin", "/"},
        {"cgi-bin/run.cgi", "cgi"},
        {"cache", "/"},
        {"cache/c.bin", "cache"},
    };
    EXPECT_EQ(there, expected);
    EXPECT_EQ(read_text(account_->real_home / "sync-target" / "shared.txt"), "local's")
        << "written through the server's link";

    const auto kept = trashed();
    if (trash) {
      for (const auto& [name, bytes] : std::multimap<std::string, std::string>{
               {"old.html", "old"}, {STARRED, "wild"}, {"a", "a"}, {"b", "b"},
               {"index.html", "older page"}, {"shared.txt", "server's"}})
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const auto& file) {
          return file.first == name && file.second == bytes;
        })) << name << " is not in the lot";
    } else {
      EXPECT_TRUE(kept.empty());
    }
    // The point keeps what its run did.
    EXPECT_TRUE(testing::eventually(
        [&] {
          const auto points = session_->sync_points();
          return points.size() == 1 && points[0].last_result &&
                 points[0].last_result->deleted == shown->to_delete.size() &&
                 points[0].last_result->complete;
        },
        WAIT));
    ASSERT_TRUE(run<void>([&] { return session_->remove_sync_point(id); }));
  }
}

TEST_F(SyncEndToEnd, TheWindowsHearARunOnceItIsRecorded) {
  write(local_ / "index.html", "page");
  fs::create_directories(server_folder_);
  give_to_account(server_folder_);
  const std::string id = save_point();
  auto item = synchronize(id, {});
  ASSERT_TRUE(item) << item.error().fmt();
  ASSERT_TRUE(item->state.is<TransferState::Done>() ||
              item->state.is<TransferState::DoneWithRemarks>());
  auto heard = [&] {
    for (const Connection& connection : observer_->connections())
      for (const SyncPoint& point : connection.sync_points)
        if (point.id == id && point.last_run && point.last_result &&
            point.last_result->sent == 1)
          return true;
    return false;
  };
  EXPECT_TRUE(testing::eventually(heard, WAIT)) << "no window heard the run's result";
}

TEST_F(SyncEndToEnd, ARemovalNotSeenStopsTheItemBeforeAnythingIsWritten) {
  build_site();
  const std::string id = save_point();
  auto shown = preview(id);
  ASSERT_TRUE(shown) << shown.error().fmt();
  // The server changes between the preview and the run.
  write(server_folder_ / "late.txt", "late");
  give_to_account(server_folder_);
  const auto before = tree(server_folder_);
  for (const auto& seen : {paths_of(shown->to_delete), std::vector<std::string>{}}) {
    auto item = synchronize(id, seen);
    ASSERT_TRUE(item) << item.error().fmt();
    const auto* failed = item->state.as<TransferState::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->problem.is<Problem::UnseenDeletions>()) << failed->problem.fmt();
    EXPECT_EQ(tree(server_folder_), before);
  }
}

// With nothing changed between them, a run does what its dry run said:
// over trees drawn at random, with removals, changes and new files.
TEST_F(SyncEndToEnd, WithNothingChangedTheRunsTallyIsThePreview) {
  const std::string id = save_point();
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fs::remove_all(local_);
    fs::remove_all(server_folder_);
    std::mt19937 draw(seed);
    const std::vector<std::string> names = {"a", "b", "c*", "d?", "e[1]", "f\\g"};
    for (const std::string& folder : {std::string(), std::string("sub/"), std::string("x*/y/")}) {
      for (const std::string& name : names) {
        const std::string path = folder + name + ".txt";
        switch (draw() % 4) {
          case 0:  // only here: sent
            write(local_ / path, "here " + path);
            break;
          case 1:  // only there: removed
            write(server_folder_ / path, "there " + path);
            break;
          case 2:  // on both sides, changed
            write(local_ / path, "new " + path);
            write(server_folder_ / path, "old");
            break;
          default:  // equal
            write(local_ / path, "same");
            write(server_folder_ / path, "same");
            break;
        }
      }
    }
    fs::create_directories(local_);
    fs::create_directories(server_folder_);
    give_to_account(server_folder_);
    mirror::PointPlan plan = plan_of(id);
    auto dry = dry_run(plan);
    ASSERT_TRUE(dry) << dry.error().fmt();
    plan.max_delete = dry->to_delete.size();
    plan.removable = dry->to_delete;
    mirror::SyncTally tally;
    auto ran = real_run(plan, tally);
    ASSERT_TRUE(ran) << ran.error().fmt();
    EXPECT_EQ(tally.sent, files_of(dry->to_send));
    EXPECT_EQ(tally.replaced, files_of(dry->to_replace));
    EXPECT_EQ(tally.deleted, dry->to_delete.size());
    EXPECT_EQ(queue_sync::unseen_removals(tally.removed, plan.server, dry->to_delete),
              std::vector<Bytes>{});
    auto after = dry_run(plan);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->to_send.empty() && after->to_replace.empty() && after->to_delete.empty());
  }
}

// rsync's --max-delete bounds how many removals a run makes, not which: a
// file that went on the server after the preview takes the place of one
// that was seen. Without a lot, it is kept; with one, it goes into the lot
// and is told.
TEST_F(SyncEndToEnd, AFileThatCameAfterThePreviewIsNeverRemovedUnseen) {
  const std::string id = save_point();
  for (const bool lot : {false, true}) {
    SCOPED_TRACE(lot ? "with a lot" : "without a lot");
    fs::remove_all(local_);
    fs::remove_all(server_folder_);
    write(local_ / "keep.txt", "same");
    write(server_folder_ / "keep.txt", "same");
    write(server_folder_ / "seen.txt", "seen");
    give_to_account(server_folder_);
    mirror::PointPlan plan = plan_of(id);
    auto dry = dry_run(plan);
    ASSERT_TRUE(dry) << dry.error().fmt();
    ASSERT_EQ(paths_of(dry->to_delete), std::vector<std::string>{"seen.txt"});
    // The seen file goes by another tool; another arrives.
    fs::remove(server_folder_ / "seen.txt");
    write(server_folder_ / "arrived.txt", "unseen");
    give_to_account(server_folder_);

    plan.max_delete = 1;
    const fs::path backups = account_->real_home / "sync-target" / "lot";
    if (lot) {
      plan.trash_folder = backups.string();
    } else {
      plan.removable = dry->to_delete;
    }
    mirror::SyncTally tally;
    auto ran = real_run(plan, tally);
    ASSERT_TRUE(ran) << ran.error().fmt();
    const auto unseen = queue_sync::unseen_removals(tally.removed, plan.server, dry->to_delete);
    if (lot) {
      EXPECT_FALSE(fs::exists(server_folder_ / "arrived.txt"));
      EXPECT_EQ(read_text(backups / "arrived.txt"), "unseen") << "kept in the lot";
      EXPECT_EQ(unseen, std::vector<Bytes>{(server_folder_ / "arrived.txt").string()});
    } else {
      EXPECT_EQ(read_text(server_folder_ / "arrived.txt"), "unseen");
      EXPECT_TRUE(unseen.empty());
      EXPECT_EQ(tally.deleted, 0u);
    }
  }
}

TEST_F(SyncEndToEnd, ACancelledSynchronisationLeavesNoPartialFolderNorRecord) {
  {
    // Random bytes, which rsync's compression cannot shorten.
    std::mt19937_64 draw(7);
    fs::create_directories(local_);
    std::ofstream big(local_ / "big.bin", std::ios::binary);
    std::vector<std::uint64_t> block(1 << 16);
    for (int i = 0; i < 256; ++i) {
      for (auto& word : block) word = draw();
      big.write(reinterpret_cast<const char*>(block.data()), block.size() * sizeof(block[0]));
    }
  }
  fs::create_directories(server_folder_);
  give_to_account(server_folder_);
  const std::string id = save_point();
  auto added = session_->synchronize(id, SyncDirection::ToServer, false, {});
  ASSERT_TRUE(added) << added.error().fmt();
  auto transfers = session_->transfers();
  // Midway: rsync's file of the arriving bytes stands on the server, or its
  // progress has counted some (a quick run may end before it prints any).
  const auto arriving = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(server_folder_, ec))
      if (entry.path().filename().string().rfind(".big.bin.", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(testing::eventually(
      [&] {
        for (const auto& item : transfers->snapshot().items)
          if (item.id == *added)
            return item.state.is<TransferState::Running>() && (item.bytes_done > 0 || arriving());
        return false;
      },
      WAIT));
  transfers->cancel(*added);
  auto item = ended(*added);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->state.is<TransferState::Cancelled>());
  // The line ends at the stop; the stopped task cleans up after it.
  auto left = session_->shared()->relay_slot().left();
  ASSERT_TRUE(left);
  const auto partial = [&] {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(server_folder_, ec))
      if (entry.path().filename() == ".tsy-partial") return true;
    return false;
  };
  EXPECT_TRUE(testing::eventually([&] { return !partial() && left->runs().empty(); }, WAIT));
}

// `size` bytes that nothing compresses, different for each seed.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 draw(seed);
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    const std::uint64_t word = draw();
    std::memcpy(bytes.data() + at, &word, 8);
  }
  return bytes;
}

// A synchronisation that a full disk stops says whose disk it is (the
// server's, by the point's folder; this computer's, by the point's own) and
// leaves the file it would have replaced as it was. Its run stays recorded
// with rsync's partial folder until its line is cleared or the connection's
// next session opens; either removes both.
TEST_F(SyncEndToEnd, AFullDiskStopsASynchronisationUntilItsLineOrTheNextSessionCleansUp) {
  const std::string id = save_point();
  struct Case {
    const char* label;
    SyncDirection direction;
    bool cleared;  // else a new session of the connection
  };
  const Case cases[] = {
      {"sent, then cleared", SyncDirection::ToServer, true},
      {"sent, then a new session", SyncDirection::ToServer, false},
      {"brought back, then cleared", SyncDirection::FromServer, true},
      {"brought back, then a new session", SyncDirection::FromServer, false},
  };
  const std::string old_bytes = random_bytes(1 << 20, 30);
  const std::string new_bytes = random_bytes(12 << 20, 31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool up = c.direction == SyncDirection::ToServer;
    const fs::path small = up ? server_folder_ : local_;
    const fs::path other = up ? local_ : server_folder_;
    fs::create_directories(server_folder_);
    fs::create_directories(local_);
    testing::Tmpfs disk(small, "8m", up ? account_->uid : ::getuid(),
                        up ? account_->gid : ::getgid());
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    write(small / "big.bin", old_bytes);
    write(other / "big.bin", new_bytes);
    give_to_account(server_folder_);

    auto item = synchronize(id, {}, c.direction);
    ASSERT_TRUE(item) << item.error().fmt();
    const auto* failed = item->state.as<TransferState::Failed>();
    ASSERT_TRUE(failed) << "the synchronisation did not fail";
    if (up) {
      EXPECT_EQ(failed->problem, Problem(Problem::NoSpace{server_folder_.string()}))
          << failed->problem.fmt();
    } else {
      const auto* full = failed->problem.as<Problem::Local>();
      EXPECT_TRUE(full && full->kind == LocalIssue::Full && full->path == local_.string())
          << failed->problem.fmt();
    }
    EXPECT_TRUE(fs::exists(small / ".tsy-partial")) << "rsync kept no partial file";
    auto left = session_->shared()->relay_slot().left();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->runs().size(), 1u);

    if (c.cleared) {
      session_->transfers()->clear_finished();
    } else {
      session_ = nullptr;
      core_ = nullptr;
      // The core that went lets go of the app folder from its own threads.
      ASSERT_TRUE(testing::eventually([&] { return open_core(); }, WAIT));
      core_->set_programs("rsync", TSY_RELAY_PROGRAM);
      auto window = open_window(connection_id_, observer_);
      ASSERT_TRUE(window) << window.error().fmt();
      session_ = *window;
      left = session_->shared()->relay_slot().left();
      ASSERT_TRUE(left);
    }
    EXPECT_TRUE(testing::eventually(
        [&] { return !fs::exists(small / ".tsy-partial") && left->runs().empty(); }, WAIT))
        << "the partial folder or its record stayed";
    const auto here = tree(small);
    EXPECT_EQ(here.size(), 1u) << "something of the run stayed beside the file";
    EXPECT_TRUE(here.count("big.bin") && here.at("big.bin") == old_bytes);
    EXPECT_TRUE(read_text(other / "big.bin") == new_bytes);
    session_->transfers()->clear_finished();
  }
}

// A point brought back puts each file of this computer it replaces in the
// desktop's trash from the place it had, where a file manager's Restore
// puts it back; nothing of the run stays beside the point's files, nor in
// the app's folder.
TEST_F(SyncEndToEnd, BroughtBackTheReplacedFilesOfThisComputerAreKept) {
  write(local_ / "page.html", "mine");
  write(local_ / "css/site.css", "my style");
  write(local_ / "only-here.txt", "stays");
  write(server_folder_ / "page.html", "theirs!");
  write(server_folder_ / "css/site.css", "their style");
  write(server_folder_ / "new.txt", "new");
  give_to_account(server_folder_);
  const auto on_server = tree(server_folder_);
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  platform_->set_trash_folder(bin.string());
  const std::string id = save_point();
  auto shown = preview(id, SyncDirection::FromServer);
  ASSERT_TRUE(shown) << shown.error().fmt();
  EXPECT_TRUE(shown->to_delete.empty());
  EXPECT_FALSE(shown->asks_deletions);
  EXPECT_EQ(shown->server_items, 0u);
  auto item = synchronize(id, {}, SyncDirection::FromServer);
  ASSERT_TRUE(item) << item.error().fmt();
  ASSERT_TRUE(item->state.is<TransferState::Done>()) << item->state.as<TransferState::Failed>()->problem.fmt();
  // Nothing of the run beside the files: the tree is exactly this.
  EXPECT_EQ(tree(local_), (std::map<std::string, std::string>{{"page.html", "theirs!"},
                                                              {"css", "/"},
                                                              {"css/site.css", "their style"},
                                                              {"new.txt", "new"},
                                                              {"only-here.txt", "stays"}}));
  EXPECT_EQ(tree(server_folder_), on_server);
  auto from = platform_->trashed();
  std::sort(from.begin(), from.end());
  EXPECT_EQ(from, (std::vector<std::string>{(local_ / "css/site.css").string(),
                                            (local_ / "page.html").string()}));
  EXPECT_EQ(testing::TempDir::files_in(bin),
            (std::map<std::string, std::string>{{"page.html", "mine"}, {"site.css", "my style"}}));
  EXPECT_FALSE(fs::exists(core_->store()->app_folder() / "replaced"));
}

// Where the trash takes nothing, a point brought back leaves the file it
// would have replaced as it was, says so, and leaves nothing of its run.
TEST_F(SyncEndToEnd, BroughtBackAFileTheTrashRefusesStaysAndTheRunSaysSo) {
  write(local_ / "page.html", "mine");
  write(server_folder_ / "page.html", "theirs!");
  write(server_folder_ / "new.txt", "new");
  give_to_account(server_folder_);
  platform_->set_trash(testing::MemoryPlatform::Mode::Fails);
  const std::string id = save_point();
  auto item = synchronize(id, {}, SyncDirection::FromServer);
  ASSERT_TRUE(item) << item.error().fmt();
  const auto* failed = item->state.as<TransferState::Failed>();
  ASSERT_TRUE(failed) << "the run did not say the trash refused";
  const auto* local = failed->problem.as<Problem::Local>();
  ASSERT_TRUE(local) << failed->problem.fmt();
  EXPECT_EQ(local->path, (local_ / "page.html").string());
  EXPECT_EQ(tree(local_), (std::map<std::string, std::string>{{"page.html", "mine"},
                                                              {"new.txt", "new"}}));
  auto left = session_->shared()->relay_slot().left();
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->runs().empty());
}

TEST_F(SyncEndToEnd, PointsThatMayNotRunAreRefused) {
  write(local_ / "page.html", "mine");
  fs::create_directories(server_folder_);
  give_to_account(server_folder_);
  auto store = core_->store();
  // Points that a save's checks would refuse now: one kept before the home
  // was known, one whose local folder became this computer's root since.
  // Each is tried alone, since the home holds every other point.
  const fs::path wide_folder = dir_.path() / "wide";
  fs::create_directories(wide_folder);
  fs::create_directories(dir_.path() / "h");
  struct Case {
    SyncPoint point;
    Bytes home_at_save;
    SyncDirection direction;
    PointIssue reason;
  } cases[] = {
      {SyncPoint::make(account_->real_home.string(), (dir_.path() / "h").string()), Bytes(),
       SyncDirection::ToServer, PointIssue::HoldsHome},
      {SyncPoint::make((account_->real_home / "other").string(), wide_folder.string()),
       account_->real_home.string(), SyncDirection::FromServer, PointIssue::LocalTooWide},
  };
  for (const auto& c : cases) {
    auto kept = run<sync_points::Saved>([&] {
      return sync_points::save(*store, connection_id_, c.home_at_save, c.point);
    });
    ASSERT_TRUE(kept) << kept.error().fmt();
    const std::string point = kept->point.id;
    if (c.point.local == wide_folder.string()) {
      fs::remove(wide_folder);
      fs::create_directory_symlink("/", wide_folder);
    }
    for (const std::string& id : {point, std::string("unknown")}) {
      const std::string journal_before = core_->diagnostics();
      auto previewed = preview(id, c.direction);
      EXPECT_NE(core_->diagnostics(), journal_before) << "a refused preview is journaled";
      auto added = session_->synchronize(id, c.direction, false, {});
      for (const Problem* problem : {previewed ? nullptr : &previewed.error(),
                                     added ? nullptr : &added.error()}) {
        ASSERT_NE(problem, nullptr) << id;
        const auto* refused = problem->as<Problem::SyncPointRefused>();
        if (id == point) {
          ASSERT_TRUE(refused) << problem->fmt();
          EXPECT_EQ(refused->reason, c.reason);
        } else {
          EXPECT_EQ(*problem, Problem(Problem::Missing{Bytes(id)}));
        }
      }
    }
    ASSERT_TRUE(run<void>([&] { return session_->remove_sync_point(point); }));
  }

  const std::string id = save_point();
  Connection connection = *store->connection(connection_id_);
  connection.read_only = true;
  ASSERT_TRUE(run<Connection>([&] { return store->save_connection(connection); }));
  auto refused = session_->synchronize(id, SyncDirection::ToServer, false, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<Problem::ReadOnly>()) << refused.error().fmt();
  // Bringing back writes only on this computer.
  auto back = session_->synchronize(id, SyncDirection::FromServer, false, {});
  ASSERT_TRUE(back) << back.error().fmt();
  EXPECT_TRUE(ended(*back).has_value());
}

// A run that goes on through the relay until it is stopped: the server's
// side waits for the end of its input before rsync would start, and this
// run's words carry a marker of its own.
class HeldRuns : public SyncEndToEnd {
 protected:
  void SetUp() override {
    SyncEndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    marker_ = "held-run-" + std::to_string(::getpid());
    core_->set_programs(wrapper("rsync", "").string(), TSY_RELAY_PROGRAM);
    write(local_ / "one.txt", "one");
    fs::create_directories(server_folder_);
    give_to_account(server_folder_);
    id_ = save_point();
  }
  // A local rsync named after the marker that starts after `pause`.
  fs::path wrapper(const std::string& name, const std::string& pause) const {
    const fs::path path = dir_.path() / (marker_ + "-" + name);
    std::ofstream(path) << "#!/bin/sh\n"
                        << pause << "\nexec rsync --rsync-path='cat >/dev/null; : " << marker_
                        << "; rsync' \"$@\"\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // The preview's rsync and its relay run, and the server runs the relay's
  // command.
  bool running() const {
    return !processes("rsync", marker_).empty() && !processes("tsy-relay", marker_).empty() &&
           !processes("", marker_, account_->uid).empty();
  }
  bool none_left() const { return processes("", marker_).empty(); }
  // Long enough for a killed rsync's relay to see its end, and for a
  // wrapper's pause.
  static constexpr auto ENDED_WITHIN = std::chrono::seconds(10);

  std::string marker_;
  std::string id_;
};

TEST_F(HeldRuns, AStoppedPreviewLeavesNoRsyncNorRelay) {
  auto cancel = Cancellation::make();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  session_->preview_sync(id_, SyncDirection::ToServer, false, cancel,
                         [answered](auto) { *answered = true; });
  ASSERT_TRUE(testing::eventually([&] { return running(); }, WAIT));
  cancel->cancel();
  EXPECT_TRUE(testing::eventually([&] { return answered->load(); }, WAIT));
  EXPECT_TRUE(testing::eventually([&] { return none_left(); }, ENDED_WITHIN));
}

// The way a test ends, and the way the app's core goes: the session, the
// core and their runtime go while the run goes on.
TEST_F(HeldRuns, AnEndedCoreLeavesNoRsyncNorRelay) {
  session_->preview_sync(id_, SyncDirection::ToServer, false, nullptr, [](auto) {});
  ASSERT_TRUE(testing::eventually([&] { return running(); }, WAIT));
  session_.reset();
  core_.reset();
  rt_.stop();
  EXPECT_TRUE(testing::eventually([&] { return none_left(); }, ENDED_WITHIN));
}

// A run goes with what holds it while the core stays: a stopped
// synchronisation ends its item's rsync, and the last window leaving ends
// its session and the preview it ran.
TEST_F(HeldRuns, AStoppedSynchronisationOrAClosedSessionLeavesNoRsyncNorRelay) {
  std::optional<std::uint64_t> item;
  struct Case {
    const char* name;
    std::function<void()> start;
    std::function<void()> stop;
  };
  const Case cases[] = {
      {"a stopped synchronisation",
       [&] {
         auto added = session_->synchronize(id_, SyncDirection::ToServer, false, {});
         ASSERT_TRUE(added) << added.error().fmt();
         item = *added;
       },
       [&] { session_->transfers()->cancel(*item); }},
      {"a closed session",
       [&] { session_->preview_sync(id_, SyncDirection::ToServer, false, nullptr, [](auto) {}); },
       [&] { session_->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testing::eventually([&] { return running(); }, WAIT));
    c.stop();
    EXPECT_TRUE(testing::eventually([&] { return none_left(); }, ENDED_WITHIN));
  }
}

// The way the tests left runs behind: the core goes after its rsync was
// started and before the relay's connection is taken. The relay then
// meets a listener that nobody serves.
TEST_F(HeldRuns, ACoreEndedAsItsRsyncStartsLeavesNoRsyncNorRelay) {
  const fs::path late = wrapper("late", "[ \"$1\" = --version ] || sleep 2");
  core_->set_programs(late.string(), TSY_RELAY_PROGRAM);
  session_->preview_sync(id_, SyncDirection::ToServer, false, nullptr, [](auto) {});
  ASSERT_TRUE(testing::eventually(
      [&] {
        for (pid_t pid : processes("", late.string()))
          if (read_text("/proc/" + std::to_string(pid) + "/cmdline").find("--dry-run") !=
              std::string::npos)
            return true;
        return false;
      },
      WAIT));
  session_.reset();
  core_.reset();
  rt_.stop();
  EXPECT_TRUE(testing::eventually([&] { return none_left(); }, ENDED_WITHIN));
}


// A point brought back records the folder that keeps what its run
// replaces, beside the point's files, before rsync writes: a run that never
// reaches its end leaves it listed for the next session to put in the trash.
// Its preview goes as it is; the run itself is held.
TEST_F(HeldRuns, APointBroughtBackRecordsTheFolderOfWhatItsRunReplaces) {
  const fs::path held =
      wrapper("fetch", "case \" $* \" in *\" --dry-run \"*) exec rsync \"$@\";; esac");
  core_->set_programs(held.string(), TSY_RELAY_PROGRAM);
  write(server_folder_ / "one.txt", "theirs");
  give_to_account(server_folder_);
  auto added = session_->synchronize(id_, SyncDirection::FromServer, false, {});
  ASSERT_TRUE(added) << added.error().fmt();
  ASSERT_TRUE(testing::eventually([&] { return running(); }, WAIT));
  auto left = session_->shared()->relay_slot().left();
  ASSERT_TRUE(left);
  std::vector<std::string> kept;
  for (const queue::LeftBehind& run : left->runs()) {
    const fs::path path(run.path);
    if (run.side == queue::LeftBehind::Side::Local &&
        path.filename().string().starts_with(".tsy-replaced-"))
      kept.push_back(path.parent_path().string());
  }
  EXPECT_EQ(kept, std::vector<std::string>{local_.string()});

  session_->transfers()->cancel(*added);
  auto item = ended(*added);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->state.is<TransferState::Cancelled>());
  EXPECT_TRUE(testing::eventually([&] { return left->runs().empty(); }, WAIT));
  EXPECT_EQ(tree(local_), (std::map<std::string, std::string>{{"one.txt", "one"}}));
  EXPECT_TRUE(platform_->trashed().empty());
  EXPECT_TRUE(testing::eventually([&] { return none_left(); }, ENDED_WITHIN));
}

}  // namespace
}  // namespace tessaly
