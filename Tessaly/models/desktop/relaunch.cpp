#include "models/desktop/relaunch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include "models/common/launch.h"

namespace tessaly::app {

bool Relaunch::startOnceClosed(std::chrono::milliseconds wait) const {
  // The sessions that ended with the windows may still be closing on the
  // core's threads; they let go of the store when they are done.
  QElapsedTimer clock;
  clock.start();
  while (!core.expired()) {
    // What the core's threads handed to the main thread will never run,
    // its loop having ended, and what it carries can hold the core: no
    // window is left to hear it, so it goes now.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QCoreApplication::removePostedEvents(app, QEvent::MetaCall);
    }
    if (core.expired()) break;
    if (clock.elapsed() > wait.count()) return false;
    QThread::msleep(10);
  }
  return launchDetached(program, arguments);
}

}  // namespace tessaly::app
