// A mutex that counts the threads waiting for it, so that a holder that
// works in slices, letting go between them, can let a waiter in before it
// takes the lock again: a plain mutex lets the thread that just let go take
// it back at once, and a waiter woken too late sleeps through every slice.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tessaly::browse {

class CountedMutex {
 public:
  void lock() {
    if (mutex_.try_lock()) return;
    waiting_.fetch_add(1, std::memory_order_relaxed);
    mutex_.lock();
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

  // Called without the lock: returns once no thread waits for it (each
  // that waited has had it), or after a bounded while.
  void let_waiters_in() const;

 private:
  std::mutex mutex_;
  std::atomic<std::uint32_t> waiting_{0};
};

}  // namespace tessaly::browse
