// The turns of a connection's pump: what waits for the next one is resumed
// when it comes. Private to the SSH layer.
//
// Used on the connection's strand only, by the waiters and by the pump,
// so a turn hands its waiters over within the strand: no trip through the
// runtime's queue and no wake-up of the other worker, as a timer that is
// cancelled to wake its waiters would cost at every turn.
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace tessaly::ssh::detail {

class Turn {
 public:
  Turn() = default;
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  // Whatever still waits is let go, as aborted.
  ~Turn() { finish_all(asio::error::operation_aborted); }

  // Completes (void(std::error_code)) at the next turn; a cancelled wait
  // (the other side of `||` won) completes as aborted.
  template <class CompletionToken>
  auto wait(CompletionToken&& token) {
    auto initiation = [self = this](auto handler) { self->start(std::move(handler)); };
    return asio::async_initiate<CompletionToken, void(std::error_code)>(std::move(initiation),
                                                                       token);
  }

  // The next turn: every wait begun before it is resumed.
  void next() { finish_all({}); }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(std::error_code ec) = 0;
  };
  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)) {}
    void complete(std::error_code ec) override {
      auto slot = asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.clear();
      auto ex = asio::get_associated_executor(handler);
      asio::post(ex, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
    }
    Handler handler;
  };

  template <class Handler>
  void start(Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto waiter = std::make_unique<WaiterFor<Handler>>(std::move(handler));
    Waiter* raw = waiter.get();
    waiters_.push_back(std::move(waiter));
    if (slot.is_connected())
      slot.assign([this, raw](asio::cancellation_type) { cancel(raw); });
  }

  void cancel(Waiter* waiter) {
    auto found = std::find_if(waiters_.begin(), waiters_.end(),
                              [waiter](const auto& w) { return w.get() == waiter; });
    if (found == waiters_.end()) return;
    auto cancelled = std::move(*found);
    waiters_.erase(found);
    cancelled->complete(asio::error::operation_aborted);
  }

  void finish_all(std::error_code ec) {
    auto ready = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : ready) waiter->complete(ec);
  }

  std::vector<std::unique_ptr<Waiter>> waiters_;
};

}  // namespace tessaly::ssh::detail
