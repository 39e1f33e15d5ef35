// The queue's items carried by rsync through the session's own connection,
// end to end through a fault proxy: a large file replacing one, a cancel
// that leaves no partial folder behind, and a cut line that goes on from
// rsync's partial file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "api/session.h"
#include "api/transfer_queue.h"
#include "queue/left_runs.h"
#include "rsync/relay.h"
#include "rsync/runner.h"
#include "session/relay.h"
#include "session/shared.h"
#include "support/fault_proxy.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/session_bed.h"
#include "support/sshd_tools.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/tmpfs.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint64_t LARGE = 40ull << 20;
// Past the size from which a single file goes by rsync.
constexpr std::uint64_t RSYNC_BIG = 9ull << 20;

// `size` bytes that nothing compresses, different for each seed.
std::string random_bytes(std::uint64_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::uint64_t at = 0; at + 8 <= size; at += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + at, &word, 8);
  }
  return bytes;
}

// Every `.tsy-partial` folder under root.
std::vector<std::string> partial_folders(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == ".tsy-partial") found.push_back(entry.path().string());
  return found;
}

// Whether a process of the user named `program` is running.
bool runs_as(uid_t uid, const std::string& program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != uid) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == program) return true;
  }
  return false;
}

// The program whose download QueueByRsync kills: a run of this test program
// of its own (a fork of it, made after earlier tests started their threads,
// would carry a whole core on a copy of locks that those threads held),
// told by its environment where the app folder is, which connection and
// what to fetch where.
constexpr const char* KILLED_FOLDER = "TESSALY_KILLED_DOWNLOAD_FOLDER";
constexpr const char* KILLED_ID = "TESSALY_KILLED_DOWNLOAD_ID";
constexpr const char* KILLED_FROM = "TESSALY_KILLED_DOWNLOAD_FROM";
constexpr const char* KILLED_INTO = "TESSALY_KILLED_DOWNLOAD_INTO";

// The timings of the suite's cores: a cut line is seen within seconds.
ssh::Timings rsync_timings() {
  ssh::Timings timings;
  timings.keepalive = 1s;
  timings.keepalive_max = 2;
  timings.delays = {200ms};
  return timings;
}

class QueueByRsync : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    if (!rsync::local_rsync_usable("rsync")) GTEST_SKIP() << "no rsync 3.2.4 or later here";
    timings_ = rsync_timings();
    ASSERT_TRUE(open_core(timings_));
    core_->set_programs("rsync", TSY_RELAY_PROGRAM);
    proxy_ = std::make_unique<testing::FaultProxy>(server_->port());
    top_ = account_->home / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(top_);
    fs::create_directories(top_);
    give(top_);
    auto stored = save_trusted(connection_for(*account_, "Relay through the proxy", proxy_->port()),
                               *server_, proxy_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    auto window = open_window(stored->id, std::make_shared<testing::RecordingObserver>());
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
  }
  void TearDown() override {
    session_ = nullptr;
    core_ = nullptr;
    if (server_) fs::remove_all(top_);
  }

  void give(const fs::path& path) const {
    ::lchown(path.c_str(), account_->uid, account_->gid);
    if (fs::is_directory(fs::symlink_status(path)))
      for (const auto& entry : fs::recursive_directory_iterator(path))
        ::lchown(entry.path().c_str(), account_->uid, account_->gid);
  }
  void server_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    testing::TempDir::write(path, bytes);
    give(top_);
  }
  static void local_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    testing::TempDir::write(path, bytes);
  }

  // Bytes the session's relay carried to the server, and back, so far.
  std::uint64_t relay_sent() const {
    auto listener = session_->shared()->relay_slot().listener([] { return nullptr; });
    return listener ? listener->shared()->sent_bytes.load() : 0;
  }
  std::uint64_t relay_received() const {
    auto listener = session_->shared()->relay_slot().listener([] { return nullptr; });
    return listener ? listener->shared()->received_bytes.load() : 0;
  }
  std::vector<queue::LeftBehind> left_runs() const {
    auto left = session_->shared()->relay_slot().left();
    return left ? left->runs() : std::vector<queue::LeftBehind>{};
  }

  std::optional<TransferItem> item(std::uint64_t id) {
    for (const auto& it : session_->transfers()->snapshot().items)
      if (it.id == id) return it;
    return std::nullopt;
  }
  // The item once it has ended, at most `limit`.
  std::optional<TransferItem> ended(std::uint64_t id, std::chrono::milliseconds limit = WAIT) {
    std::optional<TransferItem> found;
    testing::eventually(
        [&] {
          found = item(id);
          return found && found->state.ended();
        },
        limit);
    return found && found->state.ended() ? found : std::nullopt;
  }
  // Waits until the relay has carried `bytes` more than `from` while the
  // item still runs.
  bool relayed_past(std::uint64_t id, std::uint64_t from, std::uint64_t bytes) {
    return testing::eventually(
        [&] {
          auto it = item(id);
          return relay_sent() >= from + bytes || !it || it->state.ended();
        },
        WAIT) &&
           relay_sent() >= from + bytes;
  }
  static std::string state_text(const TransferState& state) {
    if (const auto* failed = state.as<TransferState::Failed>()) return failed->problem.fmt();
    return std::to_string(state.value().index());
  }

  // Every name of a run's own under root (its kept folders, its partial
  // folders, a file waiting for its place).
  static std::vector<std::string> left_by_runs(const fs::path& root) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".tsy-") || name.ends_with(".tsy-waiting"))
        left.push_back(entry.path().string());
    }
    return left;
  }
  // The folder where a download's run keeps what it replaced in `folder`,
  // empty when there is none.
  static fs::path kept_folder(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().filename().string().starts_with(".tsy-replaced-")) return entry.path();
    return {};
  }
  // Whether an rsync of this computer runs for a path under `root`.
  static bool rsync_runs_for(const fs::path& root) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
      // Read by hand: a process may end between the listing and the read.
      const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      std::string words;
      char chunk[4096];
      for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        words.append(chunk, static_cast<std::size_t>(n));
      ::close(fd);
      const std::string program = words.substr(0, words.find('\0'));
      if (fs::path(program).filename() != "rsync") continue;
      if (words.find(root.string()) != std::string::npos) return true;
    }
    return false;
  }

  // Whether no core holds the app folder.
  bool app_folder_free() const {
    const fs::path lock = dir_.path() / "app" / Store::LOCK_FILE;
    const int fd = ::open(lock.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }

  std::unique_ptr<testing::FaultProxy> proxy_;
  fs::path top_;
  ssh::Timings timings_;
};

// A large file replacing one goes by rsync either way and arrives whole.
TEST_F(QueueByRsync, ALargeFileReplacesOneByteForByteEitherWay) {
  const std::string ours = random_bytes(LARGE, 1);
  const std::string theirs = random_bytes(LARGE, 2);
  const fs::path here = dir_.path() / "here";
  local_file(here / "disk.img", ours);
  server_file(top_ / "disk.img", theirs);
  auto transfers = session_->transfers();

  const std::uint64_t before_up = relay_sent();
  auto up = transfers->upload({(here / "disk.img").string()}, top_.string(), Conflicts::Replace);
  ASSERT_EQ(up.size(), 1u);
  auto sent = ended(up[0]);
  ASSERT_TRUE(sent) << "the upload did not end";
  ASSERT_TRUE(sent->state.is<TransferState::Done>()) << state_text(sent->state);
  EXPECT_GE(relay_sent() - before_up, LARGE * 9 / 10) << "rsync carried it through the relay";
  EXPECT_TRUE(testing::TempDir::read(top_ / "disk.img") == ours);
  EXPECT_EQ(sent->bytes_done, LARGE);

  // The server's copy changes in its middle; the download brings it back
  // over the local file.
  std::string changed = ours;
  std::fill_n(changed.begin() + LARGE / 2, 4096, 'x');
  server_file(top_ / "disk.img", changed);
  const std::uint64_t before_down = relay_received();
  auto down = transfers->download({(top_ / "disk.img").string()}, here.string(),
                                  Conflicts::Replace);
  ASSERT_EQ(down.size(), 1u);
  auto fetched = ended(down[0]);
  ASSERT_TRUE(fetched) << "the download did not end";
  ASSERT_TRUE(fetched->state.is<TransferState::Done>()) << state_text(fetched->state);
  EXPECT_TRUE(testing::TempDir::read(here / "disk.img") == changed);
  // Only the changed block and the checksums came back.
  EXPECT_GT(relay_received(), before_down);
  EXPECT_LT(relay_received() - before_down, LARGE / 4);

  EXPECT_TRUE(partial_folders(top_).empty());
  EXPECT_TRUE(partial_folders(here).empty());
  EXPECT_TRUE(left_runs().empty());
}

// What rsync replaces on this computer, merging a folder or replacing a
// large file, goes to the desktop's trash whole under its own name, from
// where it was; a file like the server's is left alone. Where the trash
// takes nothing, those files stay as they were and are said to have failed.
TEST_F(QueueByRsync, WhatADownloadReplacesGoesToTheDesktopsTrash) {
  constexpr std::uint64_t BIG = 9ull << 20;  // goes by rsync when it replaces one
  server_file(top_ / "site/index.html", "<h1>the server's</h1>");
  server_file(top_ / "site/css/a.css", random_bytes(70'000, 3));
  server_file(top_ / "site/same.txt", "alike");
  server_file(top_ / "disk.img", random_bytes(BIG, 4));
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  platform_->set_trash_folder(bin.string());
  auto transfers = session_->transfers();
  struct Case {
    const char* label;
    testing::MemoryPlatform::Mode trash;
  };
  for (const Case& c : {Case{"taken", testing::MemoryPlatform::Mode::Works},
                        Case{"refused", testing::MemoryPlatform::Mode::Fails}}) {
    SCOPED_TRACE(c.label);
    platform_->set_trash(c.trash);
    const fs::path into = dir_.path() / c.label;
    const fs::path site = into / "site";
    local_file(site / "index.html", "<h1>edited here, newer</h1>");
    local_file(site / "css/a.css", random_bytes(90'000, 5));
    local_file(site / "same.txt", "alike");
    local_file(site / "only-here.txt", "mine");
    local_file(into / "disk.img", random_bytes(BIG, 6));
    // Alike, but not to rsync's eyes: its time differs from the server's.
    fs::last_write_time(site / "same.txt", fs::file_time_type::clock::now() - 100h);
    const std::size_t trashed_before = platform_->trashed().size();
    const std::uint64_t received_before = relay_received();

    auto folder =
        transfers->download({(top_ / "site").string()}, into.string(), Conflicts::Replace);
    auto file =
        transfers->download({(top_ / "disk.img").string()}, into.string(), Conflicts::Replace);
    ASSERT_EQ(folder.size(), 1u);
    ASSERT_EQ(file.size(), 1u);
    auto merged = ended(folder[0]);
    auto replaced = ended(file[0]);
    ASSERT_TRUE(merged && replaced) << "the downloads did not end";
    EXPECT_GE(relay_received() - received_before, BIG) << "rsync carried them through the relay";
    EXPECT_TRUE(merged->by_rsync && replaced->by_rsync);
    if (c.trash == testing::MemoryPlatform::Mode::Works) {
      ASSERT_TRUE(merged->state.is<TransferState::Done>()) << state_text(merged->state);
      ASSERT_TRUE(replaced->state.is<TransferState::Done>()) << state_text(replaced->state);
      EXPECT_EQ(testing::TempDir::files_in(site),
                (std::map<std::string, std::string>{{"index.html", "<h1>the server's</h1>"},
                                                    {"css/a.css", random_bytes(70'000, 3)},
                                                    {"same.txt", "alike"},
                                                    {"only-here.txt", "mine"}}));
      EXPECT_TRUE(testing::TempDir::read(into / "disk.img") == random_bytes(BIG, 4));
      const auto trashed = testing::TempDir::files_in(bin);
      ASSERT_EQ(trashed.size(), 3u);
      EXPECT_EQ(trashed.at("index.html"), "<h1>edited here, newer</h1>");
      EXPECT_TRUE(trashed.at("a.css") == random_bytes(90'000, 5));
      EXPECT_TRUE(trashed.at("disk.img") == random_bytes(BIG, 6));
      auto from = platform_->trashed();
      std::sort(from.begin(), from.end());
      EXPECT_EQ(from, (std::vector<std::string>{(into / "disk.img").string(),
                                                (site / "css/a.css").string(),
                                                (site / "index.html").string()}));
    } else {
      ASSERT_TRUE(merged->state.is<TransferState::DoneWithRemarks>()) << state_text(merged->state);
      ASSERT_TRUE(replaced->state.is<TransferState::Failed>()) << state_text(replaced->state);
      EXPECT_TRUE(replaced->state.as<TransferState::Failed>()->problem.is<Problem::Local>());
      EXPECT_EQ(testing::TempDir::files_in(site),
                (std::map<std::string, std::string>{{"index.html", "<h1>edited here, newer</h1>"},
                                                    {"css/a.css", random_bytes(90'000, 5)},
                                                    {"same.txt", "alike"},
                                                    {"only-here.txt", "mine"}}));
      EXPECT_TRUE(testing::TempDir::read(into / "disk.img") == random_bytes(BIG, 6));
      EXPECT_EQ(platform_->trashed().size(), trashed_before);
    }
    // Nothing of the run is left beside the files.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(into)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".tsy-")) left.push_back(entry.path().string());
    }
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

struct RefusedCase {
  const char* label;
  ConflictChoice choice;
  bool replaced;  // the server's bytes took the place
  bool beside;    // the server's bytes arrived under a numbered name
};

// Where the trash takes nothing of what a run by rsync replaced, the window
// of the gesture is asked, once for all, and its answer settles each file:
// replaced without a copy, both kept, or the one here kept.
TEST_F(QueueByRsync, WhatTheTrashRefusesAfterARunIsSettledAsTheWindowAnswers) {
  const std::string theirs = random_bytes(RSYNC_BIG, 10);
  const std::string ours = random_bytes(RSYNC_BIG, 11);
  server_file(top_ / "disk.img", theirs);
  server_file(top_ / "site/index.html", "<h1>the server's</h1>");
  platform_->set_trash(testing::MemoryPlatform::Mode::Fails);
  const RefusedCase cases[] = {
      {"replace", ConflictChoice::Replace, true, false},
      {"keep_both", ConflictChoice::KeepBoth, false, true},
      {"skip", ConflictChoice::Skip, false, false},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path into = dir_.path() / c.label;
    local_file(into / "disk.img", ours);
    local_file(into / "site/index.html", "<h1>edited here</h1>");
    auto asker = std::make_shared<testing::ScriptedAsker>([&](const asker::Question&, std::size_t) {
      return asker::Answer{asker::Answer::Conflict{c.choice, true}};
    });
    auto window = open_window(session_->shared()->id(),
                              std::make_shared<testing::RecordingObserver>(), asker);
    ASSERT_TRUE(window) << window.error().fmt();
    auto transfers = (*window)->transfers();
    auto file =
        transfers->download({(top_ / "disk.img").string()}, into.string(), Conflicts::Replace);
    auto folder =
        transfers->download({(top_ / "site").string()}, into.string(), Conflicts::Replace);
    ASSERT_EQ(file.size(), 1u);
    ASSERT_EQ(folder.size(), 1u);
    auto fetched = ended(file[0]);
    auto merged = ended(folder[0]);
    ASSERT_TRUE(fetched && merged) << "the downloads did not end";
    EXPECT_TRUE(fetched->by_rsync && merged->by_rsync);
    EXPECT_TRUE(fetched->state.is<TransferState::Done>()) << state_text(fetched->state);
    EXPECT_TRUE(merged->state.is<TransferState::Done>()) << state_text(merged->state);
    for (const auto& question : asker->questions()) {
      const auto& asked = std::get<asker::Question::Conflict>(question.value).question;
      EXPECT_TRUE(asked.untrashed.has_value());
    }
    // One question for each gesture: the second file of it follows.
    EXPECT_EQ(asker->questions().size(), 2u);

    std::map<std::string, std::string> expected;
    expected["disk.img"] = c.replaced ? theirs : ours;
    expected["site/index.html"] = c.replaced ? "<h1>the server's</h1>" : "<h1>edited here</h1>";
    if (c.beside) {
      expected["disk (2).img"] = theirs;
      expected["site/index (2).html"] = "<h1>the server's</h1>";
      EXPECT_EQ(fetched->report->arrived_as, std::optional<std::string>("disk (2).img"));
    }
    const auto here = testing::TempDir::files_in(into);
    EXPECT_EQ(here.size(), expected.size()) << "something of the run stayed beside the files";
    for (const auto& [path, bytes] : expected)
      EXPECT_TRUE(here.count(path) && here.at(path) == bytes) << path;
    EXPECT_EQ(testing::TempDir::read(top_ / "disk.img"), theirs);
    EXPECT_TRUE(platform_->trashed().empty());
  }
}

// A cancel in the middle of a run stops rsync and removes the partial
// folders rsync made on the server, once the server's rsync has gone; the
// file it was replacing is as it was.
TEST_F(QueueByRsync, ACancelRemovesThePartialFoldersOnTheServer) {
  struct Case {
    const char* label;
    bool folder;
  };
  for (const Case c : {Case{"a file replacing one", false}, Case{"a folder", true}}) {
    SCOPED_TRACE(c.label);
    const fs::path here = dir_.path() / (c.folder ? "folder" : "file");
    const fs::path there = top_ / (c.folder ? "folder" : "file");
    const std::string theirs = random_bytes(LARGE, 3);
    local_file(here / "disk.img", random_bytes(LARGE, 4));
    local_file(here / "small.txt", "small");
    server_file(there / "disk.img", theirs);
    // Older than ours: rsync's quick check does not take them for the same.
    fs::last_write_time(there / "disk.img", fs::last_write_time(there / "disk.img") - 1h);
    const fs::path what = c.folder ? here : here / "disk.img";
    proxy_->delay(30ms);

    auto transfers = session_->transfers();
    const std::uint64_t before = relay_sent();
    auto ids = transfers->upload({what.string()}, (c.folder ? top_ : there).string(),
                                 Conflicts::Replace);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(relayed_past(ids[0], before, LARGE / 3))
        << "rsync did not get going";
    transfers->cancel(ids[0]);
    auto stopped = ended(ids[0]);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->state.is<TransferState::Cancelled>()) << state_text(stopped->state);
    proxy_->delay(0ms);

    ASSERT_TRUE(testing::eventually([&] { return !runs_as(account_->uid, "rsync"); }, WAIT))
        << "the server's rsync did not end";
    // The line ends at the stop; the stopped task cleans up after it.
    EXPECT_TRUE(testing::eventually(
        [&] { return partial_folders(top_).empty() && left_runs().empty(); }, WAIT))
        << partial_folders(top_).size() << " partial folders left";
    EXPECT_TRUE(testing::TempDir::read(there / "disk.img") == theirs);
  }
}

// A cut in the middle of a run: the item goes on once the session is back,
// rsync takes up its partial file on the server instead of sending it all
// again, and the file arrives whole.
TEST_F(QueueByRsync, ACutRunGoesOnFromItsPartialFile) {
  const std::string ours = random_bytes(LARGE, 5);
  const fs::path here = dir_.path() / "here";
  local_file(here / "disk.img", ours);
  server_file(top_ / "disk.img", random_bytes(LARGE, 6));
  proxy_->delay(30ms);

  auto transfers = session_->transfers();
  const std::uint64_t before = relay_sent();
  auto ids = transfers->upload({(here / "disk.img").string()}, top_.string(), Conflicts::Replace);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(relayed_past(ids[0], before, LARGE * 3 / 5)) << "rsync did not get going";
  const std::uint64_t at_cut = relay_sent();
  proxy_->cut();
  proxy_->delay(0ms);

  auto done = ended(ids[0], 2 * WAIT);
  ASSERT_TRUE(done) << "the item did not end";
  ASSERT_TRUE(done->state.is<TransferState::Done>()) << state_text(done->state);
  EXPECT_TRUE(done->resumed);
  EXPECT_TRUE(testing::TempDir::read(top_ / "disk.img") == ours);
  // What the first run brought stayed on the server: the second sent well
  // under the whole file again.
  EXPECT_LT(relay_sent() - at_cut, LARGE * 3 / 4);
  EXPECT_EQ(done->bytes_done, LARGE);
  EXPECT_TRUE(partial_folders(top_).empty());
  EXPECT_TRUE(left_runs().empty());
}

// A run by rsync that a full disk stops, either way: rsync gives up, the
// SFTP passes meet the same full disk, and the line says whose disk it is
// (the server's, by the file's name; this computer's, by the folder written
// into). The file it would have replaced is as it was, and nothing of the
// run stays on the small disk (rsync's partial folder, a partial file) nor
// in the record of runs left behind, before the line is cleared or after.
TEST_F(QueueByRsync, ARunStoppedByAFullDiskLeavesNothingOnEitherSide) {
  constexpr std::uint64_t NEW = 20ull << 20;
  constexpr std::uint64_t OLD = 1ull << 20;
  struct Case {
    const char* label;
    bool upload;
  };
  for (const Case c : {Case{"down", false}, Case{"up", true}}) {
    SCOPED_TRACE(c.label);
    // The small disk holds the old file; the other side the new one.
    const fs::path small = (c.upload ? top_ : dir_.path()) / (std::string("small-") + c.label);
    const fs::path other = (c.upload ? dir_.path() : top_) / (std::string("source-") + c.label);
    fs::create_directories(small);
    fs::create_directories(other);
    const uid_t uid = c.upload ? account_->uid : ::getuid();
    const gid_t gid = c.upload ? account_->gid : ::getgid();
    testing::Tmpfs disk(small, "12m", uid, gid);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string old_bytes = random_bytes(OLD, 20);
    const std::string new_bytes = random_bytes(NEW, 21);
    if (c.upload) {
      server_file(small / "big.bin", old_bytes);
      local_file(other / "big.bin", new_bytes);
    } else {
      local_file(small / "big.bin", old_bytes);
      server_file(other / "big.bin", new_bytes);
    }
    auto transfers = session_->transfers();
    const std::uint64_t carried_before = relay_sent() + relay_received();
    auto ids = c.upload ? transfers->upload({(other / "big.bin").string()}, small.string(),
                                            Conflicts::Replace)
                        : transfers->download({(other / "big.bin").string()}, small.string(),
                                              Conflicts::Replace);
    ASSERT_EQ(ids.size(), 1u);
    auto stopped = ended(ids[0]);
    ASSERT_TRUE(stopped) << "the transfer did not end";
    EXPECT_GT(relay_sent() + relay_received() - carried_before, OLD) << "rsync did not run";
    const auto* failed = stopped->state.as<TransferState::Failed>();
    ASSERT_TRUE(failed) << state_text(stopped->state);
    if (c.upload) {
      EXPECT_EQ(failed->problem, Problem(Problem::NoSpace{(small / "big.bin").string()}))
          << failed->problem.fmt();
    } else {
      const auto* full = failed->problem.as<Problem::Local>();
      EXPECT_TRUE(full && full->kind == LocalIssue::Full && full->path == small.string())
          << failed->problem.fmt();
    }

    const auto nothing_left = [&] {
      const auto there = testing::TempDir::files_in(small);
      std::vector<std::string> names;
      for (const auto& entry : fs::recursive_directory_iterator(small))
        names.push_back(entry.path().lexically_relative(small).string());
      return names == std::vector<std::string>{"big.bin"} && there.count("big.bin") &&
             there.at("big.bin") == old_bytes && left_runs().empty();
    };
    EXPECT_TRUE(nothing_left()) << "the run left something on the small disk";
    EXPECT_TRUE(testing::TempDir::read(other / "big.bin") == new_bytes);
    transfers->clear_finished();
    EXPECT_TRUE(testing::eventually([&] { return transfers->snapshot().items.empty(); }, WAIT));
    EXPECT_TRUE(nothing_left()) << "the run left something once cleared";
  }
}

// A core of its own on the folder it is given, the password kept, the
// download started, then nothing but waiting to be killed; it ends by
// itself, failing, past twice a wait.
TEST(QueueByRsyncChild, DISABLED_DownloadsUntilKilled) {
  const char* folder = std::getenv(KILLED_FOLDER);
  if (!folder) GTEST_SKIP() << "run by QueueByRsync as the program it kills";
  const fs::path dir = folder;
  const std::string id = std::getenv(KILLED_ID);
  auto platform = std::make_shared<testing::MemoryPlatform>();
  (void)platform->set_secret(Store::account_of(id, Store::SecretKind::Password),
                             std::string(testing::SessionBed::PASSWORD));
  api::Runtime runtime;
  const auto wait = testing::SessionBed::WAIT;
  auto opened = testing::run_call<std::shared_ptr<Core>>(
      runtime,
      [&]() -> asio::awaitable<Result<std::shared_ptr<Core>>> {
        co_return co_await Core::open(runtime, dir / "app", dir / "Downloads", platform, rsync_timings());
      },
      wait);
  if (!opened || !*opened) ::_exit(1);
  std::shared_ptr<Core> core = **opened;
  core->set_programs("rsync", TSY_RELAY_PROGRAM);
  auto asker = std::make_shared<testing::ScriptedAsker>(
      [](const asker::Question&, std::size_t) { return testing::cancel(); });
  auto window = testing::completed<std::shared_ptr<Session>>(
      [&](auto done) {
        core->open_session(id, asker, std::make_shared<testing::RecordingObserver>(), std::move(done));
      },
      wait);
  if (!window || !*window) ::_exit(1);
  (**window)->transfers()->download({std::getenv(KILLED_FROM)}, std::getenv(KILLED_INTO), Conflicts::Replace);
  std::printf("downloading\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(2 * wait);
  ::_exit(2);
}

// A download by rsync whose program is killed while it runs: the files it
// had replaced wait in its folder of kept files, beside the user's. The
// next session of the connection puts each in the desktop's trash from its
// own place, and nothing of the run stays behind. The program that dies is
// a run of the test program with a core of its own on the same app folder.
TEST_F(QueueByRsync, WhatADownloadKilledMidRunReplacedGoesToTheTrashAtTheNextSession) {
  const fs::path into = dir_.path() / "into";
  const fs::path site = into / "site";
  const std::string ours = random_bytes(LARGE, 7);
  server_file(top_ / "site/a.html", "<h1>the server's</h1>");
  server_file(top_ / "site/z.img", random_bytes(LARGE, 8));
  local_file(site / "a.html", "<h1>edited here</h1>");
  local_file(site / "z.img", ours);
  const auto on_server = testing::TempDir::files_in(top_ / "site");
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  platform_->set_trash_folder(bin.string());
  const std::string id = session_->shared()->id();
  // The app folder is the program's while it lives: this core lets go of it
  // first.
  session_ = nullptr;
  core_ = nullptr;
  ASSERT_TRUE(testing::eventually([&] { return app_folder_free(); }, WAIT));
  proxy_->delay(30ms);

  testing::ProcessOptions options;
  options.env = {{KILLED_FOLDER, dir_.path().string()},
                 {KILLED_ID, id},
                 {KILLED_FROM, (top_ / "site").string()},
                 {KILLED_INTO, into.string()}};
  testing::ChildProcess program({fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=QueueByRsyncChild.DISABLED_DownloadsUntilKilled"},
                                options);
  // rsync takes the names in order: a.html has its new bytes, and its old
  // ones wait in the run's folder, while z.img is still on its way.
  fs::path kept;
  ASSERT_TRUE(testing::eventually(
      [&] {
        kept = kept_folder(site);
        return !kept.empty() && fs::exists(kept / "a.html") &&
               testing::TempDir::read(site / "a.html") == "<h1>the server's</h1>";
      },
      WAIT))
      << "rsync did not replace the first file";
  ASSERT_TRUE(program.running()) << "the program ended on its own: " << program.out() << program.err();
  program.signal(SIGKILL);
  ASSERT_TRUE(program.wait_for(WAIT)) << "the killed program did not end";
  proxy_->delay(0ms);
  ASSERT_TRUE(testing::eventually([&] { return !rsync_runs_for(site); }, WAIT))
      << "the killed program's rsync goes on";
  ASSERT_EQ(testing::TempDir::read(kept / "a.html"), "<h1>edited here</h1>");

  ASSERT_TRUE(open_core(timings_));
  auto window = open_window(id, std::make_shared<testing::RecordingObserver>());
  ASSERT_TRUE(window) << window.error().fmt();
  session_ = *window;
  EXPECT_TRUE(testing::eventually([&] { return !fs::exists(kept) && left_runs().empty(); }, WAIT))
      << "the run's folder stays: " << kept;
  EXPECT_EQ(platform_->trashed(), std::vector<std::string>{(site / "a.html").string()});
  EXPECT_EQ(testing::TempDir::files_in(bin),
            (std::map<std::string, std::string>{{"a.html", "<h1>edited here</h1>"}}));
  const auto here = testing::TempDir::files_in(site);
  EXPECT_EQ(here.size(), 2u) << "something of the run stayed beside the files";
  EXPECT_EQ(here.count("a.html") ? here.at("a.html") : "", "<h1>the server's</h1>");
  EXPECT_TRUE(here.count("z.img") && here.at("z.img") == ours) << "z.img changed";
  EXPECT_TRUE(left_by_runs(into).empty()) << left_by_runs(into).front();
  EXPECT_EQ(testing::TempDir::files_in(top_ / "site"), on_server);
}

// What a killed download's run left in its folder of kept files, in each
// step the settling can be cut at, is finished by the connection's next
// session: a new file waiting beside its old one (a), a waiting file whose
// old one already went (b), an old file back at its name with the new one
// waiting (c), an old file kept aside with the new one at its name (d).
// The trash takes the old ones; where it refuses, a window of the session
// is asked as the run would have asked it, and where none answers both
// stay, the new one beside, and the journal says which file went back to
// its earlier version and where its new one is.
TEST_F(QueueByRsync, WhatAKilledDownloadLeftIsFinishedByTheNextSessionInEveryStep) {
  enum class Trash { takes, refusedUnanswered, refusedReplace };
  struct Case {
    const char* label;
    Trash trash;
  };
  const std::string id = session_->shared()->id();
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  for (const Case c : {Case{"the trash takes them", Trash::takes},
                       Case{"refused, nobody answers", Trash::refusedUnanswered},
                       Case{"refused, the window replaces", Trash::refusedReplace}}) {
    SCOPED_TRACE(c.label);
    session_ = nullptr;
    core_ = nullptr;
    ASSERT_TRUE(testing::eventually([&] { return app_folder_free(); }, WAIT));
    const fs::path into = dir_.path() / (std::string("kept-") + std::to_string(int(c.trash)));
    const fs::path kept = into / ".tsy-replaced-0123abcd";
    local_file(kept / "a.txt", "old a");
    local_file(kept / "a.txt.tsy-waiting", "new a");
    local_file(kept / "b.txt.tsy-waiting", "new b");
    local_file(into / "c.txt", "old c");
    local_file(kept / "c.txt.tsy-waiting", "new c");
    local_file(kept / "sub/d.txt", "old d");
    local_file(into / "sub/d.txt", "new d");
    const fs::path record = dir_.path() / "app" / "rsync-left" / (id + ".json");
    fs::create_directories(record.parent_path());
    testing::TempDir::write(record, queue::write_left_runs({queue::kept_run(kept.string())}));
    platform_->set_trash(c.trash == Trash::takes ? testing::MemoryPlatform::Mode::Works
                                                 : testing::MemoryPlatform::Mode::Fails);
    platform_->set_trash_folder(bin.string());
    const std::size_t trashed_before = platform_->trashed().size();
    std::shared_ptr<testing::ScriptedAsker> asker;
    if (c.trash == Trash::refusedReplace)
      asker = std::make_shared<testing::ScriptedAsker>([](const asker::Question&, std::size_t) {
        return asker::Answer{asker::Answer::Conflict{ConflictChoice::Replace, true}};
      });

    ASSERT_TRUE(open_core(timings_));
    auto window = open_window(id, std::make_shared<testing::RecordingObserver>(), asker);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
    EXPECT_TRUE(testing::eventually([&] { return !fs::exists(kept) && left_runs().empty(); }, WAIT))
        << "the run's folder stays: " << kept;

    // The files whose old version the trash was to take, each with its
    // bytes and the name its new one takes beside it when both stay.
    struct Settled {
      const char* name;
      const char* beside;
      const char* old_bytes;
      const char* new_bytes;
    };
    const Settled settled[] = {{"a.txt", "a (2).txt", "old a", "new a"},
                               {"c.txt", "c (2).txt", "old c", "new c"},
                               {"sub/d.txt", "sub/d (2).txt", "old d", "new d"}};
    const bool replaced = c.trash != Trash::refusedUnanswered;
    std::map<std::string, std::string> expected{{"b.txt", "new b"}};
    std::vector<std::string> went;
    for (const Settled& file : settled) {
      expected[file.name] = replaced ? file.new_bytes : file.old_bytes;
      if (!replaced) expected[file.beside] = file.new_bytes;
      went.push_back((into / file.name).string());
    }
    EXPECT_EQ(testing::TempDir::files_in(into), expected);
    const std::vector<std::string> all_trashed = platform_->trashed();
    std::vector<std::string> trashed(all_trashed.begin() + trashed_before, all_trashed.end());
    std::sort(trashed.begin(), trashed.end());
    EXPECT_EQ(trashed, c.trash == Trash::takes ? went : std::vector<std::string>{});
    const std::string journal = core_->diagnostics();
    for (const Settled& file : settled)
      EXPECT_EQ(journal.find((into / file.beside).string()) != std::string::npos, !replaced)
          << journal;
    if (asker) {
      EXPECT_EQ(asker->questions().size(), 1u) << "one answer was for all";
    }
  }
}

// What a run leaves beside the files of this computer (a folder of kept
// files, a file waiting for its place) is never sent: an upload of the
// folder that holds them carries the user's files alone.
TEST_F(QueueByRsync, WhatARunLeftBesideTheFilesIsNeverSent) {
  const fs::path site = dir_.path() / "leftovers" / "site";
  local_file(site / "index.html", "<h1>mine</h1>");
  local_file(site / ".tsy-replaced-0a1b2c/index.html", "<h1>an old copy</h1>");
  local_file(site / "css/a.css.tsy-waiting", "a new file, waiting");
  local_file(site / "css/a.css", random_bytes(RSYNC_BIG, 9));
  auto ids = session_->transfers()->upload({site.string()}, top_.string(), Conflicts::Replace);
  ASSERT_EQ(ids.size(), 1u);
  auto sent = ended(ids[0]);
  ASSERT_TRUE(sent) << "the upload did not end";
  ASSERT_TRUE(sent->state.is<TransferState::Done>()) << state_text(sent->state);
  EXPECT_TRUE(sent->by_rsync);
  const auto there = testing::TempDir::files_in(top_ / "site");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : there) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"css/a.css", "index.html"}));
  EXPECT_TRUE(there.count("css/a.css") && there.at("css/a.css") == random_bytes(RSYNC_BIG, 9));
  EXPECT_TRUE(there.count("index.html") && there.at("index.html") == "<h1>mine</h1>");
  EXPECT_FALSE(fs::exists(top_ / "site" / ".tsy-replaced-0a1b2c"));
}

}  // namespace
}  // namespace tessaly
