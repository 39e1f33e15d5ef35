/*
 * Holds one cancel node that stands for the next change: a change swaps in a fresh node and
 * cancels the old one outside the lock, while a close cancels the current node without a
 * successor.
 */
#include "signals/watch.h"

#include <utility>

namespace tessaly::signals {

Watch::Watch() : next_(CancelNode::make()) {}

std::optional<Node> Watch::next_change() const {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  return next_;
}

void Watch::changed() {
  Node woken;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    woken = std::exchange(next_, CancelNode::make());
  }
  woken->cancel();
}

void Watch::close() {
  Node woken;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    woken = next_;
  }
  woken->cancel();
}

bool Watch::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace tessaly::signals
