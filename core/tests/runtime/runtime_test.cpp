// Concurrency tests: CI runs this file also under ThreadSanitizer.
#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace tessaly::api {
namespace {

using namespace std::chrono_literals;
using testing::run_call;

// The kernel holds a thread name in at most 15 characters and a terminator, so 32 bytes are
// enough. The zeroed buffer gives an empty string if the call fails.
std::string current_thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Counts by the names the kernel shows, one directory for each thread of the process. The match is
// exact, and getline drops the newline that ends `comm`. A thread that ends during the walk reads
// as an empty name.
int threads_named(const std::string& wanted) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == wanted) ++count;
  }
  return count;
}

TEST(Runtime, ConcurrentFirstCallsBuildOneRuntime) {
  constexpr int kCallers = 8;
  std::promise<void> go;
  // The callers wait on one shared future, so that their first calls of `runtime()` fall as close
  // together as possible.
  auto start = go.get_future().share();
  std::vector<std::future<Runtime*>> seen;
  for (int i = 0; i < kCallers; ++i) {
    seen.push_back(std::async(std::launch::async, [start] {
      start.wait();
      return &runtime();
    }));
  }
  go.set_value();
  Runtime* first = seen.front().get();
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].get(), first);
  // The count covers the whole process: the workers of another Runtime still alive here would be
  // counted too.
  EXPECT_EQ(threads_named(Runtime::WORKER_NAME), Runtime::WORKERS);
}

TEST(Runtime, BodiesRunOnTheTwoNamedWorkers) {
  std::mutex m;
  std::set<std::thread::id> ids;
  for (int i = 0; i < 50; ++i) {
    auto outcome = run_call<std::string>(runtime(), [&]() -> asio::awaitable<Result<std::string>> {
      std::lock_guard lock(m);
      ids.insert(std::this_thread::get_id());
      co_return current_thread_name();
    });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(**outcome, "tessaly-core");
  }
  // At most two, not exactly two: each call ends before the next begins, so a single worker may
  // serve all 50.
  EXPECT_LE(ids.size(), 2u);
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(Runtime, CallGivesValueAndProblemUnchanged) {
  Runtime rt;
  // Two layers come back: the outer Outcome tells whether the runtime carried the body to its end,
  // the inner Result is what the body returned. Hence the double dereference below.
  auto value = run_call<int>(rt, []() -> asio::awaitable<Result<int>> { co_return 42; });
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(**value, 42);

  Problem refused = Problem::Refused{"/srv/a", "no"};
  auto problem =
      run_call<int>(rt, [&]() -> asio::awaitable<Result<int>> { co_return fail(refused); });
  // A problem the body returns is an ordinary result for the runtime: the outer layer has a value
  // and only the inner one fails.
  ASSERT_TRUE(problem.has_value());
  ASSERT_FALSE(problem->has_value());
  EXPECT_EQ(problem->error(), refused);
}

TEST(Runtime, CompletesExactlyOnce) {
  Runtime rt;
  std::atomic<int> completions{0};
  std::promise<void> done;
  call<int>(
      rt, []() -> asio::awaitable<Result<int>> { co_return 1; },
      [&](Outcome<int>) {
        // Only the first completion sets the promise; setting it twice would throw and hide the
        // count checked below.
        if (++completions == 1) done.set_value();
      });
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  rt.stop();  // drops whatever is left; must not complete a second time
  EXPECT_EQ(completions.load(), 1);
}

TEST(Runtime, BodyRunsToItsEndWhenNobodyListens) {
  Runtime rt;
  std::promise<void> finished;
  call<int>(
      rt,
      [&]() -> asio::awaitable<Result<int>> {
        // The wait suspends the body, so its end comes from a later resumption and not from the
        // call itself.
        asio::steady_timer timer(co_await asio::this_coro::executor, 50ms);
        co_await timer.async_wait(asio::use_awaitable);
        finished.set_value();
        co_return 0;
      },
      [](Outcome<int>) {});  // the caller went away
  EXPECT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
}

TEST(Runtime, BodyThatEndsAbnormallyGivesInternalFailure) {
  Runtime rt;
  auto outcome = run_call<int>(rt, []() -> asio::awaitable<Result<int>> {
    throw std::runtime_error("broken");
    // Never reached, but a `co_return` makes the lambda a coroutine: without it the throw would
    // leave an ordinary function before any awaitable existed.
    co_return 0;
  });
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message, "the core's runtime stopped");
}

TEST(Runtime, StoppedRuntimeGivesInternalFailure) {
  Runtime rt;
  rt.stop();
  auto outcome = run_call<int>(rt, []() -> asio::awaitable<Result<int>> { co_return 1; });
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message, RUNTIME_STOPPED);
}

TEST(Runtime, RuntimeStoppingUnderAWaitingBodyGivesInternalFailure) {
  auto rt = std::make_unique<Runtime>();
  std::promise<void> waiting;
  // Shared with the completion handler, so the promise lives as long as either side needs it.
  auto promise = std::make_shared<std::promise<Outcome<int>>>();
  call<int>(
      *rt,
      [&]() -> asio::awaitable<Result<int>> {
        // An hour is far beyond the test's waits: only the end of the runtime can complete this
        // call.
        asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
        waiting.set_value();
        co_await timer.async_wait(asio::use_awaitable);
        co_return 1;
      },
      [promise](Outcome<int> o) { promise->set_value(std::move(o)); });
  ASSERT_EQ(waiting.get_future().wait_for(10s), std::future_status::ready);
  rt.reset();
  auto outcome = promise->get_future();
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  auto got = outcome.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, RUNTIME_STOPPED);
}

TEST(Runtime, StopEndsWhileARunningTaskSpawnsAnother) {
  auto rt = std::make_unique<Runtime>();
  std::promise<void> running;
  std::atomic<bool> stopping{false};
  // Starts as true, so the last check passes only if the spawn really ran and returned false.
  std::atomic<bool> spawned{true};
  // A named lambda, because the coroutine reaches its captures through the closure, which must
  // outlive it.
  auto task = [&]() -> asio::awaitable<void> {
    running.set_value();
    // Blocks the worker on purpose instead of suspending, for about two seconds at least if
    // `stopping` is never set.
    for (int i = 0; i < 2'000 && !stopping; ++i) std::this_thread::sleep_for(1ms);
    // By now the stop waits for this worker to end.
    std::this_thread::sleep_for(50ms);
    spawned = rt->spawn([]() -> asio::awaitable<void> { co_return; }, [](std::exception_ptr) {});
    co_return;
  };
  ASSERT_TRUE(rt->spawn(task, [](std::exception_ptr) {}));
  ASSERT_EQ(running.get_future().wait_for(10s), std::future_status::ready);
  auto stopped = std::async(std::launch::async, [&] {
    stopping = true;
    // Stopped, not destroyed: the task still calls `spawn` on this object.
    rt->stop();
  });
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "the stop waited on the task";
  EXPECT_FALSE(spawned) << "a spawn after the stop began is refused";
}

TEST(Runtime, BlockingPoolRunsOffTheWorkersAndComesBack) {
  Runtime rt;
  auto outcome = run_call<std::string>(rt, [&]() -> asio::awaitable<Result<std::string>> {
    std::string pool_thread = co_await on_blocking_pool(rt, [] { return current_thread_name(); });
    std::string back = current_thread_name();
    co_return pool_thread + "|" + back;
  });
  ASSERT_TRUE(outcome.has_value());
  // The first half names the pool's thread, the second the thread after the `co_await`. Only the
  // second may be a worker.
  EXPECT_NE(**outcome, "tessaly-core|tessaly-core");
  EXPECT_TRUE((**outcome).ends_with("|tessaly-core"));
}

TEST(Runtime, BlockingPoolFailureReachesTheTask) {
  Runtime rt;
  auto outcome = run_call<int>(rt, [&]() -> asio::awaitable<Result<int>> {
    try {
      co_await on_blocking_pool(rt, []() -> int { throw std::runtime_error("disk"); });
    } catch (const std::runtime_error& e) {
      co_return fail(Problem::Local{"/x", LocalIssue::Other, e.what()});
    }
    // Reached only if the exception was lost; the value 0 then fails the check of the inner
    // result.
    co_return 0;
  });
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().as<Problem::Local>()->message, "disk");
}

TEST(Runtime, ManyConcurrentCallsEachCompleteOnce) {
  Runtime rt;
  constexpr int kCalls = 500;
  std::atomic<int> sum{0};
  std::atomic<int> count{0};
  std::promise<void> all;
  for (int i = 0; i < kCalls; ++i) {
    call<int>(
        rt, [i]() -> asio::awaitable<Result<int>> { co_return i; },
        [&](Outcome<int> o) {
          // Added before the count goes up, so the sum is complete when the last handler sets the
          // promise.
          if (o.has_value() && o->has_value()) sum += o->value();
          if (++count == kCalls) all.set_value();
        });
  }
  ASSERT_EQ(all.get_future().wait_for(20s), std::future_status::ready);
  // The bodies return 0 to 499, so the sum is 500 * 499 / 2 = 124750. A lost value, or one call
  // completing in place of another, would change it.
  EXPECT_EQ(sum.load(), kCalls * (kCalls - 1) / 2);
}

}  // namespace
}  // namespace tessaly::api
