// The tests' wait on the event loop holds to its limit: what holds once a
// queued call has kept the thread past it fails the wait, as what never
// holds does; what holds in time passes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <optional>

#include "tests/common/wait.h"

namespace tessaly::app::testing {
namespace {

TEST(RunUntil, HoldsToItsLimitEvenWhenOneCallKeepsTheThreadPastIt) {
  struct Case {
    const char* name;
    std::optional<int> callHoldsMs;  // the queued call that makes it hold; none: nothing does
    int limitMs;
    bool holds;
  };
  const Case cases[] = {
      {"a call that ends in time", 0, 2000, true},
      {"a call that keeps the thread past the limit", 400, 100, false},
      {"nothing ever", std::nullopt, 100, false},
  };
  for (const Case& c : cases) {
    bool done = false;
    if (c.callHoldsMs) {
      QTimer::singleShot(0, [&done, hold = *c.callHoldsMs] {
        QThread::msleep(hold);
        done = true;
      });
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runUntil([&] { return done; }, c.limitMs), c.holds) << c.name;
    EXPECT_LT(clock.elapsed(), c.limitMs + 1000) << c.name;
    drain();
  }
}

}  // namespace
}  // namespace tessaly::app::testing
