#include "session/closing.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "session/shared.h"

namespace tessaly::session {

WindowHold::WindowHold(std::shared_ptr<Shared> shared, std::uint64_t window)
    : shared_(std::move(shared)), window_(window) {}

WindowHold::~WindowHold() { leave(); }

bool WindowHold::leave(std::shared_ptr<void> left) {
  if (closed_.exchange(true)) return false;
  shared_->leave(window_, std::move(left));
  return true;
}

namespace {

// Cancels `wake` when the deadline passes, unless stopped first. The timer
// is touched on its strand only.
class Alarm {
 public:
  Alarm(asio::any_io_executor executor, std::chrono::steady_clock::time_point deadline,
        signals::Node wake)
      : strand_(asio::make_strand(executor)),
        timer_(std::make_shared<asio::steady_timer>(strand_, deadline)) {
    auto ring = [timer = timer_, wake = std::move(wake)]() -> asio::awaitable<void> {
      auto [ec] = co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      if (!ec) wake->cancel();
    };
    asio::co_spawn(strand_, std::move(ring), asio::detached);
  }
  ~Alarm() {
    asio::post(strand_, [timer = timer_] { timer->cancel(); });
  }
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

 private:
  asio::strand<asio::any_io_executor> strand_;
  std::shared_ptr<asio::steady_timer> timer_;
};

// Waits until `node` is cancelled, at most `limit`.
asio::awaitable<void> wait_cancelled(asio::any_io_executor executor, const signals::Node& node,
                                     std::chrono::milliseconds limit) {
  auto wake = signals::CancelNode::make();
  Alarm alarm(std::move(executor), std::chrono::steady_clock::now() + limit, wake);
  auto on_node = node->on_cancel([wake] { wake->cancel(); });
  co_await signals::cancelled(wake);
}

}  // namespace

asio::awaitable<bool> wait_for_end(asio::any_io_executor executor, const signals::Watch& watch,
                                   std::function<bool()> ended, std::optional<signals::Node> next,
                                   std::chrono::milliseconds limit) {
  // One alarm for the whole wait: each change is looked at, and the wait
  // goes on with the watch's next node, never past the deadline.
  auto alarm_node = signals::CancelNode::make();
  Alarm alarm(std::move(executor), std::chrono::steady_clock::now() + limit, alarm_node);
  for (int round = 0; round < 100'000; ++round) {
    if (!next || ended()) co_return true;
    if (alarm_node->is_cancelled()) co_return false;
    auto wake = signals::CancelNode::make();
    auto on_change = (*next)->on_cancel([wake] { wake->cancel(); });
    auto on_alarm = alarm_node->on_cancel([wake] { wake->cancel(); });
    co_await signals::cancelled(wake);
    next = watch.next_change();
  }
  co_return ended();
}

asio::awaitable<CloseReport> close_window(std::shared_ptr<WindowHold> hold) {
  auto shared = hold->shared();
  CloseReport report;
  // The last window's edits send what is left while the connection is still
  // the session's: the end reaches the state loop only afterwards.
  if (shared->window_count() <= 1) {
    if (auto finish = shared->edits_finisher()) report.unsent = co_await finish();
  }
  // Taken before the end is asked for: the loop may end the session, and
  // publish its last state, before this task waits.
  auto next = shared->watch()->next_change();
  // The close returns once the window is out of the observers' list: what
  // was sent before the leave must not reach a window that has closed.
  auto left = signals::CancelNode::make();
  std::shared_ptr<void> on_left(nullptr, [left](void*) { left->cancel(); });
  if (!hold->leave(std::move(on_left))) co_return report;
  co_await wait_cancelled(shared->runtime().executor(), left, LEFT_WAIT);
  // Other windows, or a hold that is no window's, keep the session open.
  if (!shared->closing()) co_return report;
  auto ended = [shared] { return shared->state().is<SessionState::Closed>(); };
  (void)co_await wait_for_end(shared->runtime().executor(), *shared->watch(), std::move(ended),
                              std::move(next), CLOSE_WAIT);
  co_return report;
}

}  // namespace tessaly::session
