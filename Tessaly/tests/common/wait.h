// Waiting in tests for what the main thread's event loop delivers.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace tessaly::app::testing {

// Runs the event loop until `done` holds or `ms` milliseconds passed; true
// when it holds.
inline bool runUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

// Runs what is queued now, and what that queues, until the queue is empty.
inline void drain() {
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tessaly::app::testing
