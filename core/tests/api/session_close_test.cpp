// Closing a window against a real sshd behind the fault proxy: the last
// window finishes the session's edits while its connection is still there,
// reports what they could not send and returns once the session has ended;
// a window leaves once, and hears nothing after it left; a stalled
// connection does not hold the close.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "api/session.h"
#include "api/two_windows.h"
#include "session/shared.h"
#include "support/fault_proxy.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Stands for the session's edits: what the close of the last window asks
// of them, counted, with whether the connection was still there.
struct EditsStandIn {
  std::atomic<int> finished{0};
  std::atomic<bool> connected_each_time{true};
  std::vector<UnsentEdit> unsent;

  void plug_into(const std::shared_ptr<session::Shared>& shared) {
    std::weak_ptr<session::Shared> weak = shared;
    shared->set_edits_finisher([this, weak]() -> asio::awaitable<std::vector<UnsentEdit>> {
      ++finished;
      auto held = weak.lock();
      if (!held || !held->live()) connected_each_time = false;
      co_return unsent;
    });
  }
};

class SessionClose : public testing::TwoWindows {
 protected:
  void SetUp() override {
    TwoWindows::SetUp();
    if (IsSkipped()) return;
    proxy_ = std::make_unique<testing::FaultProxy>(server_->port());
    ASSERT_TRUE(open_core());
    ASSERT_NO_FATAL_FAILURE(open_two("Close", proxy_->port()));
    shared_ = session_->shared();
    ASSERT_EQ(other_->shared(), shared_) << "one server session for both windows";
    UnsentEdit kept;
    kept.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    kept.connection = id_;
    kept.path = "/srv/page.html";
    edits_.unsent = {kept};
    edits_.plug_into(shared_);
  }
  void TearDown() override {
    shared_ = nullptr;
    TwoWindows::TearDown();
    proxy_ = nullptr;
  }

  Result<CloseReport> close(Session& window) {
    return call<CloseReport>([&](api::Completion<CloseReport> done) { window.close(std::move(done)); });
  }

  std::unique_ptr<testing::FaultProxy> proxy_;
  std::shared_ptr<session::Shared> shared_;
  EditsStandIn edits_;
};

TEST_F(SessionClose, TheLastWindowFinishesTheEditsReportsThemAndEndsTheSessionOnce) {
  auto first = close(*session_);
  ASSERT_TRUE(first) << first.error().fmt();
  EXPECT_EQ(*first, CloseReport{}) << "other windows stay: the edits are left alone";
  EXPECT_EQ(edits_.finished.load(), 0);
  EXPECT_FALSE(shared_->closing());
  EXPECT_TRUE(other_->state().is<SessionState::Ready>());
  const std::size_t heard_by_first = observer_->states().size();

  auto last = close(*other_);
  ASSERT_TRUE(last) << last.error().fmt();
  EXPECT_EQ(last->unsent, edits_.unsent);
  EXPECT_EQ(edits_.finished.load(), 1);
  EXPECT_TRUE(edits_.connected_each_time) << "the edits went while the connection was there";
  EXPECT_TRUE(shared_->state().is<SessionState::Closed>()) << "the close returned after the end";
  EXPECT_EQ(core_->session_of(id_), nullptr);
  EXPECT_EQ(observer_->states().size(), heard_by_first) << "a window that left hears nothing";
  ASSERT_FALSE(other_observer_->states().empty());
  EXPECT_TRUE(other_observer_->states().back().is<SessionState::Ready>())
      << "the last window left before the end was published";

  // Closing again leaves nothing again: the report is what is left.
  auto again = close(*other_);
  ASSERT_TRUE(again) << again.error().fmt();
  auto first_again = close(*session_);
  ASSERT_TRUE(first_again) << first_again.error().fmt();
}

TEST_F(SessionClose, AStalledConnectionDoesNotHoldTheCloseOfTheLastWindow) {
  // A window let go of leaves without finishing anything.
  other_ = nullptr;
  EXPECT_TRUE(eventually([&] { return shared_->window_count() == 1; }));
  EXPECT_EQ(edits_.finished.load(), 0);
  EXPECT_FALSE(shared_->closing());

  proxy_->stall();
  auto last = close(*session_);
  ASSERT_TRUE(last) << last.error().fmt();
  EXPECT_EQ(last->unsent, edits_.unsent);
  EXPECT_EQ(edits_.finished.load(), 1);
  EXPECT_TRUE(shared_->closing());
  EXPECT_TRUE(eventually([&] { return shared_->state().is<SessionState::Closed>(); }, WAIT));
  EXPECT_EQ(core_->session_of(id_), nullptr);
  proxy_->resume();
}

}  // namespace
}  // namespace tessaly
