// The links through which the session's other parts reach it, and calls made
// while it has no connection, against a real sshd behind the fault proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "api/session.h"
#include "session/links.h"
#include "session/shared.h"
#include "support/fault_proxy.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/test_accounts.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

class SessionLinks : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    proxy_ = std::make_unique<testing::FaultProxy>(server_->port());
  }

  // A window on the account through the proxy, Ready heard and forgotten;
  // reconnections wait `delay` first.
  void open_ready(std::chrono::milliseconds delay) {
    ssh::Timings timings;
    timings.keepalive = 1s;
    timings.keepalive_max = 2;
    timings.delays = {delay};
    ASSERT_TRUE(open_core(timings));
    Connection c = connection_for(*account_, "Links", proxy_->port());
    auto stored = save_trusted(c, *server_, proxy_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    auto window = open_window(stored->id, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
    ASSERT_TRUE(observer_->wait_for<SessionState::Ready>(WAIT));
    observer_->clear();
  }
  // The connection cut, and every new one refused: the session waits to
  // reconnect.
  void lose_the_connection() {
    proxy_->refuse(true);
    proxy_->cut();
    ASSERT_TRUE(observer_->wait_for<SessionState::Reconnecting>(WAIT));
  }
  // The link's wait for a connection, in a thread of its own.
  std::future<Result<std::shared_ptr<work::LiveConnection>>> waiting(
      const session::SessionLink& link) {
    return std::async(std::launch::async, [this, &link] {
      return run<std::shared_ptr<work::LiveConnection>>([&] { return link.wait_connected(); });
    });
  }

  std::unique_ptr<testing::FaultProxy> proxy_;
  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
};

const Problem CLOSED = Problem::lost("the session is closed");

TEST_F(SessionLinks, ALinkUsedAfterTheLastWindowClosedEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(open_ready(0ms));
  auto shared = session_->shared();
  session::SessionLink link(shared);
  ASSERT_NE(link.connection(), nullptr);
  session_->close();
  // The window has left and hears nothing more: the session's own state says
  // when the loop has ended.
  for (int i = 0; i < 2000 && !shared->state().is<SessionState::Closed>(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(shared->state().is<SessionState::Closed>());

  EXPECT_EQ(link.connection(), nullptr);
  EXPECT_EQ(run<std::shared_ptr<work::LiveConnection>>([&] { return link.wait_connected(); }),
            fail(CLOSED));
  auto ran = run<ssh::ShellOutput>([&] { return link.run_shell("true", signals::CancelNode::make()); });
  EXPECT_EQ(ran, fail(CLOSED));
  // Those without a result do nothing.
  link.relist("/anywhere");
  link.report(nullptr, Problem::TimedOut{});
  EXPECT_EQ(link.cached("/anywhere/x"), std::nullopt);
}

TEST_F(SessionLinks, AWaitForAConnectionEndsWhenTheSessionCloses) {
  ASSERT_NO_FATAL_FAILURE(open_ready(60s));
  session::SessionLink link(session_->shared());
  ASSERT_NO_FATAL_FAILURE(lose_the_connection());
  auto waited = waiting(link);
  EXPECT_EQ(waited.wait_for(300ms), std::future_status::timeout);
  session_->close();
  ASSERT_EQ(waited.wait_for(WAIT), std::future_status::ready);
  EXPECT_EQ(waited.get(), fail(CLOSED));
}

TEST_F(SessionLinks, AWaitForAConnectionGetsTheNextOne) {
  ASSERT_NO_FATAL_FAILURE(open_ready(500ms));
  session::SessionLink link(session_->shared());
  const std::uint64_t first = link.connection()->generation;
  ASSERT_NO_FATAL_FAILURE(lose_the_connection());
  auto waited = waiting(link);
  proxy_->refuse(false);
  ASSERT_EQ(waited.wait_for(WAIT), std::future_status::ready);
  auto live = waited.get();
  ASSERT_TRUE(live) << live.error().fmt();
  EXPECT_GT((*live)->generation, first);
}

TEST_F(SessionLinks, AReportOfAReplacedConnectionIsDropped) {
  ASSERT_NO_FATAL_FAILURE(open_ready(0ms));
  session::SessionLink link(session_->shared());
  auto old = link.connection();
  proxy_->cut();
  ASSERT_TRUE(observer_->wait_for<SessionState::Ready>(WAIT));
  auto current = link.connection();
  ASSERT_NE(current, old);
  link.report(old, Problem::TimedOut{});
  // A report that matched would have emptied the cell at once.
  EXPECT_EQ(link.connection(), current);
}

TEST_F(SessionLinks, ACallWhileReconnectingFailsAtOnceAndIsJournaled) {
  ASSERT_NO_FATAL_FAILURE(open_ready(60s));
  ASSERT_NO_FATAL_FAILURE(lose_the_connection());
  const auto started = std::chrono::steady_clock::now();
  auto made = run<Domain>([&] {
    return session_->associate_domain(session_->home(), "https://example.com");
  });
  EXPECT_EQ(made, fail(Problem::lost("the session is reconnecting")));
  // It did not wait for the reconnection, sixty seconds away.
  EXPECT_LT(std::chrono::steady_clock::now() - started, WAIT);
  EXPECT_NE(core_->diagnostics().find("the session is reconnecting"), std::string::npos);
}

}  // namespace
}  // namespace tessaly
