/*
 * Runs a caller's probe behind an async lock and keeps the first success, which later callers get
 * without waiting for their turn.
 */
#include "session/tools.h"

#include <utility>

namespace tessaly::session {

std::optional<ServerTools> ToolsCell::filled() const {
  std::lock_guard lock(mutex_);
  return tools_;
}

asio::awaitable<Result<ServerTools>> ToolsCell::get(Probe probe) {
  if (auto kept = filled()) co_return *kept;
  auto turn = co_await guard_.acquire();
  // Filled while this caller waited for its turn.
  if (auto kept = filled()) co_return *kept;
  Result<ServerTools> probed = co_await probe();
  if (probed) {
    // Held just for the copy; guard_ is what spans the probe's suspension, so filled never waits
    // for a probe.
    std::lock_guard lock(mutex_);
    tools_ = *probed;
  }
  co_return probed;
}

}  // namespace tessaly::session
