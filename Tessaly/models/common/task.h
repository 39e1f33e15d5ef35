// The waiting side of an asynchronous call that can be stopped: the window
// holds one for the work it waits on and cancels it when it stops waiting;
// the call registers what stops its work, and removes it once it answered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tessaly::app {

class Task {
 public:
  using HandlerId = std::uint64_t;

  // Runs every registered handler once, outside the task's lock; a second
  // cancel does nothing.
  void cancel();
  bool isCancelled() const;
  // Keeps `handler` until the task is cancelled or the handler removed; on
  // a task already cancelled it runs at once (and 0 comes back).
  HandlerId onCancel(std::function<void()> handler);
  void removeHandler(HandlerId id);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  HandlerId next_ = 1;
  std::map<HandlerId, std::function<void()>> handlers_;
};

}  // namespace tessaly::app
