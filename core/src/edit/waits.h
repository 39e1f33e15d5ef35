// The waits of live edits: the first of several signals and a sleep, and a
// task run beside the waiting one so that its end can be raced.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "problem/problem.h"
#include "signals/signals.h"

namespace tessaly::edit::waits {

// Completes once any node of `wakers` (or a node above one) is cancelled,
// or once `after` has passed when given.
asio::awaitable<void> first_of(std::vector<signals::Node> wakers,
                               std::optional<std::chrono::milliseconds> after);

// The result of a task that runs beside the awaiting one; `done` is
// cancelled once it is in.
template <class T>
struct Beside {
  std::mutex mutex;
  std::optional<Result<T>> value;
  signals::Node done = signals::CancelNode::make();

  Result<T> take() {
    std::lock_guard lock(mutex);
    if (!value) return fail(Problem::lost("the task ended without an answer"));
    return std::move(*value);
  }
};

// Starts make_task() beside the caller; what it throws is its Lost.
template <class T, class F>
asio::awaitable<std::shared_ptr<Beside<T>>> beside(F make_task) {
  auto slot = std::make_shared<Beside<T>>();
  auto task = [slot, make_task = std::move(make_task)]() mutable -> asio::awaitable<void> {
    std::optional<Result<T>> value;
    try {
      value.emplace(co_await make_task());
    } catch (const std::exception& e) {
      value.emplace(fail(Problem::lost(e.what())));
    }
    {
      std::lock_guard lock(slot->mutex);
      slot->value = std::move(value);
    }
    slot->done->cancel();
  };
  asio::co_spawn(co_await asio::this_coro::executor, std::move(task), asio::detached);
  co_return slot;
}

// make_task()'s result, or none when `cancel` came first (the task goes on
// alone and its result is dropped). A cancellation wins over a result that
// came with it.
template <class T, class F>
asio::awaitable<std::optional<Result<T>>> unless_cancelled(F make_task, signals::Node cancel) {
  auto slot = co_await beside<T>(std::move(make_task));
  std::vector<signals::Node> wakers{slot->done, cancel};
  co_await first_of(std::move(wakers), std::nullopt);
  if (cancel->is_cancelled()) co_return std::nullopt;
  co_return slot->take();
}

}  // namespace tessaly::edit::waits
