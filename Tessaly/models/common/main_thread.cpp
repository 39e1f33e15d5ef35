#include "models/common/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tessaly::app {

void postToMain(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;  // the application has ended: nothing is left to tell
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool onMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace tessaly::app
