// A versioned signal without a value: a task takes the node of the next
// change, looks at what it watches, and waits on the node. Closing it wakes
// every waiter for good, so that no wait outlives what it watches.
#pragma once

#include <mutex>
#include <optional>

#include "signals/signals.h"

namespace tessaly::signals {

class Watch {
 public:
  Watch();
  // The node cancelled at the next change (or at the close); none once
  // closed. Take it before looking, so that no change slips between the
  // look and the wait.
  std::optional<Node> next_change() const;
  // Something changed: every waiter wakes.
  void changed();
  // Nothing will change any more: every waiter wakes, and nobody waits again.
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  Node next_;
  bool closed_ = false;
};

}  // namespace tessaly::signals
