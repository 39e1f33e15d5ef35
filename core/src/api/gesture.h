// How every asynchronous method of a window's session is entered, written
// once: the read-only guard before anything starts, then the body, awaited
// in place or run as one task whose outcome goes to the caller's completion.
// A body holds the session's shared parts, never the Session, so releasing a
// window's Session never waits for its tasks.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "browse/folder_key.h"
#include "bytes/bytes.h"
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

// The server paths a call names: one the server cannot be asked about (a
// NUL byte in it, a search's key) refuses the call before anything starts.
using Paths = std::vector<Bytes>;

// The refusal of the first such path, else of a write on a read-only
// connection.
inline std::optional<Problem> refusal(const session::Shared& shared, Guard guard,
                                      const Paths& paths) {
  for (const Bytes& path : paths)
    if (auto refused = browse::refused_path(path)) return refused;
  if (guard == Guard::ReadOnly && refuses_writes(shared)) return Problem::ReadOnly{};
  return std::nullopt;
}

template <class T>
asio::awaitable<Result<T>> awaited(std::shared_ptr<session::Shared> shared, Guard guard,
                                   Body<T> body, Paths paths = {}) {
  if (auto refused = refusal(*shared, guard, paths)) co_return fail(std::move(*refused));
  co_return co_await body();
}

template <class T>
void completed(const std::shared_ptr<session::Shared>& shared, Guard guard, Body<T> body,
               Completion<T> done, const Paths& paths = {}) {
  if (auto refusal_now = refusal(*shared, guard, paths)) {
    Result<T> refused = fail(std::move(*refusal_now));
    done(std::move(refused));
    return;
  }
  call<T>(runtime_of(*shared), std::move(body), std::move(done));
}

}  // namespace tessaly::api
