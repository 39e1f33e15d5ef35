// Waiting in a test for an asynchronous call of the core, with a bound.
#pragma once

#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "runtime/runtime.h"

namespace tessaly::testing {

inline constexpr std::chrono::seconds CALL_LIMIT{20};

// Runs body through the call frame on rt and waits for its outcome; throws
// when nothing completes within the limit, so a hang fails the test.
template <class T, class Body>
api::Outcome<T> run_call(api::Runtime& rt, Body body,
                         std::chrono::milliseconds limit = CALL_LIMIT) {
  auto promise = std::make_shared<std::promise<api::Outcome<T>>>();
  auto future = promise->get_future();
  api::call<T>(rt, std::move(body),
               [promise](api::Outcome<T> outcome) { promise->set_value(std::move(outcome)); });
  if (future.wait_for(limit) != std::future_status::ready)
    throw std::runtime_error("the call did not complete in time");
  return future.get();
}

// Starts an interface call that completes through the completion it is
// given, and waits for its outcome; throws when nothing completes within the
// limit, so a hang fails the test.
template <class T, class Start>
api::Outcome<T> completed(Start start, std::chrono::milliseconds limit = CALL_LIMIT) {
  auto promise = std::make_shared<std::promise<api::Outcome<T>>>();
  auto future = promise->get_future();
  api::Completion<T> done = [promise](api::Outcome<T> outcome) {
    promise->set_value(std::move(outcome));
  };
  start(std::move(done));
  if (future.wait_for(limit) != std::future_status::ready)
    throw std::runtime_error("the call did not complete in time");
  return future.get();
}

// Polls `done` until it holds, at most `limit`; whether it held.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = CALL_LIMIT) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs fn once on each worker of rt (for what a thread keeps of its own,
// such as libssh's log settings), and returns once every worker has run it:
// each then holds until the others come, so that none takes two. False
// when the workers did not all come within the limit.
inline bool on_every_worker(api::Runtime& rt, std::function<void()> fn,
                            std::chrono::milliseconds limit = CALL_LIMIT) {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable came;
    int arrived = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto all_came = [meeting] { return meeting->arrived == api::Runtime::WORKERS; };
  for (int i = 0; i < api::Runtime::WORKERS; ++i) {
    asio::post(rt.executor(), [meeting, deadline, all_came, fn] {
      if (fn) fn();
      std::unique_lock lock(meeting->mutex);
      ++meeting->arrived;
      meeting->came.notify_all();
      meeting->came.wait_until(lock, deadline, all_came);
    });
  }
  std::unique_lock lock(meeting->mutex);
  return meeting->came.wait_until(lock, deadline, all_came);
}

// Returns once every worker of rt has come to a task posted now, so that
// whatever was queued on the runtime before has run up to its first wait:
// what a task spawned earlier was going to start, it has started. False
// when the workers did not all come within the limit.
inline bool drain(api::Runtime& rt, std::chrono::milliseconds limit = CALL_LIMIT) {
  return on_every_worker(rt, nullptr, limit);
}

}  // namespace tessaly::testing
