// The core's task runtime and the frame through which every asynchronous
// interface call reaches it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "problem/problem.h"
#include "uuid/uuid.h"

namespace tessaly::api {

// A failure of the core itself rather than of an operation: the interface
// layer sees it as a failure of the call, never as a Problem.
struct InternalFailure {
  std::string message;
  bool operator==(const InternalFailure&) const = default;
};

inline constexpr const char* RUNTIME_STOPPED = "the core's runtime stopped";

// What an asynchronous call completes with: the method's result, or the
// internal failure of a body that ended abnormally or a runtime that is gone.
template <class T>
using Outcome = tl::expected<Result<T>, InternalFailure>;

template <class T>
using Completion = std::function<void(Outcome<T>)>;

class Runtime {
 public:
  static constexpr int WORKERS = 2;
  static constexpr const char* WORKER_NAME = "tessaly-core";
  // Keychain calls may wait on the user, so the blocking pool is generous.
  static constexpr std::size_t BLOCKING_THREADS = 32;

  explicit Runtime(std::size_t blocking_threads = BLOCKING_THREADS);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor();
  asio::thread_pool::executor_type blocking_executor();

  // Stops the runtime for good: waiting tasks are dropped and their calls
  // complete with the internal failure. The process-wide runtime is never
  // stopped; tests stop their own.
  void stop();
  bool stopped() const { return stopped_.load(); }

  // Spawns a task unless the runtime has stopped; false when it has.
  template <class F>
  bool spawn(F&& coroutine_fn, std::function<void(std::exception_ptr)> done) {
    std::shared_lock lock(state_mutex_);
    if (stopped_) return false;
    asio::co_spawn(io_->get_executor(), std::forward<F>(coroutine_fn), std::move(done));
    return true;
  }

 private:
  std::mutex stop_mutex_;
  std::shared_mutex state_mutex_;
  std::atomic<bool> stopped_{false};
  std::unique_ptr<asio::io_context> io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::unique_ptr<asio::thread_pool> blocking_;
  std::vector<std::thread> workers_;
};

// The process-wide runtime, built on the first call; concurrent first calls
// build one. It lives as long as the process.
Runtime& runtime();

namespace detail {

// Sends a call's outcome exactly once. Dropped unsent (the task's frame was
// destroyed, or its body threw), it sends the internal failure.
template <class T>
class CompletionSlot {
 public:
  explicit CompletionSlot(Completion<T> done) : done_(std::move(done)) {}
  CompletionSlot(const CompletionSlot&) = delete;
  CompletionSlot& operator=(const CompletionSlot&) = delete;
  ~CompletionSlot() { send(tl::unexpected(InternalFailure{RUNTIME_STOPPED})); }

  void send(Outcome<T> outcome) {
    Completion<T> done;
    {
      std::lock_guard lock(mutex_);
      done.swap(done_);
    }
    if (done) done(std::move(outcome));
  }

 private:
  std::mutex mutex_;
  Completion<T> done_;
};

}  // namespace detail

// An asynchronous interface call: spawns the body as a task on the runtime
// and returns at once. `done` runs exactly once, on a core thread (or on the
// caller's when the runtime has already stopped). The task is not tied to
// the caller: once started, the body runs to its end whoever still listens.
// A body that escapes with RandomnessFailure ends in the internal failure of
// its words; any other escape in that of a stopped runtime.
template <class T, class Body>
void call(Runtime& rt, Body body, Completion<T> done) {
  auto slot = std::make_shared<detail::CompletionSlot<T>>(std::move(done));
  auto task = [body = std::move(body), slot]() mutable -> asio::awaitable<void> {
    std::optional<Result<T>> result;
    try {
      result.emplace(co_await body());
    } catch (const RandomnessFailure& failure) {
      // The system gave no randomness: the call says so, rather than that
      // the runtime stopped.
      slot->send(tl::unexpected(InternalFailure{failure.what()}));
      co_return;
    }
    slot->send(std::move(*result));
  };
  rt.spawn(std::move(task), [slot](std::exception_ptr) {
    // A body that threw gets here without having sent; the slot's failure
    // goes out when the last reference to it is dropped.
  });
}

template <class T, class Body>
void call(Body body, Completion<T> done) {
  call<T>(runtime(), std::move(body), std::move(done));
}

// Runs fn on the blocking pool and resumes the awaiting task on its own
// executor with fn's value. An exception of fn is rethrown in the task.
template <class F>
asio::awaitable<std::invoke_result_t<F>> on_blocking_pool(Runtime& rt, F fn) {
  using R = std::invoke_result_t<F>;
  auto pool = rt.blocking_executor();
  // Named, not a temporary inside the co_await: g++ 12 miscounts the
  // captures of a lambda made inside a co_await expression.
  auto initiation = [pool, fn = std::move(fn)](auto handler) mutable {
    auto ex = asio::get_associated_executor(handler);
    asio::post(pool, [fn = std::move(fn), handler = std::move(handler), ex]() mutable {
      std::exception_ptr error;
      std::optional<R> r;
      try {
        r.emplace(fn());
      } catch (...) {
        error = std::current_exception();
      }
      // The exception goes over whole: no reference is left to drop on this
      // thread while the task reads it.
      asio::post(
          ex, [handler = std::move(handler), error = std::move(error), r = std::move(r)]() mutable {
            std::move(handler)(std::move(error), std::move(r));
          });
    });
  };
  std::optional<R> value =
      co_await asio::async_initiate<decltype(asio::use_awaitable),
                                    void(std::exception_ptr, std::optional<R>)>(
          std::move(initiation), asio::use_awaitable);
  co_return std::move(*value);
}

template <class F>
asio::awaitable<std::invoke_result_t<F>> on_blocking_pool(F fn) {
  return on_blocking_pool(runtime(), std::move(fn));
}

}  // namespace tessaly::api
