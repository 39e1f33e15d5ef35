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

std::shared_ptr<MainClock> MainClock::standard() { return std::make_shared<TimerClock>(); }

}  // namespace tessaly::app
