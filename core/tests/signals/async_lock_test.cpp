// Concurrency tests: CI runs this file also under ThreadSanitizer.
#include "signals/async_lock.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

namespace tessaly::signals {
namespace {

using namespace std::chrono_literals;

// Posting to the coroutine's own executor puts its continuation behind the work that is already
// queued there, so others get to run first.
asio::awaitable<void> yield() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

TEST(AsyncLock, GrantsWaitersInTheOrderTheyAsked) {
  constexpr int kWaiters = 16;
  constexpr int kLate = 100;
  asio::io_context io;
  AsyncLock lock;
  std::optional<AsyncLock::Guard> first;
  std::vector<int> order;

  // The guard is moved out into first, so the lock stays held after this coroutine has ended,
  // until the test resets it.
  auto holder = [&]() -> asio::awaitable<void> { first = co_await lock.acquire(); };
  asio::co_spawn(io, holder, asio::detached);
  auto waiter = [&](int id) {
    // id is captured by value because the parameter is gone once waiter returns. The lambda itself
    // is a temporary, but co_spawn keeps its own copy while the coroutine runs.
    return [&, id]() -> asio::awaitable<void> {
      auto guard = co_await lock.acquire();
      order.push_back(id);
      // Held across a suspension, so that anyone free to run could barge in.
      co_await yield();
    };
  };
  for (int i = 0; i < kWaiters; ++i) asio::co_spawn(io, waiter(i), asio::detached);
  // poll runs what is ready and doesn't block: the holder takes the lock, then all 16 waiters
  // queue up in the order they were spawned.
  io.poll();
  ASSERT_TRUE(first.has_value() && first->holds());
  ASSERT_TRUE(order.empty());

  // Releases the lock, but nobody resumes yet, as nothing runs the context at this point. The late
  // waiter below therefore asks between the release and the first waiter's turn.
  first.reset();
  // Asks while the queue is full: it must come after all of them.
  asio::co_spawn(io, waiter(kLate), asio::detached);
  // Returns as soon as no work is left. The ten seconds only bound the test if a waiter is never
  // resumed.
  io.run_for(10s);

  std::vector<int> expected;
  for (int i = 0; i < kWaiters; ++i) expected.push_back(i);
  expected.push_back(kLate);
  EXPECT_EQ(order, expected);
}

TEST(AsyncLock, AWaiterCancelledLeavesTheQueueAndTheNextOneGetsTheLock) {
  asio::io_context io;
  // Runs what is ready; the context stops whenever it runs out of work.
  auto settle = [&io] {
    io.restart();
    io.poll();
  };
  AsyncLock lock;
  std::optional<AsyncLock::Guard> first;
  auto holder = [&]() -> asio::awaitable<void> { first = co_await lock.acquire(); };
  asio::co_spawn(io, holder, asio::detached);
  settle();
  ASSERT_TRUE(first && first->holds());

  auto cancel = CancelNode::make();
  // Three states: unset while the coroutine still waits, false when it resumed without the lock,
  // true when it resumed holding it.
  std::optional<bool> cancelled_held, next_held;
  auto cancelled = [&]() -> asio::awaitable<void> {
    auto guard = co_await lock.acquire(cancel);
    cancelled_held = guard.holds();
  };
  auto next = [&]() -> asio::awaitable<void> {
    // A node of its own, so that cancelling the first waiter can't touch this one.
    auto guard = co_await lock.acquire(CancelNode::make());
    next_held = guard.holds();
  };
  asio::co_spawn(io, cancelled, asio::detached);
  asio::co_spawn(io, next, asio::detached);
  settle();
  EXPECT_FALSE(cancelled_held || next_held);

  cancel->cancel();
  settle();
  EXPECT_EQ(cancelled_held, false) << "it resumed with nothing held, before the lock was free";
  // The cancelled waiter never held the lock, so its unheld guard must release nothing when it
  // goes; otherwise the next one would get in while first still holds.
  EXPECT_FALSE(next_held);
  first.reset();
  settle();
  EXPECT_EQ(next_held, true);
  // Already cancelled: no wait at all.
  std::optional<bool> late_held;
  auto late = [&]() -> asio::awaitable<void> {
    // The lock is free by now, since the guard in next ended with its coroutine. Even so, a node
    // already cancelled gives a guard that holds nothing.
    auto guard = co_await lock.acquire(cancel);
    late_held = guard.holds();
  };
  asio::co_spawn(io, late, asio::detached);
  settle();
  EXPECT_EQ(late_held, false);
}

TEST(AsyncLock, ManyTasksOnTwoWorkersHoldItOneAtATime) {
  constexpr int kTasks = 200;
  AsyncLock lock;
  api::Runtime rt;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::atomic<int> finished{0};
  std::promise<void> all;

  for (int i = 0; i < kTasks; ++i) {
    api::call<int>(
        rt,
        [&]() -> asio::awaitable<Result<int>> {
          auto guard = co_await lock.acquire();
          int now = ++inside;
          // Raises the maximum without a lock. When the exchange fails it reloads most, so the
          // loop ends once this task's count is stored or another has stored one at least as high.
          int most = most_inside.load();
          while (now > most && !most_inside.compare_exchange_weak(most, now)) {
          }
          // The task gives up its worker while it is inside. A lock that failed to exclude others
          // would let a second task in here and raise inside to 2.
          co_await yield();
          --inside;
          co_return 0;
        },
        [&](api::Outcome<int>) {
          // Each increment yields a different number, so exactly one callback sees 200 and sets
          // the promise, which may be set only once.
          if (++finished == kTasks) all.set_value();
        });
  }
  ASSERT_EQ(all.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(most_inside.load(), 1);
}

TEST(AsyncLock, ReleaseOnAnotherThreadResumesTheWaiterOnItsOwnExecutor) {
  AsyncLock lock;
  asio::io_context io;
  // Keeps run_for from returning while no coroutine is pending, for instance between the end of
  // the holder and the start of the waiter.
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run_for(20s); });

  std::promise<AsyncLock::Guard> held;
  auto holder = [&]() -> asio::awaitable<void> { held.set_value(co_await lock.acquire()); };
  asio::co_spawn(io, holder, asio::detached);
  auto guard_future = held.get_future();
  ASSERT_EQ(guard_future.wait_for(10s), std::future_status::ready);

  std::promise<std::thread::id> resumed_on;
  auto waiter = [&]() -> asio::awaitable<void> {
    auto guard = co_await lock.acquire();
    resumed_on.set_value(std::this_thread::get_id());
  };
  asio::co_spawn(io, waiter, asio::detached);

  // The guard moves into the thread's lambda, which is mutable because release changes the guard.
  std::thread releaser([guard = guard_future.get()]() mutable {
    // Gives the waiter time to join the queue, so that the release really hands the lock over from
    // this thread.
    std::this_thread::sleep_for(20ms);
    guard.release();
  });
  auto resumed_future = resumed_on.get_future();
  // Only noted here and asserted after both joins: an assertion that left the test with a thread
  // still joinable would end the whole program.
  const bool resumed = resumed_future.wait_for(10s) == std::future_status::ready;
  const auto releaser_id = releaser.get_id();
  releaser.join();
  // Read before the join, as a joined std::thread no longer has the id of the thread it ran.
  const auto runner_id = runner.get_id();
  work.reset();
  io.stop();
  runner.join();

  ASSERT_TRUE(resumed);
  const auto resumed_id = resumed_future.get();
  EXPECT_EQ(resumed_id, runner_id);
  EXPECT_NE(resumed_id, releaser_id);
}

// A waiter whose executor goes away after the lock was handed to it, but
// before it could resume, must not keep the lock from everyone else.
TEST(AsyncLock, AWaiterDroppedBeforeResumingPassesTheLockOn) {
  AsyncLock lock;
  // Held by pointer so that the context can be destroyed in the middle of the test, while its
  // waiter is suspended.
  auto gone = std::make_unique<asio::io_context>();
  asio::io_context stays;
  std::optional<AsyncLock::Guard> first;
  bool dropped_ran = false;
  bool next_ran = false;

  auto holder = [&]() -> asio::awaitable<void> { first = co_await lock.acquire(); };
  asio::co_spawn(stays, holder, asio::detached);
  stays.poll();
  ASSERT_TRUE(first.has_value());

  auto dropped = [&]() -> asio::awaitable<void> {
    auto guard = co_await lock.acquire();
    dropped_ran = true;
  };
  asio::co_spawn(*gone, dropped, asio::detached);
  // Polled before next is spawned, so the waiter on gone stands first in the queue.
  gone->poll();
  auto next = [&]() -> asio::awaitable<void> {
    auto guard = co_await lock.acquire();
    next_ran = true;
  };
  asio::co_spawn(stays, next, asio::detached);
  stays.restart();  // it ran out of work once the holder finished
  stays.poll();
  ASSERT_FALSE(next_ran);

  first.reset();  // handed to the waiter on `gone`, which never runs again
  // Destroying the context drops the resumption that was queued on it. The lock has already been
  // granted to that waiter, so it has to pass on from there to next.
  gone.reset();
  stays.restart();
  stays.run_for(10s);

  // The dropped coroutine never ran past its acquire, so the lock was not passed on by an ordinary
  // end of its guard.
  EXPECT_FALSE(dropped_ran);
  EXPECT_TRUE(next_ran);
}

}  // namespace
}  // namespace tessaly::signals
