// A one-shot slot: one value from one sender to one waiter. The waiter can
// tell a value from a slot dropped without one; its wait can have a
// deadline of its own, or be raced with `||` (it honours the per-operation
// cancellation).
// Private to the SFTP client.
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

namespace tessaly::sftp::detail {

// A wait that a deadline can end: its waiter, now or still to come, is let
// go unless a value came first.
class Expirable {
 public:
  virtual void expire() = 0;

 protected:
  ~Expirable() = default;
};

template <class T>
class OneShot final : public std::enable_shared_from_this<OneShot<T>>, public Expirable {
 public:
  // What a wait gives: an aborted wait (the other side of `||` won) has the
  // error set; otherwise the value, or nullopt when the slot was dropped.
  using Waited = std::tuple<std::error_code, std::optional<T>>;

  static std::shared_ptr<OneShot> make() { return std::shared_ptr<OneShot>(new OneShot()); }

  // The first of put and drop counts; later calls do nothing.
  void put(T value) { settle(std::optional<T>(std::move(value))); }
  void drop() { settle(std::nullopt); }

  // What a wait with a deadline gives: the value (nullopt when the slot was
  // dropped), or that the deadline came first.
  struct Timed {
    bool timed_out = false;
    std::optional<T> value;
  };

  // The wait of one waiter raced against a deadline, with one timer and no
  // task of its own. After a time-out the slot stays expired: a later put
  // is kept but nobody waits for it.
  asio::awaitable<Timed> wait_until(std::chrono::steady_clock::time_point deadline) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, deadline);
    std::weak_ptr<OneShot> weak = this->shared_from_this();
    timer.async_wait([weak](std::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->expire();
    });
    auto [ec, value] = co_await wait();
    timer.cancel();
    Timed timed;
    if (ec) {
      timed.timed_out = true;
    } else {
      timed.value = std::move(value);
    }
    co_return timed;
  }

  // Whether a value came or the slot was dropped.
  bool settled() {
    std::lock_guard lock(mutex_);
    return settled_;
  }
  // What settled the slot, taken without waiting: the value (nullopt when
  // the slot was dropped), or nothing while it is not settled. The one
  // waiter's alternative to wait().
  std::optional<std::optional<T>> take_settled() {
    std::lock_guard lock(mutex_);
    if (!settled_) return std::nullopt;
    return std::optional<std::optional<T>>(std::move(value_));
  }

  void expire() override {
    std::unique_ptr<Waiter> waiter;
    {
      std::lock_guard lock(mutex_);
      if (settled_) return;
      expired_ = true;
      waiter = std::move(waiter_);
    }
    if (waiter) waiter->complete(asio::error::operation_aborted, std::nullopt);
  }

  // One waiter at a time. Completes on the waiter's own executor.
  asio::awaitable<Waited> wait() {
    auto self = this->shared_from_this();
    auto initiation = [self](auto handler) { self->start(std::move(handler)); };
    auto token = asio::experimental::as_tuple(asio::use_awaitable);
    return asio::async_initiate<decltype(token), void(std::error_code, std::optional<T>)>(
        std::move(initiation), token);
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(std::error_code ec, std::optional<T> value) = 0;
  };
  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)) {}
    void complete(std::error_code ec, std::optional<T> value) override {
      auto ex = asio::get_associated_executor(handler);
      asio::post(ex, [h = std::move(handler), ec, value = std::move(value)]() mutable {
        std::move(h)(ec, std::move(value));
      });
    }
    Handler handler;
  };

  OneShot() = default;

  template <class Handler>
  void start(Handler handler) {
    auto cancel_slot = asio::get_associated_cancellation_slot(handler);
    std::unique_ptr<Waiter> waiter = std::make_unique<WaiterFor<Handler>>(std::move(handler));
    std::unique_lock lock(mutex_);
    if (settled_) {
      auto value = std::move(value_);
      lock.unlock();
      waiter->complete({}, std::move(value));
      return;
    }
    if (expired_) {
      lock.unlock();
      waiter->complete(asio::error::operation_aborted, std::nullopt);
      return;
    }
    // The slot is set before the waiter can be completed: a completion
    // on another thread clears it, and must not meet this assignment.
    if (cancel_slot.is_connected()) {
      std::weak_ptr<OneShot> weak = this->shared_from_this();
      cancel_slot.assign([weak](asio::cancellation_type) {
        if (auto self = weak.lock()) self->abort();
      });
    }
    waiter_ = std::move(waiter);
  }

  void abort() {
    std::unique_ptr<Waiter> waiter;
    {
      std::lock_guard lock(mutex_);
      waiter = std::move(waiter_);
    }
    if (waiter) waiter->complete(asio::error::operation_aborted, std::nullopt);
  }

  void settle(std::optional<T> value) {
    std::unique_ptr<Waiter> waiter;
    {
      std::lock_guard lock(mutex_);
      if (settled_) return;
      settled_ = true;
      waiter = std::move(waiter_);
      if (!waiter) {
        value_ = std::move(value);
        return;
      }
    }
    waiter->complete({}, std::move(value));
  }

  std::mutex mutex_;
  bool settled_ = false;
  bool expired_ = false;
  std::optional<T> value_;
  std::unique_ptr<Waiter> waiter_;
};

}  // namespace tessaly::sftp::detail
