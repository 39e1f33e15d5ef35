// How every asynchronous method of a window's session is entered, written
// once: the read-only guard before anything starts, then the body, awaited
// in place or run as one task whose outcome goes to the caller's completion.
// A body holds the session's shared parts, never the Session, so releasing a
// window's Session never waits for its tasks.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <utility>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace tessaly::session {
class Shared;
}

namespace tessaly::api {

template <class T>
using Body = std::function<asio::awaitable<Result<T>>()>;

enum class Guard { ReadOnly, None };

// Whether the stored connection refuses writes now (read at each call).
bool refuses_writes(const session::Shared& shared);
// The runtime the session's tasks run on.
Runtime& runtime_of(const session::Shared& shared);

template <class T>
asio::awaitable<Result<T>> awaited(std::shared_ptr<session::Shared> shared, Guard guard,
                                   Body<T> body) {
  if (guard == Guard::ReadOnly && refuses_writes(*shared)) co_return fail(Problem::ReadOnly{});
  co_return co_await body();
}

template <class T>
void completed(const std::shared_ptr<session::Shared>& shared, Guard guard, Body<T> body,
               Completion<T> done) {
  if (guard == Guard::ReadOnly && refuses_writes(*shared)) {
    Result<T> refused = fail(Problem::ReadOnly{});
    done(std::move(refused));
    return;
  }
  call<T>(runtime_of(*shared), std::move(body), std::move(done));
}

}  // namespace tessaly::api
