// Live edits against the real sshd: the opening's download, and the check
// of the server's file before a save goes (a file touched or deleted on the
// server's disk). The copies come by the transfer engine's download; the
// saves are carried by the hand-held queue, which writes the server's file
// on its disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "browse/cache.h"
#include "edit/kept_edits.h"
#include "edit/live.h"
#include "edit_bed.h"
#include "live_bed.h"
#include "session/edits.h"
#include "session/shared.h"
#include "support/fault_proxy.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"

namespace tessaly::testing {
namespace {

namespace fs = std::filesystem;
using S = EditState;

// A window that keeps what it was told of edits.
class EditWindow final : public RecordingObserver, public ToldEdits {
 public:
  void edit_changed(EditStatus status, EditEvent event) override { add(std::move(status), event); }
};

// What the windows were told, with a step of the test's own the first
// time an edit is told it is sending: the look has checked the server's
// file and is about to hand the save to the queue.
class SendingHook final : public edit::EditListener, public ToldEdits {
 public:
  void tell(EditStatus status, EditEvent event) override {
    // Read before status is moved into add, since the state can't be relied on after the move.
    const bool sending = std::holds_alternative<S::Sending>(status.state.value);
    add(std::move(status), event);
    std::function<void()> step;
    if (sending) {
      std::lock_guard lock(mutex_);
      // The swap leaves step_ empty, so a second Sending finds nothing to run until set is called
      // again.
      step.swap(step_);
    }
    // Runs after the lock is released: the step may call set, or lead to another tell on this
    // thread, and std::mutex can't be locked twice by one thread.
    if (step) step();
  }
  void set(std::function<void()> step) {
    std::lock_guard lock(mutex_);
    step_ = std::move(step);
  }

 private:
  std::mutex mutex_;
  std::function<void()> step_;
};

// Joins a real session to edits whose saves end in a HandQueue. The session reaches sshd through
// proxy_, so a test can cut or stall the link and still read and write folder_ directly on the
// disk.
class ServerEdit : public SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    // A skip in the base SetUp returns from that function alone, so this one has to stop by itself
    // before it uses a server that may not be there.
    if (IsSkipped()) return;
    ASSERT_TRUE(open_core());
    proxy_ = std::make_unique<FaultProxy>(server_->port());
    auto stored = save_trusted(connection_for(*account_, "Edits", proxy_->port()), *server_,
                               proxy_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    auto window = open_window(stored->id, window_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
    folder_ = own_folder(true);

    edit::SessionEdits::Parts parts;
    parts.runtime = &rt_;
    parts.app_folder = dir_ / "edits-app";
    parts.connection = connection_ = stored->id;
    parts.host = session::make_edit_host(session_->shared(), session::engine_fetch);
    parts.queue = queue_;
    parts.listener = told_;
    edits_ = edit::editing_folder(std::move(parts));
  }
  // Also runs after a SetUp that stopped early, hence the null checks. The proxy goes last because
  // the session's connection runs through it until the base teardown is done.
  void TearDown() override {
    // A test may leave the link stalled; resuming it first keeps the close and the session's
    // teardown from waiting on it.
    if (proxy_) proxy_->resume();
    if (edits_) {
      auto edits = edits_;
      (void)run<void>([edits]() -> asio::awaitable<Result<void>> {
        co_await edit::close_edits(edits);
        co_return Result<void>{};
      });
    }
    SessionSuite::TearDown();
    proxy_.reset();
  }
  Result<void> close_all() {
    auto edits = edits_;
    // Cleared so that TearDown doesn't close the same edits a second time; the local copy keeps
    // them alive through the close.
    edits_ = nullptr;
    return run<void>([edits]() -> asio::awaitable<Result<void>> {
      co_await edit::close_edits(edits);
      co_return Result<void>{};
    });
  }

  // Puts a file on the server's disk and opens it for editing through the session. A failed open
  // is recorded here and gives null, so callers assert the result before using it.
  std::shared_ptr<edit::Edit> opened(const fs::path& file, std::string_view content) {
    TempDir::write(file, content);
    // A fixed time in the past gives the record a known value, and a later write to the file is
    // sure to give it a different one.
    set_modified(file, 1'700'000'000);
    auto edits = edits_;
    Bytes path = file.string();
    auto edit = run<std::shared_ptr<edit::Edit>>(
        [edits, path]() -> asio::awaitable<Result<std::shared_ptr<edit::Edit>>> {
          co_return co_await edit::open(edits, path, false, EditorChoice{},
                                        signals::CancelNode::make());
        });
    EXPECT_TRUE(edit) << (edit ? "" : edit.error().fmt());
    return edit ? *edit : nullptr;
  }

  std::shared_ptr<EditWindow> window_ = std::make_shared<EditWindow>();
  std::unique_ptr<FaultProxy> proxy_;
  std::string connection_;
  fs::path folder_;
  // The queue and the listener are shared with edits_ through Parts, so the tests look at the same
  // objects the edits use.
  std::shared_ptr<HandQueue> queue_ = std::make_shared<HandQueue>();
  std::shared_ptr<SendingHook> told_ = std::make_shared<SendingHook>();
  std::shared_ptr<edit::SessionEdits> edits_;
};

TEST_F(ServerEdit, OpeningRecordsTheServersSizeAndTime) {
  auto edit = opened(folder_ / "page.html", "<p>hi</p>");
  ASSERT_TRUE(edit);
  const edit::EditRecord record = edit->record_copy();
  // "<p>hi</p>" is 9 bytes.
  EXPECT_EQ(record.server_size, 9u);
  EXPECT_EQ(record.server_modified, 1'700'000'000);
  EXPECT_EQ(record.opened_modified, 1'700'000'000);
  EXPECT_EQ(TempDir::read(edit->working_copy()), "<p>hi</p>");
  EXPECT_EQ(mode_of(edit->working_copy()), 0600u);
}

TEST_F(ServerEdit, AnUntouchedServerFileTakesTheSave) {
  auto edit = opened(folder_ / "page.html", "v1");
  ASSERT_TRUE(edit);
  TempDir::write(edit->working_copy(), "second, longer");
  ASSERT_TRUE(LiveBed::reaches<S::Sent>(*edit));
  EXPECT_EQ(TempDir::read(folder_ / "page.html"), "second, longer");
  // The record takes what the server now says of its file.
  struct stat status {};
  ASSERT_EQ(::stat((folder_ / "page.html").c_str(), &status), 0);
  // The time comes from the queue's write, so it can't be known beforehand and is read back from
  // the disk.
  EXPECT_EQ(edit->record_copy().server_modified, status.st_mtim.tv_sec);
  EXPECT_EQ(edit->record_copy().server_size, 14u);
}

TEST_F(ServerEdit, AServerFileTouchedOnItsDiskIsAConflict) {
  auto edit = opened(folder_ / "page.html", "v1");
  ASSERT_TRUE(edit);
  set_modified(folder_ / "page.html", 1'700'000'100);  // same size, another time
  TempDir::write(edit->working_copy(), "mine, longer");
  ASSERT_TRUE(LiveBed::reaches<S::Conflict>(*edit));
  // The state carries what the server has now, not what the record holds: the new time, and the 2
  // bytes of "v1".
  const S conflict{S::Conflict{1'700'000'100, 2}};
  EXPECT_EQ(edit->status().state, conflict);
  EXPECT_TRUE(queue_->items().empty());
  EXPECT_EQ(TempDir::read(folder_ / "page.html"), "v1");
  EXPECT_EQ(told_->events().back(), EditEvent::Asked);
}

TEST_F(ServerEdit, AServerFileDeletedFromItsDiskIsGone) {
  auto edit = opened(folder_ / "page.html", "v1");
  ASSERT_TRUE(edit);
  // Removed before the working copy changes; the other way round, the save could pass its check
  // while the file was still there.
  fs::remove(folder_ / "page.html");
  TempDir::write(edit->working_copy(), "mine, longer");
  ASSERT_TRUE(LiveBed::reaches<S::ServerGone>(*edit));
  EXPECT_TRUE(queue_->items().empty());
  EXPECT_EQ(edit->may_send(), Problem(Problem::Missing{(folder_ / "page.html").string()}));
}

TEST_F(ServerEdit, TakingTheServersVersionDownloadsItOverTheCopy) {
  auto edit = opened(folder_ / "page.html", "v1");
  ASSERT_TRUE(edit);
  // The server's file changes first, so it already differs from the record when the watch notices
  // the working copy. In the reverse order the save might simply go through.
  TempDir::write(folder_ / "page.html", "theirs, on the server");
  TempDir::write(edit->working_copy(), "mine, longer");
  ASSERT_TRUE(LiveBed::reaches<S::Conflict>(*edit));
  auto answer = run<std::optional<std::string>>(
      [edit]() { return edit::resolve(edit, edit::EditResolution::TakeServer, "local"); });
  ASSERT_TRUE(answer) << answer.error().fmt();
  EXPECT_EQ(TempDir::read(edit->working_copy()), "theirs, on the server");
  EXPECT_EQ(edit->status().state, S{S::Watching{}});
  // The record now describes the version taken, 21 bytes, so the next save is compared with that
  // one and not with the 2 bytes first opened.
  EXPECT_EQ(edit->record_copy().server_size, 21u);
}

TEST_F(ServerEdit, ADiscardWhileTheServersFileIsCheckedSendsNothing) {
  auto edit = opened(folder_ / "page.html", "v1");
  ASSERT_TRUE(edit);
  // The discard lands once the look's check of the server's file has its
  // answer and before the save is handed to the queue.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto* rt = &rt_;
  // Set before the working copy is written, since that write is what leads to Sending.
  told_->set([edit, finished, rt] {
    edit::stop_watch(*edit);
    // The flag is shared, not a local, because this coroutine could outlive the test body if the
    // wait below times out.
    auto dropping = [edit, finished]() -> asio::awaitable<void> {
      co_await edit::drop_edit(edit);
      finished->store(true);
    };
    // The step is a plain function called from within tell, so it can't await the drop and spawns
    // it instead. An exception is swallowed here, but finished then stays false and the wait below
    // fails the test.
    rt->spawn(std::move(dropping), [](std::exception_ptr) {});
  });
  TempDir::write(edit->working_copy(), "mine, not to be sent");
  // An empty queue proves something only once the drop has run to its end.
  ASSERT_TRUE(eventually([&] { return finished->load(); }));
  EXPECT_TRUE(queue_->items().empty()) << "the save was handed to the queue after the discard";
  EXPECT_EQ(TempDir::read(folder_ / "page.html"), "v1");
  for (const auto& [status, event] : told_->told()) EXPECT_NE(event, EditEvent::Sent);
  EXPECT_TRUE(std::holds_alternative<S::Finished>(edit->status().state.value));
}

TEST_F(ServerEdit, ASaveAfterACutGoesOnceTheSessionIsBack) {
  auto edit = opened(folder_ / "page.html", "v1");
  ASSERT_TRUE(edit);
  // Cut before the write, so the save is noticed while the link is down.
  proxy_->cut();
  TempDir::write(edit->working_copy(), "after the cut");
  // The longer limit leaves room for the session to come back before the save can be checked and
  // sent.
  ASSERT_TRUE(LiveBed::reaches<S::Sent>(*edit, 20s));
  EXPECT_EQ(TempDir::read(folder_ / "page.html"), "after the cut");
  // The cut was waited out, never shown as a failed save.
  for (const auto& [status, event] : told_->told()) EXPECT_NE(event, EditEvent::Failed);
}

TEST_F(ServerEdit, AStallDuringTheCloseIsGivenUpAfterFiveSecondsAndReported) {
  auto edit = opened(folder_ / "page.html", "v1");
  ASSERT_TRUE(edit);
  proxy_->stall();
  TempDir::write(edit->working_copy(), "stuck behind the stall");
  // The watch notices the save and its check of the server waits.
  std::this_thread::sleep_for(1500ms);
  // Timed from the start of the close, not from the stall. The lower bound shows that the close
  // did wait for the save, the upper one that it gave up and did not hang.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(close_all());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 8s);
  EXPECT_TRUE(queue_->items().empty());
  EXPECT_EQ(TempDir::read(folder_ / "page.html"), "v1");
  // Read from the folder on disk, as edits_ is already gone: the save that never went must still
  // be found there under its connection.
  auto unsent = edit::unsent_edits(dir_ / "edits-app" / "editing", connection_);
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].id, edit->id());
}

TEST_F(ServerEdit, TheSessionsEditsTellItsWindowsAndMarkTheFile) {
  const auto shared = session_->shared();
  // Built from the session itself in place of the fixture's edits_, so neither queue_ nor told_
  // takes part. A separate app folder keeps the two sets of kept edits apart.
  auto edits = session::make_session_edits(shared, dir_ / "session-app", session::engine_fetch);
  const fs::path file = folder_ / "page.html";
  TempDir::write(file, "v1");
  const Bytes path = file.string();
  auto opened = run<std::shared_ptr<edit::Edit>>(
      [edits, path]() -> asio::awaitable<Result<std::shared_ptr<edit::Edit>>> {
        co_return co_await edit::open(edits, path, false, EditorChoice{},
                                      signals::CancelNode::make());
      });
  ASSERT_TRUE(opened) << opened.error().fmt();
  auto edit = *opened;
  // The window may hear of the edit after open has returned, so its list is waited for before
  // front() is used.
  ASSERT_TRUE(eventually([&] { return !window_->told().empty(); }));
  EXPECT_EQ(window_->told().front().first.id, edit->id());
  EXPECT_EQ(window_->told().front().second, EditEvent::Changed);
  // Opening marks the path in the session's cache; the mark must last until the edit is dropped,
  // as checked at the end.
  EXPECT_TRUE(browse::is_edited(shared->cache(), path));

  // The save goes as an item of the session's own queue, carried by its
  // SFTP engine to the server, and follows it to its end.
  TempDir::write(edit->working_copy(), "second, longer");
  ASSERT_TRUE(LiveBed::reaches<S::Sent>(*edit));
  ASSERT_TRUE(eventually([&] { return window_->told().back().second == EditEvent::Sent; }));
  EXPECT_EQ(TempDir::read(file), "second, longer");

  ASSERT_TRUE(run<void>([edit]() -> asio::awaitable<Result<void>> {
    co_await edit::drop_edit(edit);
    co_return Result<void>{};
  }));
  // Waits until the window has heard of the end before looking at the mark, so the check doesn't
  // run ahead of the telling.
  ASSERT_TRUE(eventually([&] {
    return std::holds_alternative<S::Finished>(window_->told().back().first.state.value);
  }));
  EXPECT_FALSE(browse::is_edited(shared->cache(), path));
}

}  // namespace
}  // namespace tessaly::testing
