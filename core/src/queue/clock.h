// The clock the queue measures rates and paces its rounds by: the steady
// clock of the system, or one that a test moves by hand.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>

namespace tessaly::queue {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Completes once `duration` has passed on this clock.
  virtual asio::awaitable<void> pause(Duration duration) = 0;
};

// The system's steady clock, pausing on a timer of the awaiting task's
// executor.
std::shared_ptr<Clock> steady_clock();

}  // namespace tessaly::queue
