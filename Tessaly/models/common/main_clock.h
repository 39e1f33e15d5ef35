// Work run on the main thread after a delay. Models take one, so that tests
// give a clock of their own whose time passes when the test says.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tessaly::app {

class MainClock {
 public:
  virtual ~MainClock() = default;
  // Runs `work` on the main thread's event loop once `delay` has passed.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // The main thread's timers.
  static std::shared_ptr<MainClock> standard();
};

}  // namespace tessaly::app
