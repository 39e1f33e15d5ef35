// A main-thread clock whose time passes only when the test says: what is due
// runs in the order of its time, and what that schedules runs too once due.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "models/common/main_clock.h"

namespace tessaly::app::testing {

class FakeClock : public MainClock {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    due_.emplace(std::make_pair(now_ + delay, ++order_), std::move(work));
  }
  void advance(std::chrono::milliseconds by) {
    const auto until = now_ + by;
    while (!due_.empty() && due_.begin()->first.first <= until) {
      auto next = due_.begin();
      now_ = next->first.first;
      auto work = std::move(next->second);
      due_.erase(next);
      work();
    }
    now_ = until;
  }
  std::chrono::milliseconds now() const { return now_; }

 private:
  std::chrono::milliseconds now_{0};
  unsigned long order_ = 0;
  std::map<std::pair<std::chrono::milliseconds, unsigned long>, std::function<void()>> due_;
};

}  // namespace tessaly::app::testing
