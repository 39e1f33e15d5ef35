// How late a timer of the window's thread fires: the longest time its
// events could not be answered, which is the longest step the window's
// thread took, since the timer started or last restarted.
#pragma once

#include <QTimer>
#include <algorithm>
#include <chrono>

#include "tests/common/wait.h"

namespace tessaly::app::testing {

class Lateness {
 public:
  static constexpr std::chrono::milliseconds TICK{10};

  Lateness() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      longest_ = std::max(longest_, now - last_ - TICK);
      last_ = now;
    });
    timer_.start(TICK);
  }
  // From now on.
  void restart() {
    last_ = std::chrono::steady_clock::now();
    longest_ = {};
  }
  // The events queued until now run first.
  std::chrono::milliseconds longest() {
    drain();
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
  }

 private:
  QTimer timer_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest_{};
};

}  // namespace tessaly::app::testing
