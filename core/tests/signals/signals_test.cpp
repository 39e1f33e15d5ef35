// Concurrency tests: CI runs this file also under ThreadSanitizer.
#include "signals/signals.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>
#include <thread>

#include "runtime/cancellation.h"
#include "runtime/runtime.h"
#include "support/wait.h"

namespace tessaly::signals {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::run_call;

TEST(Cancellation, ChainCountsAncestorsNotChildren) {
  auto grandparent = Cancellation::make();
  auto parent = Cancellation::make_under(*grandparent);
  auto child = Cancellation::make_under(*parent);
  auto grandchild = Cancellation::make_under(*child);

  // Cancelling in the middle of the chain shows both directions: the grandchild below counts as
  // cancelled, the parent above does not.
  child->cancel();
  EXPECT_TRUE(child->is_cancelled());
  EXPECT_TRUE(grandchild->is_cancelled());
  EXPECT_FALSE(parent->is_cancelled());

  grandparent->cancel();
  EXPECT_TRUE(parent->is_cancelled());
}

TEST(Cancellation, NodeOrNewGivesTheNodeOrAFreshOne) {
  auto given = Cancellation::make();
  EXPECT_EQ(Cancellation::node_or_new(given), given->node());
  // Null is a valid argument and stands for a caller without a cancellation. The fresh node has no
  // parent, so nothing above it can cancel it.
  auto fresh = Cancellation::node_or_new(nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->is_cancelled());
  EXPECT_EQ(fresh->parent(), nullptr);
}

TEST(Cancellation, CancelIsOnceAndForEver) {
  auto node = CancelNode::make();
  int wakes = 0;
  // The result has to be kept in a variable: once the registration is dropped, the callback is no
  // longer called.
  auto reg = node->on_cancel([&] { ++wakes; });
  node->cancel();
  node->cancel();
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(node->is_cancelled());
}

TEST(Cancellation, RegisteringAfterCancelWakesAtOnce) {
  auto node = CancelNode::make();
  node->cancel();
  bool woken = false;
  // The callback runs inside on_cancel, before it returns, on the calling thread. A caller must
  // therefore not hold anything that the callback needs as well.
  auto reg = node->on_cancel([&] { woken = true; });
  EXPECT_TRUE(woken);
}

TEST(Cancellation, DroppedRegistrationIsNotWoken) {
  auto node = CancelNode::make();
  bool woken = false;
  {
    // The registration ends with this inner block, before the cancel.
    auto reg = node->on_cancel([&] { woken = true; });
  }
  node->cancel();
  EXPECT_FALSE(woken);
}

// A cancel that lands between a waiter's registration and its look at the
// flag must still wake it: race the two from two threads many times.
TEST(Cancellation, CancelRacingRegistrationAlwaysWakes) {
  constexpr int kRounds = 2000;
  for (int round = 0; round < kRounds; ++round) {
    auto parent = CancelNode::make();
    auto node = CancelNode::make(parent);
    std::atomic<int> wakes{0};
    std::atomic<bool> go{false};
    std::thread canceller([&] {
      // Spins until both threads are ready, so that the cancel and the registration fall as close
      // together as possible.
      while (!go.load()) {
      }
      (round % 2 ? parent : node)->cancel();
    });
    go = true;
    // Registers with the node and with its ancestor. Odd rounds cancel the parent and even ones
    // the node, and either must wake the callback. regs has to live past the join, or a late
    // cancel would find nothing to wake.
    auto regs = node->on_cancel_chain([&] { ++wakes; });
    canceller.join();
    // After the join the cancel is complete, so the count is final. 0 would be a wake that got
    // lost, 2 one delivered both by the registration and by the cancel.
    ASSERT_EQ(wakes.load(), 1) << "round " << round;
  }
}

TEST(Waits, WaitStartedAfterCancelCompletesAtOnce) {
  api::Runtime rt;
  auto node = CancelNode::make();
  node->cancel();
  auto outcome = run_call<int>(rt, [&]() -> asio::awaitable<Result<int>> {
    // Both kinds of wait have to notice a flag that is already set; one that only waited for the
    // next cancel would never finish the call.
    co_await cancelled(node);
    co_await until_cancelled(node);
    co_return 1;
  });
  ASSERT_TRUE(outcome.has_value());
}

TEST(Waits, UntilCancelledWakesWhenAnAncestorIsCancelled) {
  api::Runtime rt;
  auto grandparent = CancelNode::make();
  // Nobody here keeps the node in the middle, so the lowest one has to keep its parent alive for
  // the cancel to travel down the chain.
  auto node = CancelNode::make(CancelNode::make(grandparent));
  std::thread later([&] {
    // Gives the wait time to begin, so that it is woken by the cancel rather than finding the flag
    // already set.
    std::this_thread::sleep_for(20ms);
    grandparent->cancel();
  });
  auto outcome = run_call<bool>(rt, [&]() -> asio::awaitable<Result<bool>> {
    co_await until_cancelled(node);
    co_return node->is_cancelled();
  });
  later.join();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(**outcome);
  // The flag was set on the grandparent only: is_cancelled looks up the chain, cancelled_itself
  // looks at the node alone.
  EXPECT_FALSE(node->cancelled_itself());
}

TEST(Waits, CancelledIgnoresAncestors) {
  api::Runtime rt;
  auto parent = CancelNode::make();
  auto node = CancelNode::make(parent);
  parent->cancel();
  auto outcome = run_call<int>(rt, [&]() -> asio::awaitable<Result<int>> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 50ms);
    // The operator gives a variant whose index tells who finished first: 0 for the wait, 1 for the
    // timer. The parent is already cancelled, so a wait that looked at ancestors would give 0.
    auto which = co_await (cancelled(node) || timer.async_wait(asio::use_awaitable));
    co_return static_cast<int>(which.index());
  });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(**outcome, 1);  // only the timer ended the race
}

TEST(Waits, RaceAgainstWorkEndsEitherWay) {
  api::Runtime rt;
  // Work first: the losing wait is withdrawn and the race ends.
  auto idle = CancelNode::make();
  auto work_first = run_call<int>(rt, [&]() -> asio::awaitable<Result<int>> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 10ms);
    // The operator cancels the loser and then waits for it to end. until_cancelled must therefore
    // answer to being cancelled itself: idle is never cancelled, and the call would otherwise
    // hang.
    auto which = co_await (until_cancelled(idle) || timer.async_wait(asio::use_awaitable));
    co_return static_cast<int>(which.index());
  });
  ASSERT_TRUE(work_first.has_value());
  EXPECT_EQ(**work_first, 1);

  // Cancel first: long work is abandoned.
  auto node = CancelNode::make();
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    node->cancel();
  });
  auto cancel_first = run_call<int>(rt, [&]() -> asio::awaitable<Result<int>> {
    // An hour is far longer than the test may take, so the call can only end through the node.
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    auto which = co_await (until_cancelled(node) || timer.async_wait(asio::use_awaitable));
    co_return static_cast<int>(which.index());
  });
  later.join();
  ASSERT_TRUE(cancel_first.has_value());
  EXPECT_EQ(**cancel_first, 0);
}

// Many waits started while another thread cancels: every one completes.
TEST(Waits, ConcurrentWaitsAndCancelAllComplete) {
  api::Runtime rt;
  constexpr int kRounds = 200;
  constexpr int kWaiters = 8;
  for (int round = 0; round < kRounds; ++round) {
    auto parent = CancelNode::make();
    std::vector<Node> nodes;
    for (int i = 0; i < kWaiters; ++i) nodes.push_back(CancelNode::make(parent));
    std::atomic<int> done{0};
    std::promise<void> all;
    // The lambda copies n, so each coroutine owns its node and doesn't depend on the vector.
    for (auto& n : nodes) {
      api::call<int>(
          rt,
          [n]() -> asio::awaitable<Result<int>> {
            co_await until_cancelled(n);
            co_return 0;
          },
          [&](api::Outcome<int>) {
            if (++done == kWaiters) all.set_value();
          });
    }
    // Comes while the calls are still starting: some waits are registered by now, others find the
    // flag set, and both kinds have to end.
    parent->cancel();
    // done and all belong to this round and are held by reference in the callbacks, so the round
    // may not end before the last of them has counted.
    ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready) << "round " << round;
  }
}

// Keeps every count it was told.
class KeptProgress final : public ProgressWatcher {
 public:
  void progress(std::uint64_t done, std::uint64_t total) override {
    std::lock_guard lock(mutex_);
    told_.emplace_back(done, total);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> told() const {
    std::lock_guard lock(mutex_);
    return told_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> told_;
};

TEST(Progress, WhatAChildAddsReachesEveryAncestorAndItsWatcher) {
  auto top = CancelNode::make();
  auto middle = CancelNode::make(top);
  auto child = CancelNode::make(middle);
  auto sibling = CancelNode::make(middle);
  auto top_watch = std::make_shared<KeptProgress>();
  auto child_watch = std::make_shared<KeptProgress>();
  top->set_watcher(top_watch);
  child->set_watcher(child_watch);
  top->add_progress(0, 1000);  // the top's own total

  // The arguments add to done, total and files. This takes child and middle to 100 of 400, and top
  // to 100 of 1,400 with the total it already had.
  child->add_progress(100, 400, 1);
  // A total of 0 is allowed: done grows to 150 at middle and top while their totals stay as they
  // are.
  sibling->add_progress(50, 0, 1);
  EXPECT_EQ(child->done(), 100u);
  EXPECT_EQ(child->files(), 1u);
  EXPECT_EQ(middle->done(), 150u);
  EXPECT_EQ(middle->total(), 400u);
  EXPECT_EQ(middle->files(), 2u);
  EXPECT_EQ(top->done(), 150u);
  EXPECT_EQ(top->total(), 1400u);
  EXPECT_EQ(sibling->total(), 0u) << "nothing goes down or sideways";
  using Told = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(child_watch->told(), (Told{{100, 400}}));
  // One call for each addition, made with the sums after it, including the top's own. The child's
  // watcher hears nothing of the sibling.
  EXPECT_EQ(top_watch->told(), (Told{{0, 1000}, {100, 1400}, {150, 1400}}));
}

TEST(Progress, AdditionsFromManyThreadsAllCount) {
  auto top = CancelNode::make();
  auto watch = std::make_shared<KeptProgress>();
  top->set_watcher(watch);
  constexpr int kThreads = 4;
  constexpr int kAdds = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread has its own leaf and middle node, so the threads meet only at top, where no
      // addition may be lost: 4 * 1,000 gives done 4,000 and total 8,000.
      auto leaf = CancelNode::make(CancelNode::make(top));
      for (int i = 0; i < kAdds; ++i) leaf->add_progress(1, 2, 1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(top->done(), std::uint64_t(kThreads) * kAdds);
  EXPECT_EQ(top->total(), 2u * kThreads * kAdds);
  EXPECT_EQ(top->files(), std::uint32_t(kThreads * kAdds));
  const auto told = watch->told();
  // Additions are not merged: the watcher is told once for each of the 4,000.
  ASSERT_EQ(told.size(), std::size_t(kThreads) * kAdds);
  std::uint64_t most = 0;
  // Looks for the highest count rather than the last entry, because calls from different threads
  // may reach the watcher out of order.
  for (const auto& [done, total] : told) most = std::max(most, done);
  EXPECT_EQ(most, std::uint64_t(kThreads) * kAdds) << "the last addition tells the whole";
}

}  // namespace
}  // namespace tessaly::signals
