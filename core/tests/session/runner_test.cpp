// The shared operation runner against a real sshd behind the fault proxy:
// one journal line and one report of a dead connection per failure, a report
// against a replaced connection that leaves the new one alone, and the
// trash form's two steps after a success only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <string>

#include "api/session.h"
#include "browse/browser.h"
#include "browse/cache.h"
#include "browse/folder_view.h"
#include "paths/paths.h"
#include "session/runner.h"
#include "session/shared.h"
#include "sftp/client.h"
#include "support/fault_proxy.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/test_accounts.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// Opens one session whose connection runs through a fault proxy, so that a test can cut it while
// the server stays up. Each test starts with the session Ready and an empty observer.
class Runner : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    // A skip in the base SetUp only returns from that function, so this one has to stop by itself
    // before it uses the server.
    if (IsSkipped()) return;
    proxy_ = std::make_unique<testing::FaultProxy>(server_->port());
    ssh::Timings timings;
    // The first reconnect comes at once and the second after 200 ms, which keeps the tests short
    // and gives the first test its expected wait of 0 seconds.
    timings.delays = {0ms, 200ms};
    ASSERT_TRUE(open_core(timings));
    // The connection names the proxy's port, not the server's, and the trust is saved for that
    // same port.
    Connection c = connection_for(*account_, "Runner", proxy_->port());
    auto stored = save_trusted(c, *server_, proxy_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    auto window = open_window(stored->id, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
    ASSERT_TRUE(observer_->wait_for<SessionState::Ready>(WAIT));
    // Drops the calls made while opening, so that a later wait for Ready can't be met by the first
    // one.
    observer_->clear();
    shared_ = session_->shared();
  }
  // Lets go of the session's parts before the core they came from. The proxy is a member and goes
  // later, with the fixture itself.
  void TearDown() override {
    shared_ = nullptr;
    session_ = nullptr;
    core_ = nullptr;
  }
  std::size_t journal_lines(std::string_view code) const {
    const std::string text = core_->diagnostics();
    std::size_t n = 0;
    // Counts each place where the text occurs, not lines as such: a line that held it twice would
    // count as two.
    for (std::size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1))
      ++n;
    return n;
  }

  std::unique_ptr<testing::FaultProxy> proxy_;
  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::shared_ptr<session::Shared> shared_;
};

TEST_F(Runner, AFailureIsJournaledOnceAndADeadConnectionReportedOnce) {
  // Noted before the failure, to tell a new connection from the old one at the end.
  const std::uint64_t first = shared_->live()->generation;
  auto body = [](const work::Context&) -> asio::awaitable<Result<int>> {
    co_return fail(Problem::TimedOut{});
  };
  auto ran = run<int>([&] { return session::run_operation<int>(shared_, body); });
  // The caller gets the body's own problem back, although the runner has also journaled and
  // reported it.
  EXPECT_EQ(ran, fail(Problem::TimedOut{}));
  EXPECT_EQ(journal_lines("timedOut"), 1u) << core_->diagnostics();
  // The session reconnects at once, by the table's first delay.
  auto reconnecting = observer_->wait_for<SessionState::Reconnecting>(WAIT);
  ASSERT_TRUE(reconnecting);
  EXPECT_EQ(reconnecting->as<SessionState::Reconnecting>()->attempt, 1u);
  EXPECT_EQ(reconnecting->as<SessionState::Reconnecting>()->next_in_seconds, 0u);
  ASSERT_TRUE(observer_->wait_for<SessionState::Ready>(WAIT));
  // Ready alone wouldn't prove a reconnect. A higher generation shows that the live connection is
  // another one.
  EXPECT_GT(shared_->live()->generation, first);
}

TEST_F(Runner, AFailureOnAReplacedConnectionLeavesTheNewOneAlone) {
  // Keeps a copy of the context after its operation is over, because it stays tied to the
  // connection the operation ran on.
  std::optional<work::Context> kept;
  auto keep = [&kept](const work::Context& context) -> asio::awaitable<Result<int>> {
    kept.emplace(context);
    co_return 1;
  };
  ASSERT_TRUE(run<int>([&] { return session::run_operation<int>(shared_, keep); }));
  proxy_->cut();
  ASSERT_TRUE(observer_->wait_for<SessionState::Ready>(WAIT));
  // Read only after the session is Ready again, so this is the connection that replaced the one
  // cut.
  const auto current = shared_->live();
  observer_->clear();
  kept->report(Problem::lost("the old channel broke"));
  // The report named the old connection: the cell keeps the new one.
  EXPECT_EQ(shared_->live(), current);
  // The late report changes no connection but is still journaled, once.
  EXPECT_EQ(journal_lines("the old channel broke"), 1u);
}

TEST_F(Runner, TheTrashFormBringsPathsUpToDateThenReadsTheTrashAfterASuccessOnly) {
  const Bytes home = session_->home();
  auto view = session_->browser().folder(home);
  // Polls for up to 1000 turns of 5 ms, about 5 seconds, taking the view's changes on each.
  // Running out isn't an error here; the assertion after the loop catches it.
  for (int i = 0; i < 1000 && !view->state().is<browse::FolderState::Ready>(); ++i) {
    std::this_thread::sleep_for(5ms);
    view->take_changes();
  }
  ASSERT_TRUE(view->state().is<browse::FolderState::Ready>());
  const Bytes made = paths::join(home, "made-by-the-body.txt");
  // Gets one value per run of the refresher, so its size tells how often that ran and its values
  // what the cache knew at the time.
  std::vector<bool> entry_known_at_refresh;
  shared_->set_trash_refresher([&]() -> asio::awaitable<void> {
    // Looked up inside the refresher, not after the operation: only this shows that the paths were
    // brought up to date first.
    entry_known_at_refresh.push_back(
        browse::cached_entry(shared_->cache(), home, "made-by-the-body.txt").has_value());
    co_return;
  });
  auto changes_of = [made](const int&) {
    Changes changes;
    changes.created.push_back(made);
    return changes;
  };

  auto failing = [](const work::Context&) -> asio::awaitable<Result<int>> {
    co_return fail(Problem::Denied{Bytes("/x")});
  };
  auto failed = run<int>([&] { return session::run_trash_operation<int>(shared_, failing, changes_of); });
  EXPECT_FALSE(failed);
  // No value at all means that a failed body never reached the refresher.
  EXPECT_TRUE(entry_known_at_refresh.empty());

  auto writing = [made](const work::Context& context) -> asio::awaitable<Result<int>> {
    // Writes a real file, so the path that changes_of names as created does exist on the server.
    auto written = co_await sftp::write_whole_file(context.sftp(), made, Bytes("hello"), 0644);
    if (!written) co_return fail(written.error());
    co_return 1;
  };
  auto wrote = run<int>([&] { return session::run_trash_operation<int>(shared_, writing, changes_of); });
  ASSERT_TRUE(wrote) << wrote.error().fmt();
  // Exactly one true: the refresher ran once, and the new file was already in the cache.
  EXPECT_EQ(entry_known_at_refresh, std::vector<bool>{true});
}

}  // namespace
}  // namespace tessaly
