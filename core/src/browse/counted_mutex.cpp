#include "browse/counted_mutex.h"

#include <chrono>
#include <thread>

namespace tessaly::browse {

void CountedMutex::let_waiters_in() const {
  // A woken waiter runs within tens of microseconds; past a millisecond
  // it is not coming soon, and the holder goes on.
  constexpr auto MOST = std::chrono::milliseconds(1);
  if (waiting_.load(std::memory_order_relaxed) == 0) return;
  const auto until = std::chrono::steady_clock::now() + MOST;
  while (waiting_.load(std::memory_order_relaxed) > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

}  // namespace tessaly::browse
