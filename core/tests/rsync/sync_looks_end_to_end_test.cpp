// The session's looks at its synchronisation points, over the system's rsync
// through the relay program and a real sshd: what a look counts, when a
// point is looked at again, what a failed look leaves, and that every window
// hears of each look's end.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/session.h"
#include "paths/paths.h"
#include "rsync/runner.h"
#include "session/shared.h"
#include "support/fault_proxy.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/wait.h"

namespace tessaly {

// A count as a failed expectation shows it.
void PrintTo(const SyncPending& known, std::ostream* out) {
  *out << "{" << known.id << ": files " << known.files << ", deleted " << known.deleted
       << ", only " << known.deleted_one.value_or("none")
       << (known.server_missing ? ", server folder missing}" : "}");
}

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  // Equal files of both sides look equal to rsync only with equal times.
  const struct timeval times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

std::uint32_t file_count(const std::vector<mirror::SyncItem>& items) {
  return static_cast<std::uint32_t>(std::count_if(
      items.begin(), items.end(), [](const mirror::SyncItem& item) { return !item.folder; }));
}

class SyncLooksEndToEnd : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    if (!rsync::local_rsync_usable("rsync")) GTEST_SKIP() << "no rsync 3.2.4 or later here";
    ASSERT_TRUE(open_core());
    core_->set_programs("rsync", TSY_RELAY_PROGRAM);
    auto stored = save_trusted(connection_for(*account_, "Looks", server_->port()), *server_,
                               server_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    auto window = open_window(stored->id, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
    ASSERT_TRUE(observer_->wait_for<SessionState::Ready>(WAIT));
    auto other = open_window(stored->id, other_observer_);
    ASSERT_TRUE(other) << other.error().fmt();
    other_ = *other;
    server_root_ = account_->real_home / "looks";
    fs::remove_all(server_root_);
  }
  void TearDown() override {
    other_.reset();
    if (account_) fs::remove_all(server_root_);
    SessionSuite::TearDown();
  }

  fs::path local(const std::string& name) const { return dir_.path() / "sites" / name; }
  fs::path server(const std::string& name) const { return server_root_ / name; }

  // What the server holds belongs to the account that its rsync runs as.
  void give_to_account() {
    ASSERT_EQ(::lchown(server_root_.c_str(), account_->uid, account_->gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(server_root_))
      ASSERT_EQ(::lchown(entry.path().c_str(), account_->uid, account_->gid), 0);
  }

  std::string save_point(const std::string& name, bool keeps_deleted = false) {
    fs::create_directories(local(name));
    fs::create_directories(server(name));
    SyncPoint point = SyncPoint::make(server(name).string(), local(name).string());
    point.keeps_deleted = keeps_deleted;
    mark();
    auto saved = run<SyncPoint>([&] { return session_->save_sync_point(point); });
    EXPECT_TRUE(saved) << saved.error().fmt();
    // The windows hear of the save after it returns: heard here, it is not
    // taken for a look's end later.
    EXPECT_TRUE(heard(1));
    return saved ? saved->id : std::string();
  }

  std::optional<SyncPending> pending(const std::string& id) const {
    for (SyncPending& known : session_->sync_pending())
      if (known.id == id) return std::move(known);
    return std::nullopt;
  }

  void look_at_points() {
    auto started = call<void>([&](auto done) { session_->look_at_sync_points(std::move(done)); });
    ASSERT_TRUE(started) << started.error().fmt();
  }
  void look_at_point(const std::string& id) {
    auto started =
        call<void>([&](auto done) { session_->look_at_sync_point(id, std::move(done)); });
    ASSERT_TRUE(started) << started.error().fmt();
  }

  // From now, what each window hears of changes of the connection.
  void mark() {
    heard_before_ = {observer_->connections().size(), other_observer_->connections().size()};
  }
  std::size_t heard_by(const testing::RecordingObserver& window, std::size_t before) const {
    return window.connections().size() - before;
  }
  // Until both windows have heard `count` changes since the mark, bounded.
  bool heard(std::size_t count) const {
    return testing::eventually(
        [&] {
          return heard_by(*observer_, heard_before_.first) >= count &&
                 heard_by(*other_observer_, heard_before_.second) >= count;
        },
        WAIT);
  }
  // What the first window heard since the mark.
  std::size_t heard_now() const { return heard_by(*observer_, heard_before_.first); }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::shared_ptr<testing::RecordingObserver> other_observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::shared_ptr<Session> other_;
  fs::path server_root_;
  std::pair<std::size_t, std::size_t> heard_before_;
};

// Each point is looked at by the same call, as the point would be sent to
// the server, each look a task of its own.
TEST_F(SyncLooksEndToEnd, ALookCountsWhatSendingThePointWouldSendAndRemove) {
  struct Case {
    const char* name;
    std::vector<std::string> here;   // files only on this computer
    std::vector<std::string> there;  // files only on the server
    bool keeps_deleted;
    SyncPending expected;  // its id filled below
  };
  const Case cases[] = {
      {"one-gone", {}, {"old.html"}, false, {"", 0, 1, "old.html", false}},
      {"two-gone", {}, {"a.html", "b.html"}, false, {"", 0, 2, std::nullopt, false}},
      {"folder-gone", {}, {"old/a.html"}, false, {"", 0, 2, std::nullopt, false}},
      // A new folder with two files counts its files, not the folder.
      {"new-folder", {"new/a.txt", "new/b.txt"}, {}, false, {"", 2, 0, std::nullopt, false}},
      {"kept", {"page.html"}, {"old.html", "older.html"}, true, {"", 2, 0, std::nullopt, false}},
      {"equal", {}, {}, false, {"", 0, 0, std::nullopt, false}},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    ids.push_back(save_point(c.name, c.keeps_deleted));
    write_file(local(c.name) / "same.txt", "same");
    write_file(server(c.name) / "same.txt", "same");
    for (const std::string& file : c.here) write_file(local(c.name) / file, file);
    for (const std::string& file : c.there) write_file(server(c.name) / file, file);
  }
  // A changed file is replaced: it counts as a file sent, beside the new one.
  write_file(local("kept") / "same.txt", "changed here");
  give_to_account();
  mark();

  look_at_points();
  ASSERT_TRUE(testing::eventually(
      [&] { return session_->sync_pending().size() == std::size(cases); }, WAIT));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    SyncPending expected = cases[i].expected;
    expected.id = ids[i];
    EXPECT_EQ(pending(ids[i]), expected);
    // What the sheet before a synchronisation would show, counted the same.
    auto shown = run<mirror::SyncPreview>([&] {
      return session_->preview_sync(ids[i], mirror::SyncDirection::ToServer,
                                    cases[i].keeps_deleted);
    });
    ASSERT_TRUE(shown) << shown.error().fmt();
    EXPECT_EQ(file_count(shown->to_send) + file_count(shown->to_replace), expected.files);
    EXPECT_EQ(shown->to_delete.size(), expected.deleted);
  }
  // Every window hears of each look's end, the other windows' too.
  EXPECT_TRUE(heard(std::size(cases)));
  EXPECT_EQ(other_->sync_pending().size(), std::size(cases)) << "one table for every window";
}

TEST_F(SyncLooksEndToEnd, APointIsNotLookedAtAgainSoonUnlessNamedAndItsCountStaysMeanwhile) {
  const std::string id = save_point("site");
  write_file(local("site") / "one.txt", "one");
  give_to_account();
  mark();

  const auto started = Clock::now();
  look_at_points();
  look_at_points();  // while the first look runs: no second one
  ASSERT_TRUE(testing::eventually([&] { return pending(id).has_value(); }, WAIT));
  const auto took = Clock::now() - started;
  EXPECT_EQ(pending(id)->files, 1u);
  ASSERT_TRUE(heard(1));

  // Within 30 seconds of its end, nothing looks at the point again: with
  // one more file here, the count stays for well past what a look takes.
  write_file(local("site") / "two.txt", "two");
  look_at_points();
  look_at_points();
  std::this_thread::sleep_for(std::max<Clock::duration>(1s, 3 * took));
  EXPECT_EQ(pending(id)->files, 1u);
  EXPECT_EQ(heard_now(), 1u) << "one look for four calls";

  // Named, it is looked at at once; the old count is read until the new
  // one comes.
  look_at_point(id);
  EXPECT_EQ(pending(id)->files, 1u);
  ASSERT_TRUE(testing::eventually([&] { return pending(id)->files == 2u; }, WAIT));
  EXPECT_TRUE(heard(2));
  // An unknown point starts nothing and fails nothing.
  look_at_point("unknown");
  std::this_thread::sleep_for(std::max<Clock::duration>(1s, 3 * took));
  EXPECT_EQ(heard_now(), 2u);
}

// The preview before a synchronisation sees what changed since the last
// look: from then on the point counts what it showed, as a look would
// count it (a point that keeps what is gone here counts no removal), and
// every window hears of it.
TEST_F(SyncLooksEndToEnd, APreviewShownIsThePointsCountAtOnce) {
  struct Case {
    const char* name;
    bool keeps_deleted;
    std::uint32_t deleted;
  };
  for (const Case& c : {Case{"removes", false, 1}, Case{"keeps", true, 0}}) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> only =
        c.deleted ? std::optional<std::string>("old.txt") : std::nullopt;
    const std::string id = save_point(c.name, c.keeps_deleted);
    write_file(local(c.name) / "one.txt", "one");
    write_file(server(c.name) / "old.txt", "old");
    give_to_account();
    mark();
    look_at_point(id);
    ASSERT_TRUE(heard(1));
    ASSERT_EQ(pending(id), (SyncPending{id, 1, c.deleted, only, false}));

    // Within the 30 seconds no look would see them, two more files.
    write_file(local(c.name) / "two.txt", "two");
    write_file(local(c.name) / "sub" / "three.txt", "three");
    mark();
    // The sheet's dry run always lists the removals.
    auto shown = run<mirror::SyncPreview>(
        [&] { return session_->preview_sync(id, mirror::SyncDirection::ToServer, false); });
    ASSERT_TRUE(shown) << shown.error().fmt();
    EXPECT_EQ(file_count(shown->to_send) + file_count(shown->to_replace), 3u);
    EXPECT_EQ(shown->to_delete.size(), 1u);
    EXPECT_EQ(pending(id), (SyncPending{id, 3, c.deleted, only, false}));
    EXPECT_TRUE(heard(1));
    EXPECT_EQ(other_->sync_pending(), session_->sync_pending()) << "one table for every window";
  }
}

// A run changes what the next would send: its end counts the point again at
// once, so that a window does not go on saying what the run just sent.
TEST_F(SyncLooksEndToEnd, ARunsEndCountsThePointAgainAtOnce) {
  const std::string id = save_point("sent");
  write_file(local("sent") / "one.txt", "one");
  give_to_account();
  look_at_points();
  ASSERT_TRUE(testing::eventually([&] { return pending(id).has_value(); }, WAIT));
  ASSERT_EQ(pending(id)->files, 1u);

  auto added = session_->synchronize(id, mirror::SyncDirection::ToServer, false, {});
  ASSERT_TRUE(added) << added.error().fmt();
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(server("sent") / "one.txt"); }, WAIT));
  EXPECT_TRUE(testing::eventually([&] { return pending(id) && pending(id)->files == 0u; }, WAIT))
      << "the point still counts what its run sent";
}

TEST_F(SyncLooksEndToEnd, AFailedLookLeavesNoCountAndAGoneServerFolderIsTold) {
  const std::string id = save_point("site");
  write_file(local("site") / "one.txt", "one");
  write_file(server("site") / "old.txt", "old");
  give_to_account();
  mark();
  look_at_points();
  // Its count is known just before the windows are told.
  ASSERT_TRUE(heard(1));
  EXPECT_EQ(pending(id), (SyncPending{id, 1, 1, "old.txt", false}));

  // The server folder gone: the look says so, counting what the preview
  // counts.
  fs::remove_all(server("site"));
  mark();
  look_at_point(id);
  ASSERT_TRUE(heard(1));
  // The preview tells the windows of its count too, after it returns:
  // heard here, it is not taken for the next look's end.
  mark();
  auto shown = run<mirror::SyncPreview>(
      [&] { return session_->preview_sync(id, mirror::SyncDirection::ToServer, false); });
  ASSERT_TRUE(shown) << shown.error().fmt();
  ASSERT_TRUE(heard(1));
  EXPECT_TRUE(shown->server_missing);
  EXPECT_EQ(pending(id), (SyncPending{id, file_count(shown->to_send) + file_count(shown->to_replace),
                                      static_cast<std::uint32_t>(shown->to_delete.size()),
                                      std::nullopt, true}));
  EXPECT_EQ(pending(id)->files, 1u);

  // This computer's folder gone: the look fails, the point has no count,
  // the windows are told all the same and nothing is journaled.
  fs::remove_all(local("site"));
  mark();
  const std::string journal = core_->diagnostics();
  look_at_point(id);
  ASSERT_TRUE(heard(1));
  EXPECT_EQ(pending(id), std::nullopt);
  EXPECT_EQ(core_->diagnostics(), journal);

  // A removed point keeps its last count.
  write_file(local("site") / "one.txt", "one");
  mark();
  look_at_point(id);
  ASSERT_TRUE(heard(1));
  ASSERT_TRUE(pending(id).has_value());
  const SyncPending last = *pending(id);
  ASSERT_TRUE(run<void>([&] { return session_->remove_sync_point(id); }));
  EXPECT_EQ(pending(id), last);
}

// A session that reconnects looks at nothing, and leaves nothing half
// begun: once it is ready again, its points are looked at as usual.
TEST_F(SyncLooksEndToEnd, WhileTheSessionReconnectsNothingIsLookedAt) {
  testing::FaultProxy proxy(server_->port());
  auto stored = save_trusted(connection_for(*account_, "Behind", proxy.port()), *server_,
                             proxy.port());
  ASSERT_TRUE(stored) << stored.error().fmt();
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto opened = open_window(stored->id, observer);
  ASSERT_TRUE(opened) << opened.error().fmt();
  std::shared_ptr<Session> window = *opened;
  ASSERT_TRUE(observer->wait_for<SessionState::Ready>(WAIT));
  fs::create_directories(local("site"));
  fs::create_directories(server("site"));
  write_file(local("site") / "one.txt", "one");
  give_to_account();
  SyncPoint point = SyncPoint::make(server("site").string(), local("site").string());
  const std::size_t before_save = observer->connections().size();
  auto saved = run<SyncPoint>([&] { return window->save_sync_point(point); });
  ASSERT_TRUE(saved) << saved.error().fmt();
  ASSERT_TRUE(testing::eventually(
      [&] { return observer->connections().size() > before_save; }, WAIT));
  const auto counted = [&] {
    for (const SyncPending& known : window->sync_pending())
      if (known.id == saved->id) return true;
    return false;
  };

  proxy.refuse(true);
  proxy.cut();
  ASSERT_TRUE(observer->wait_for<SessionState::Reconnecting>(WAIT));
  const std::size_t heard = observer->connections().size();
  auto started = call<void>([&](auto done) { window->look_at_sync_points(std::move(done)); });
  ASSERT_TRUE(started) << started.error().fmt();
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(counted());
  EXPECT_EQ(observer->connections().size(), heard) << "no look ended";

  proxy.refuse(false);
  window->reconnect_now();
  ASSERT_TRUE(testing::eventually([&] { return window->state().is<SessionState::Ready>(); }, WAIT));
  started = call<void>([&](auto done) { window->look_at_sync_points(std::move(done)); });
  ASSERT_TRUE(started) << started.error().fmt();
  EXPECT_TRUE(testing::eventually(counted, WAIT));
  window.reset();
}

// A look holds the session's shared state until it ends, not longer: once
// the windows have left, the state and its table of looks go.
TEST_F(SyncLooksEndToEnd, ALookUnderWayWhenTheWindowsLeaveEndsAndTheTableGoes) {
  const std::string id = save_point("site");
  write_file(local("site") / "one.txt", "one");
  give_to_account();
  std::weak_ptr<session::Shared> shared = session_->shared();
  look_at_points();
  other_.reset();
  session_.reset();
  EXPECT_TRUE(testing::eventually([&] { return shared.expired(); }, WAIT));
}

}  // namespace
}  // namespace tessaly
