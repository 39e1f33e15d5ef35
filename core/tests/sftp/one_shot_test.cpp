// Concurrency tests: CI runs this file also under ThreadSanitizer.
// The reply slot's wait with a deadline: a value, a drop and a time-out,
// whichever thread settles the slot and whenever.
#include "sftp/one_shot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "runtime/runtime.h"
#include "support/wait.h"

namespace tessaly::sftp::detail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Slot = OneShot<std::string>;

// What a wait ended with, as text: "value:<v>", "dropped" or "timed out".
std::string wait_on(api::Runtime& rt, std::shared_ptr<Slot> slot, Clock::duration after) {
  auto outcome = testing::run_call<std::string>(
      rt, [slot, after]() -> asio::awaitable<Result<std::string>> {
        auto timed = co_await slot->wait_until(Clock::now() + after);
        if (timed.timed_out) co_return std::string("timed out");
        if (!timed.value) co_return std::string("dropped");
        co_return "value:" + *timed.value;
      });
  if (!outcome || !*outcome) return "no outcome";
  return **outcome;
}

TEST(OneShotWait, EndsWithWhatCameFirst) {
  api::Runtime rt;
  struct Case {
    const char* what;
    std::function<void(Slot&)> before;  // done before the wait starts
    std::optional<std::string> later;   // put from another thread 20 ms in
    Clock::duration deadline;
    std::string expected;
  };
  const Case cases[] = {
      {"a value already there beats a deadline already past",
       [](Slot& s) { s.put("early"); }, std::nullopt, -1s, "value:early"},
      {"a deadline already past with nothing put", {}, std::nullopt, -1s, "timed out"},
      {"a value from another thread before the deadline", {}, "late", 5s, "value:late"},
      {"a drop is not a time-out", [](Slot& s) { s.drop(); }, std::nullopt, 5s, "dropped"},
      {"nothing comes", {}, std::nullopt, 50ms, "timed out"},
  };
  for (const auto& c : cases) {
    auto slot = Slot::make();
    if (c.before) c.before(*slot);
    std::thread putter;
    if (c.later) {
      putter = std::thread([slot, value = *c.later] {
        std::this_thread::sleep_for(20ms);
        slot->put(value);
      });
    }
    EXPECT_EQ(wait_on(rt, slot, c.deadline), c.expected) << c.what;
    if (putter.joinable()) putter.join();
  }
}

TEST(OneShotWait, AValueAfterTheTimeOutIsKeptButChangesNothing) {
  api::Runtime rt;
  auto slot = Slot::make();
  EXPECT_EQ(wait_on(rt, slot, 20ms), "timed out");
  slot->put("too late");  // must neither crash nor reach anyone
  slot->drop();
}

}  // namespace
}  // namespace tessaly::sftp::detail
