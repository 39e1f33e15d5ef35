/*
 * Hands every caller one shared clock without state of its own, whose pauses suspend the awaiting
 * coroutine and leave its thread free.
 */
#include "queue/clock.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tessaly::queue {
namespace {

class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> pause(Duration duration) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    // The error code comes back as a value and is dropped, so an aborted wait ends the pause early
    // instead of throwing.
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace tessaly::queue
