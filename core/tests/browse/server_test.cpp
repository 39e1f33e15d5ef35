// The cache's listings against a real sftp-server over pipes, run as the
// unprivileged test account when the tests run as root: pages of a first
// listing, relistings that keep ids, folders removed or refused, lost
// connections, reveal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/this_coro.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "browse_fixture.h"
#include "sftp/sftp.h"
#include "support/sftp_bed.h"
#include "support/sftp_streams.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::browse {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Holds a request back until opened, for at most a few seconds.
class Gate {
 public:
  // Gives up after five seconds even when no one opens the gate, so a test that fails early cannot
  // hang the thread carrying the request. The predicate covers an open() that came before the
  // wait, as well as spurious wakeups.
  void wait() {
    std::unique_lock lock(mutex_);
    opened_cv_.wait_for(lock, 5s, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_cv_;
  // Stays true once set: after open(), later waits return at once, so a gate serves for one hold.
  bool open_ = false;
};

// The states a view read at its doorbells, from whichever thread rang.
class StateLog {
 public:
  void add(FolderState state) {
    std::lock_guard lock(mutex_);
    states_.push_back(std::move(state));
  }
  FolderState first() {
    std::lock_guard lock(mutex_);
    return states_.empty() ? FolderState{FolderState::Gone{}} : states_.front();
  }
  // Hands out a copy, so a test can walk the states while another thread goes on adding to them.
  std::vector<FolderState> all() {
    std::lock_guard lock(mutex_);
    return states_;
  }

 private:
  std::mutex mutex_;
  std::vector<FolderState> states_;
};

// Each test gets a fresh folder on disk, which it changes directly, behind the cache's back, to
// see what the next listing makes of it. SetUp() does not connect: a test calls connect() itself,
// so it can open views before there is a connection.
class ServerCacheTest : public testing::SftpSuite<CacheTest> {
 protected:
  void SetUp() override {
    if (::access(testing::SFTP_SERVER, X_OK) != 0) GTEST_SKIP() << testing::SFTP_SERVER << " is missing";
    folder_ = testing::SftpBed::get().new_folder();
    dir_ = folder_.string();
  }

  // Runs the opening on the runtime and waits for it. With a callback, the stream is wrapped in a
  // tap that shows the callback each request and does what its verdict says; the tap is kept in
  // tap_ for opendirs_of(). Without a callback, tap_ is left as it was.
  std::shared_ptr<sftp::SftpClient> open_client(testing::TapStream::OnRequest on_request = {}) {
    auto body = [this, on_request]() -> asio::awaitable<Result<std::shared_ptr<sftp::SftpClient>>> {
      auto ex = co_await asio::this_coro::executor;
      std::shared_ptr<sftp::Stream> stream =
          testing::sftp_server_stream(ex, testing::SftpBed::get().pipe_options());
      if (on_request) {
        tap_ = testing::TapStream::make(ex, stream, {}, on_request);
        stream = tap_;
      }
      co_return co_await sftp::open_over(std::move(stream), 20s);
    };
    auto client = testing::run_call<std::shared_ptr<sftp::SftpClient>>(rt_, std::move(body));
    // Two layers can fail: the call may give no result at all, or a result holding an error. It
    // throws because gtest's ASSERT macros cannot be used in a function that returns a value.
    if (!client || !*client) throw std::runtime_error("no SFTP client");
    return **client;
  }

  // The generation numbers the connection; a failure told to the session later carries it back, as
  // the test that connects with 7 checks.
  void connect(std::uint64_t generation = 1, testing::TapStream::OnRequest on_request = {}) {
    connection_back(cache_, open_client(std::move(on_request)), generation);
  }

  Bytes at(std::string_view name) const { return dir_ + "/" + std::string(name); }
  // The server may run under another account than the test, so what the test creates is handed
  // over with give().
  void put_file(std::string_view name, std::string_view content = "x") {
    testing::TempDir::write(folder_ / name, content);
    testing::SftpBed::get().give(folder_ / name);
  }
  void put_folder(std::string_view name) {
    fs::create_directory(folder_ / name);
    testing::SftpBed::get().give(folder_ / name);
  }
  // The target is stored as written, so a relative one such as "sub" is resolved from the folder
  // the link lies in.
  void put_link(std::string_view name, std::string_view target) {
    fs::create_symlink(std::string(target), folder_ / name);
    testing::SftpBed::get().give(folder_ / name);
  }

  // Takes the view's changes until its state is the one asked for.
  bool reaches(FolderView& view, const std::function<bool(const FolderState&)>& state) {
    // Each poll takes the view's changes, so the inserted, removed and changed rows are lost to
    // the caller, and a state that passes between two polls can be missed. Tests that need those
    // read them in an on_ring callback instead.
    return eventually([&] { return state(view.take_changes().state); });
  }
  static bool ready(const FolderState& s) { return s.is<FolderState::Ready>(); }

  // Also false when the cache does not hold the folder.
  bool listing_runs(BytesView key) {
    auto facts = folder(key);
    return facts && facts->listing;
  }

  // Needs a connection opened with a request callback, as tap_ is null otherwise. Paths are
  // compared byte for byte, so the old and the new name of a renamed folder are counted apart.
  std::size_t opendirs_of(BytesView path) const {
    std::size_t n = 0;
    for (const auto& r : tap_->requests())
      n += r.type == sftp::fxp::OPENDIR && testing::first_string(r) == path;
    return n;
  }

  fs::path folder_;
  // The folder's path as the cache's key, without a trailing slash.
  Bytes dir_;
  std::shared_ptr<testing::TapStream> tap_;
};

TEST_F(ServerCacheTest, AFirstListingFillsTheViewPageByPage) {
  for (int i = 0; i < 250; ++i) put_file("file" + std::to_string(i));
  put_folder("sub");
  put_link("aaa-link", "sub");
  auto view = browser().folder(dir_);
  ASSERT_TRUE(view->state().is<FolderState::WaitingForConnection>());
  // A view rings once until its changes are taken, so a ring left untaken here could keep the
  // first page from ringing.
  view->take_changes();  // as its window does at the doorbell of its opening

  struct Seen {
    std::uint32_t count;
    FolderState state;
    bool link;
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  // Rings come from the runtime's threads while the test polls, hence the mutex around what is
  // seen. Taking the changes at each ring lets the next page ring again.
  notifier_->on_ring([&](Ring) {
    auto changes = view->take_changes();
    std::lock_guard lock(mutex);
    seen.push_back({changes.count, changes.state, view->index_of("aaa-link").has_value()});
  });
  connect();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return !seen.empty() && ready(seen.back().state);
  }));
  // The callback refers to locals of this test, so it is removed before they go out of scope.
  notifier_->on_ring({});

  std::lock_guard lock(mutex);
  std::vector<std::uint32_t> loading;
  // Loading rings with no rows yet are left out, so the counts are those of pages. The 250 files,
  // the folder, the link, "." and ".." make 254 names, which at 100 a reply need at least three
  // replies.
  for (const auto& s : seen) {
    if (!s.state.is<FolderState::Loading>()) continue;
    // A link's kind depends on what it leads to, so its row is not shown while the pages are still
    // coming in.
    EXPECT_FALSE(s.link);
    if (s.count > 0) loading.push_back(s.count);
  }
  // sftp-server puts at most 100 names in a reply.
  EXPECT_GE(loading.size(), 3u);
  EXPECT_TRUE(std::is_sorted(loading.begin(), loading.end()));
  EXPECT_EQ(loading.back(), 251u);  // every file and the folder; the link waits
  EXPECT_EQ(seen.back().count, 252u);
  EXPECT_TRUE(seen.back().link);
  const Row link = view->rows(*view->index_of("aaa-link"), 1).front();
  EXPECT_EQ(link.kind, RowKind::LinkToFolder);
  EXPECT_EQ(link.link, "sub");
  // A link to a folder sorts among the folders, so "aaa-link" comes before "sub" and ahead of the
  // files.
  EXPECT_EQ(view->rows(0, 1).front().name, "aaa-link");  // folders first
}

TEST_F(ServerCacheTest, ARelistingKeepsIdsAndRecordsOfRowsThatDidNotChange) {
  put_file("a", "1");
  put_file("b", "22");
  put_file("c", "333");
  connect();
  auto view = browser().folder(dir_);
  ASSERT_TRUE(reaches(*view, ready));
  const auto before = view->rows(0, 3);
  const auto version_before = version(dir_);

  // Nothing changed: no new record, no version raised.
  browser().refresh(dir_);
  ASSERT_TRUE(reaches(*view, ready));
  EXPECT_EQ(version(dir_), version_before);

  // The new size makes the record differ even if both writes fall in the same second, which the
  // modification time alone might not show.
  put_file("b", "grown to many more bytes");
  std::mutex mutex;
  std::vector<FolderChanges> seen;
  notifier_->on_ring([&](Ring) {
    auto changes = view->take_changes();
    std::lock_guard lock(mutex);
    seen.push_back(std::move(changes));
  });
  // The trailing slash names the same folder: the refresh must reach the view opened without it.
  browser().refresh(dir_ + "/");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    // Two rings are expected: one when the refresh starts, with no row changed, and one when the
    // listing is done.
    return seen.size() >= 2 && ready(seen.back().state);
  }));
  notifier_->on_ring({});
  std::lock_guard lock(mutex);
  EXPECT_TRUE(seen.front().state.is<FolderState::Refreshing>());
  EXPECT_TRUE(seen.front().changed.empty());
  const FolderChanges& changes = seen.back();
  // The rows are sorted a, b, c, so index 1 is "b".
  EXPECT_EQ(changes.changed, (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(changes.inserted.empty() && changes.removed.empty());
  const auto after = view->rows(0, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i].id, before[i].id);
  EXPECT_EQ(after[1].size, 24u);
  // One changed row raises the version by one; going to Refreshing and back adds nothing.
  EXPECT_EQ(version(dir_), version_before + 1);
}

TEST_F(ServerCacheTest, ARefreshOfAFolderNeverListedStaysLoading) {
  put_file("a");
  auto view = browser().folder(dir_);
  view->take_changes();
  StateLog states;
  notifier_->on_ring([&](Ring) { states.add(view->take_changes().state); });
  // The first listing is still running when the user asks.
  auto gate = std::make_shared<Gate>();
  // The callback lives in tap_, a member of the fixture that outlasts the test's body, so it
  // shares ownership of the gate instead of referring to a local.
  connect(1, [gate](const testing::SeenRequest& r) {
    if (r.type == sftp::fxp::OPENDIR) gate->wait();
    return testing::TapStream::Verdict::forward();
  });
  ASSERT_TRUE(listing_runs(dir_));
  browser().refresh(dir_);
  gate->open();
  // The refresh asked for during the listing may start another one, so the test waits until the
  // last state is Ready and no listing runs.
  ASSERT_TRUE(eventually([&] {
    auto all = states.all();
    return !all.empty() && ready(all.back()) && !listing_runs(dir_);
  }));
  notifier_->on_ring({});
  // With no earlier rows to show, the refresh must not turn the view to Refreshing.
  for (const auto& s : states.all()) EXPECT_TRUE(s.is<FolderState::Loading>() || ready(s));
}

TEST_F(ServerCacheTest, AFolderRemovedOnTheServerIsGoneWithNoRows) {
  put_folder("sub");
  testing::TempDir::write(folder_ / "sub" / "inner", "x");
  connect();
  auto view = browser().folder(at("sub"));
  ASSERT_TRUE(reaches(*view, ready));
  ASSERT_EQ(view->count(), 1u);
  fs::remove_all(folder_ / "sub");
  browser().refresh(at("sub"));
  ASSERT_TRUE(reaches(*view, [](const FolderState& s) { return s.is<FolderState::Gone>(); }));
  // Unlike a failed listing, which keeps its earlier rows and time, a folder that is gone loses
  // both, and its cached listing too.
  EXPECT_EQ(view->count(), 0u);
  EXPECT_EQ(view->listed_at(), std::nullopt);
  EXPECT_EQ(cached_listing(cache_, at("sub")), std::nullopt);
}

TEST_F(ServerCacheTest, AFolderWhoseRightsWereTakenAwayFailsWithItsEarlierRows) {
  // Root is not stopped by permission bits, so taking the rights away would deny a server running
  // as root nothing.
  if (!testing::SftpBed::get().account())
    GTEST_SKIP() << "needs sftp-server to run as an unprivileged test account (run as root)";
  put_folder("locked");
  testing::TempDir::write(folder_ / "locked" / "kept", "x");
  connect();
  auto view = browser().folder(at("locked"));
  ASSERT_TRUE(reaches(*view, ready));
  const auto listed = view->listed_at();
  ::chmod((folder_ / "locked").c_str(), 0);
  browser().refresh(at("locked"));
  ASSERT_TRUE(reaches(*view, [](const FolderState& s) { return s.is<FolderState::Failed>(); }));
  EXPECT_EQ(view->state(), FolderState{FolderState::Failed{Problem::Denied{at("locked")}}});
  EXPECT_EQ(view_names(*view), (Names{"kept"}));
  // The time stays that of the last listing that succeeded, matching the rows still shown.
  EXPECT_EQ(view->listed_at(), listed);
  ::chmod((folder_ / "locked").c_str(), 0755);
  // The next listing starts again.
  browser().refresh(at("locked"));
  EXPECT_TRUE(reaches(*view, ready));
}

TEST_F(ServerCacheTest, AConnectionLostDuringAListingWaitsAndTellsTheSessionOnce) {
  put_file("a");
  // Set by the test and read where the tap runs its callback, hence atomic. It starts false so
  // that the first listing gets through and leaves rows to keep.
  auto cut = std::make_shared<std::atomic<bool>>(false);
  connect(7, [cut](const testing::SeenRequest& r) {
    if (*cut && r.type == sftp::fxp::OPENDIR) return testing::TapStream::Verdict::cut();
    return testing::TapStream::Verdict::forward();
  });
  auto view = browser().folder(dir_);
  ASSERT_TRUE(reaches(*view, ready));
  *cut = true;
  browser().refresh(dir_);
  ASSERT_TRUE(reaches(*view, [](const FolderState& s) {
    return s.is<FolderState::WaitingForConnection>();
  }));
  EXPECT_EQ(view_names(*view), (Names{"a"}));
  // The failure is told apart from the view's state, so it is waited for on its own.
  ASSERT_TRUE(eventually([&] { return !notifier_->failures().empty(); }));
  const auto failures = notifier_->failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].first.is<Problem::Lost>());
  EXPECT_EQ(failures[0].second, 7u);
}

TEST_F(ServerCacheTest, LosingTheConnectionAbortsListingsAndItsReturnListsShownFolders) {
  put_file("a");
  put_folder("other");
  auto gate = std::make_shared<Gate>();
  auto hold = std::make_shared<std::atomic<bool>>(false);
  connect(1, [gate, hold](const testing::SeenRequest& r) {
    if (*hold && r.type == sftp::fxp::OPENDIR) gate->wait();
    return testing::TapStream::Verdict::forward();
  });
  auto view = browser().folder(dir_);
  ASSERT_TRUE(reaches(*view, ready));
  auto unshown = browser().folder(at("other"));
  ASSERT_TRUE(reaches(*unshown, ready));
  // The folder stays cached but no view shows it, so the returning connection should mark it stale
  // and not list it.
  unshown.reset();

  *hold = true;
  browser().refresh(dir_);
  ASSERT_TRUE(listing_runs(dir_));
  wait_for_connection(cache_);
  // Checked without polling: the listing must be dropped by the time wait_for_connection()
  // returns, although its request is still held at the gate.
  EXPECT_FALSE(listing_runs(dir_));
  EXPECT_TRUE(view->take_changes().state.is<FolderState::WaitingForConnection>());
  EXPECT_EQ(view_names(*view), (Names{"other", "a"}));
  gate->open();
  // That nothing happens cannot be polled for, so the aborted listing gets a moment in which a
  // late answer could wrongly report a failure or change the state.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(notifier_->failures().empty());
  EXPECT_TRUE(view->take_changes().state.is<FolderState::WaitingForConnection>());

  put_file("b");
  connection_back(cache_, open_client(), 2);
  // Listed before: Ready at once, and the new listing behind it.
  EXPECT_TRUE(ready(view->take_changes().state));
  EXPECT_TRUE(eventually([&] {
    view->take_changes();
    return view_names(*view) == Names{"other", "a", "b"};
  }));
  EXPECT_TRUE(stale(at("other")));
  EXPECT_FALSE(listing_runs(at("other")));
}

TEST_F(ServerCacheTest, RefreshesWhileAListingRunsListOnceMore) {
  put_file("a");
  auto gate = std::make_shared<Gate>();
  auto opendirs = std::make_shared<std::atomic<int>>(0);
  connect(1, [gate, opendirs](const testing::SeenRequest& r) {
    // The count before the increment is compared, so 0, the first listing, passes and 1, the
    // refresh, is held. Other requests are not counted.
    if (r.type == sftp::fxp::OPENDIR && (*opendirs)++ == 1) gate->wait();
    return testing::TapStream::Verdict::forward();
  });
  auto view = browser().folder(dir_);
  ASSERT_TRUE(reaches(*view, ready));
  browser().refresh(dir_);  // held at its OPENDIR
  // Once the second OPENDIR is at the gate, that listing is surely running, so both refreshes
  // below arrive during it.
  ASSERT_TRUE(eventually([&] { return *opendirs == 2; }));
  put_file("b");
  browser().refresh(dir_);
  browser().refresh(dir_);
  gate->open();
  ASSERT_TRUE(eventually([&] { return !listing_runs(dir_); }));
  // One for the first listing, one for the held refresh and one for the two refreshes together.
  EXPECT_EQ(opendirs_of(dir_), 3u);
  EXPECT_TRUE(reaches(*view, ready));
  EXPECT_EQ(view_names(*view), (Names{"a", "b"}));
}

TEST_F(ServerCacheTest, ARenameAbortsTheRunningListingAndListsTheNewKey) {
  put_folder("b");
  testing::TempDir::write(folder_ / "b" / "f", "x");
  testing::SftpBed::get().give(folder_ / "b" / "f");
  auto gate = std::make_shared<Gate>();
  auto hold = std::make_shared<std::atomic<bool>>(false);
  const Bytes old_key = at("b");
  connect(1, [gate, hold, old_key](const testing::SeenRequest& r) {
    // Holds the old path alone, so the listing under the new key is not stopped by the gate.
    if (*hold && r.type == sftp::fxp::OPENDIR && testing::first_string(r) == old_key) gate->wait();
    return testing::TapStream::Verdict::forward();
  });
  auto parent = browser().folder(dir_);
  auto b = browser().folder(at("b"));
  ASSERT_TRUE(reaches(*parent, ready));
  ASSERT_TRUE(reaches(*b, ready));
  const auto id = parent->rows(0, 1).front().id;

  *hold = true;
  browser().refresh(at("b"));
  ASSERT_TRUE(listing_runs(at("b")));
  fs::rename(folder_ / "b", folder_ / "c");
  // The disk was renamed first, so the listing this starts finds the folder under its new name.
  // The open view moves along with its key.
  cache_rename(cache_, dir_, "b", dir_, "c");
  EXPECT_EQ(b->path(), at("c"));
  EXPECT_FALSE(cached(at("b")));
  gate->open();
  // The released listing asks for a path that no longer exists; its answer must not make the view
  // Gone.
  ASSERT_TRUE(eventually([&] { return opendirs_of(at("c")) == 1 && !listing_runs(at("c")); }));
  EXPECT_TRUE(reaches(*b, ready));
  EXPECT_EQ(view_names(*b), (Names{"f"}));
  parent->take_changes();
  EXPECT_EQ(view_names(*parent), (Names{"c"}));
  // The renamed row is the same row to its viewers, so it keeps its id.
  EXPECT_EQ(parent->rows(0, 1).front().id, id);
}

TEST_F(ServerCacheTest, RevealListsTheFoldersToExpandAndTellsTheDomains) {
  fs::create_directories(folder_ / "www" / "img");
  fs::create_directories(folder_ / "www" / ".vellonDomain");
  testing::TempDir::write(folder_ / "www" / "img" / "logo.png", "png");
  for (const auto& p : fs::recursive_directory_iterator(folder_)) testing::SftpBed::get().give(p.path());
  std::mutex mutex;
  std::vector<ListingRecord> records;
  set_listing_hook(cache_, [&](const ListingRecord& r) {
    std::lock_guard lock(mutex);
    records.push_back(r);
  });
  connect();
  auto reveal = [&](Bytes top, Bytes path) {
    Browser& b = browser();
    // The coroutine holds its own copies of both paths, so they do not depend on the lambda's
    // arguments.
    auto body = [&b, top, path]() -> asio::awaitable<Result<std::vector<Bytes>>> {
      co_return co_await b.reveal(top, path);
    };
    return *testing::run_call<std::vector<Bytes>>(rt_, std::move(body));
  };
  auto revealed = reveal(dir_, at("www/img/logo.png"));
  ASSERT_TRUE(revealed) << revealed.error().fmt();
  // The top comes first, then each folder down to the parent of the item; the item itself is not
  // among them.
  EXPECT_EQ(*revealed, (std::vector<Bytes>{dir_, at("www"), at("www/img")}));
  auto www = cached_listing(cache_, at("www"));
  ASSERT_TRUE(www.has_value());
  EXPECT_EQ(www->size(), 2u);  // img and the marker: the cache keeps both
  {
    std::lock_guard lock(mutex);
    auto found = std::find_if(records.begin(), records.end(),
                              [&](const ListingRecord& r) { return r.folder == at("www"); });
    ASSERT_NE(found, records.end());
    // The marker is reported by its flag and left out of the subfolders.
    EXPECT_EQ(found->subfolders, (std::vector<Bytes>{"img"}));
    EXPECT_TRUE(found->has_domain_marker);
  }
  // Revealing the top itself leaves nothing to expand.
  EXPECT_EQ(reveal(dir_, dir_)->size(), 0u);

  auto missing = reveal(dir_, at("nothing/here/x"));
  ASSERT_FALSE(missing);
  // The error names the first folder on the way that is missing, not the whole path asked for.
  EXPECT_EQ(missing.error(), Problem{Problem::Missing{at("nothing")}});

  wait_for_connection(cache_);
  // "new" is not cached, so it would need a listing; without a connection the call fails at once
  // with the reconnecting message.
  auto offline = reveal(dir_, at("new/x"));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), Problem::lost(std::string(RECONNECTING)));
}

}  // namespace
}  // namespace tessaly::browse
