#include "models/desktop/relaunch.h"

#include <QElapsedTimer>
#include <QThread>

#include "models/common/launch.h"

namespace tessaly::app {

bool Relaunch::startOnceClosed(std::chrono::milliseconds wait) const {
  // The sessions that ended with the windows may still be closing on the
  // core's threads; they let go of the store when they are done.
  QElapsedTimer clock;
  clock.start();
  while (!core.expired()) {
    if (clock.elapsed() > wait.count()) return false;
    QThread::msleep(10);
  }
  return launchDetached(program, arguments);
}

}  // namespace tessaly::app
