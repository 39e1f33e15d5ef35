// The session's once-only cell of the server's tools: the first successful
// probe is kept for the session's life, across reconnections; a failed one
// is not, and the next caller probes again.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <mutex>
#include <optional>

#include "operations/commands/commands.h"
#include "problem/problem.h"
#include "signals/async_lock.h"

namespace tessaly::session {

class ToolsCell {
 public:
  using Probe = std::function<asio::awaitable<Result<ServerTools>>()>;

  // What the cell holds; never waits.
  std::optional<ServerTools> filled() const;
  // The kept tools, else the outcome of `probe`, run by one caller at a
  // time: callers that come while it runs wait for it and take what it
  // kept, or probe in their turn when it failed.
  asio::awaitable<Result<ServerTools>> get(Probe probe);

 private:
  mutable std::mutex mutex_;
  std::optional<ServerTools> tools_;
  signals::AsyncLock guard_;
};

}  // namespace tessaly::session
