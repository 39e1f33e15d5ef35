// Waiting in tests for what the main thread's event loop delivers.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <functional>
#include <iostream>

namespace tessaly::app::testing {

// Runs the event loop until `done` holds or `ms` milliseconds passed; true
// when it holds within them. Each turn of the loop is given at most what is
// left of the time; but one turn handles every call queued by then, and
// their handling cannot be cut short, so a turn that ends past the limit
// fails the wait whatever holds then, saying how long the turn held.
inline bool runUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    const qint64 left = ms - clock.elapsed();
    if (left <= 0) return false;
    const qint64 slice = std::min<qint64>(left, 20);
    const qint64 turnStart = clock.elapsed();
    QCoreApplication::processEvents(QEventLoop::AllEvents, int(slice));
    if (clock.elapsed() > ms) {
      const qint64 held = clock.elapsed() - turnStart;
      if (held > slice + 100) {
        std::cerr << "runUntil: the limit of " << ms << " ms passed in one turn of the event loop, which held "
                  << held << " ms\n";
      }
      return false;
    }
    QThread::msleep(1);
  }
  return true;
}

// Runs what is queued now, and what that queues, until the queue is empty.
inline void drain() {
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tessaly::app::testing
