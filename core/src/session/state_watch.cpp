/*
 * Keeps one shared cancel node for the next state change: a change swaps in a fresh node and
 * cancels the old, while closing cancels the last node and leaves it in place.
 */
#include "session/state_watch.h"

#include <utility>

namespace tessaly::session {

StateWatch::StateWatch() : next_(signals::CancelNode::make()) {}

std::optional<signals::Node> StateWatch::next_change() const {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  return next_;
}

void StateWatch::changed() {
  signals::Node woken;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    woken = std::exchange(next_, signals::CancelNode::make());
  }
  // Cancelled after the lock is released, so that whoever wakes can call next_change at once.
  woken->cancel();
}

void StateWatch::close() {
  signals::Node woken;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    woken = next_;
  }
  woken->cancel();
}

bool StateWatch::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace tessaly::session
