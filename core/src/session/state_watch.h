// What a task waiting for the session's next state change waits on. The
// state loop closes it when it ends, so that no wait outlives the session:
// a waiter then learns that the session is closed.
#pragma once

#include <asio/awaitable.hpp>
#include <mutex>
#include <optional>

#include "signals/signals.h"

namespace tessaly::session {

class StateWatch {
 public:
  StateWatch();
  // The node cancelled at the next change of state (or at the close); none
  // once closed. Take it before looking at the state, so that no change
  // slips between the look and the wait.
  std::optional<signals::Node> next_change() const;
  // The state changed: every waiter wakes.
  void changed();
  // The session ended: every waiter wakes, and nobody waits again.
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  signals::Node next_;
  bool closed_ = false;
};

}  // namespace tessaly::session
