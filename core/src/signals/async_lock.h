// An asynchronous lock for coroutines: a fixed number of holders at a time
// (one by default), granted in the order of asking. The store's writer locks
// and the SSH command permits are made of it.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "signals/signals.h"

namespace tessaly::signals {

class AsyncLock {
 public:
  // Holding the lock; destroying or releasing it hands the lock on to the
  // next waiter. A guard may be moved to, and released on, any thread.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    void release();
    bool holds() const { return lock_ != nullptr; }

   private:
    friend class AsyncLock;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    AsyncLock* lock_ = nullptr;
  };

  explicit AsyncLock(std::size_t holders = 1);
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;
  // The lock must outlive every guard; waiters still queued are dropped.
  ~AsyncLock();

  // Completes with the lock held: at once when it is free, else after every
  // earlier waiter has had its turn. A waiter resumes on its own executor,
  // whichever thread released the lock. The wait cannot be cancelled: a
  // waiter whose task is dropped before it resumes passes the lock on.
  asio::awaitable<Guard> acquire();
  // The same, or a guard that holds nothing once `cancel` (or a node above
  // it) is cancelled before the lock came: the waiter leaves the queue.
  asio::awaitable<Guard> acquire(Node cancel);

 private:
  struct Waiter;
  template <class Handler>
  struct WaiterFor;

  void release();
  // Takes the waiter out of the queue, unless the lock went to it already,
  // and resumes it with nothing held.
  void withdraw(std::uint64_t waiter);

  std::mutex mutex_;
  std::size_t free_;
  std::uint64_t last_waiter_ = 0;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

}  // namespace tessaly::signals
