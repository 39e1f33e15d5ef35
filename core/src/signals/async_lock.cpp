#include "signals/async_lock.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessaly::signals {

namespace {

// The resumption of a waiter, with the lock already handed to it. Dropped
// without running (its executor shut down), the guard passes the lock on;
// it is declared last so that it goes before the handler, whose task may be
// what keeps the lock's owner alive.
template <class Handler>
struct Granted {
  Handler handler;
  AsyncLock::Guard guard;
  void operator()() { std::move(handler)(std::move(guard)); }
};

}  // namespace

struct AsyncLock::Waiter {
  virtual ~Waiter() = default;
  // With an empty guard when the wait was given up.
  virtual void grant(Guard guard) = 0;
  std::uint64_t id = 0;
};

template <class Handler>
struct AsyncLock::WaiterFor final : AsyncLock::Waiter {
  explicit WaiterFor(Handler h) : handler(std::move(h)) {}
  void grant(Guard guard) override {
    auto ex = asio::get_associated_executor(handler);
    asio::post(ex, Granted<Handler>{std::move(handler), std::move(guard)});
  }
  Handler handler;
};

AsyncLock::Guard::Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::exchange(other.lock_, nullptr);
  }
  return *this;
}

void AsyncLock::Guard::release() {
  if (AsyncLock* lock = std::exchange(lock_, nullptr)) lock->release();
}

AsyncLock::AsyncLock(std::size_t holders) : free_(holders) {}

AsyncLock::~AsyncLock() {
  std::deque<std::unique_ptr<Waiter>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(waiters_);
  }
}

asio::awaitable<AsyncLock::Guard> AsyncLock::acquire() { return acquire(nullptr); }

asio::awaitable<AsyncLock::Guard> AsyncLock::acquire(Node cancel) {
  if (cancel && cancel->is_cancelled()) co_return Guard();
  bool free_now = false;
  {
    std::lock_guard lock(mutex_);
    if (free_ > 0) {
      --free_;
      free_now = true;
    }
  }
  if (free_now) co_return Guard(this);

  // Named, not a temporary inside the co_await: g++ 12 miscounts the
  // captures of a lambda made inside a co_await expression.
  // Registered before the waiter is queued, dropped once it has resumed.
  // Once the waiter is queued, another worker can grant it and resume this
  // task to its end, destroying this frame and the initiation's captures:
  // nothing of either is touched after that.
  std::vector<CancelNode::Registration> watching;
  auto initiation = [this, &cancel, &watching](auto handler) {
    using Handler = std::decay_t<decltype(handler)>;
    std::unique_lock lock(mutex_);
    if (free_ > 0) {
      // Released between the first look and now: nobody else queued.
      --free_;
      lock.unlock();
      WaiterFor<Handler>(std::move(handler)).grant(Guard(this));
      return;
    }
    const std::uint64_t id = ++last_waiter_;
    lock.unlock();
    // A cancel that comes from here on withdraws the waiter once it is
    // queued, or is seen below before it is.
    const Node watched = cancel;
    if (watched) watching = watched->on_cancel_chain([this, id] { withdraw(id); });
    lock.lock();
    if (watched && watched->is_cancelled()) {
      lock.unlock();
      WaiterFor<Handler>(std::move(handler)).grant(Guard());
      return;
    }
    if (free_ > 0) {
      --free_;
      lock.unlock();
      WaiterFor<Handler>(std::move(handler)).grant(Guard(this));
      return;
    }
    auto waiter = std::make_unique<WaiterFor<Handler>>(std::move(handler));
    waiter->id = id;
    waiters_.push_back(std::move(waiter));
  };
  Guard guard = co_await asio::async_initiate<decltype(asio::use_awaitable), void(Guard)>(
      std::move(initiation), asio::use_awaitable);
  co_return std::move(guard);
}

void AsyncLock::withdraw(std::uint64_t waiter) {
  std::unique_ptr<Waiter> gone;
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(waiters_.begin(), waiters_.end(),
                              [waiter](const auto& w) { return w->id == waiter; });
    if (found == waiters_.end()) return;  // the lock went to it first
    gone = std::move(*found);
    waiters_.erase(found);
  }
  gone->grant(Guard());
}

void AsyncLock::release() {
  // The lock goes straight to the first waiter and stays held meanwhile, so
  // that a newcomer can never overtake the queue.
  std::unique_ptr<Waiter> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next->grant(Guard(this));
}

}  // namespace tessaly::signals
