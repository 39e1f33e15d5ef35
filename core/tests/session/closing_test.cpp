// The last window's wait for its session's end: a change of state that
// comes between the end being asked for and the wait is not missed, and the
// wait is bounded when the end never comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "runtime/runtime.h"
#include "session/closing.h"
#include "support/wait.h"

namespace tessaly::session {
namespace {

using namespace std::chrono_literals;

TEST(WaitForEnd, SeesAnEndThatCameBeforeItAndGivesUpAtItsLimit) {
  struct Case {
    const char* what;
    int changes_before;  // changes made before the wait begins
    int changes_during;  // changes made by another thread while it waits
    int ends_at;         // the change after which the session has ended; 0: never
    bool close;          // the watch is closed after the changes
    bool ended;
  };
  const Case cases[] = {
      {"an end published before the wait", 1, 0, 1, false, true},
      {"the third change ends it", 3, 0, 3, false, true},
      {"an end while it waits", 0, 2, 2, false, true},
      {"a watch closed", 0, 0, 0, true, true},
      {"changes that end nothing", 2, 1, 0, false, false},
      {"nothing happens", 0, 0, 0, false, false},
  };
  api::Runtime rt;
  for (const Case& c : cases) {
    signals::Watch watch;
    std::atomic<int> changes{0};
    auto change = [&] {
      ++changes;
      watch.changed();
    };
    // Taken first, as the close takes it before it asks for the end.
    auto next = watch.next_change();
    for (int i = 0; i < c.changes_before; ++i) change();
    std::thread during([&] {
      for (int i = 0; i < c.changes_during; ++i) {
        std::this_thread::sleep_for(20ms);
        change();
      }
      if (c.close) watch.close();
    });
    // An end never comes sooner than its limit in the cases that have none,
    // so those get a short one; the others would not finish in time if
    // they waited for theirs.
    const auto limit = c.ended ? std::chrono::milliseconds(60s) : std::chrono::milliseconds(100ms);
    auto ended = [&] { return c.ends_at > 0 && changes.load() >= c.ends_at; };
    auto body = [&]() -> asio::awaitable<Result<bool>> {
      co_return co_await wait_for_end(rt.executor(), watch, ended, next, limit);
    };
    std::optional<bool> seen;  // none: the wait did not end within the call's limit
    try {
      auto outcome = testing::run_call<bool>(rt, body, 5s);
      if (outcome && *outcome) seen = **outcome;
    } catch (const std::runtime_error&) {
    }
    during.join();
    EXPECT_EQ(seen, std::optional<bool>(c.ended)) << c.what;
  }
}

}  // namespace
}  // namespace tessaly::session
