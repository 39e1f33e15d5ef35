#include "models/common/main_clock.h"

#include <QTimer>

namespace tessaly::app {
namespace {

class TimerClock : public MainClock {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    QTimer::singleShot(delay, std::move(work));
  }
};

}  // namespace

std::chrono::milliseconds MainClock::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

std::shared_ptr<MainClock> MainClock::standard() { return std::make_shared<TimerClock>(); }

}  // namespace tessaly::app
