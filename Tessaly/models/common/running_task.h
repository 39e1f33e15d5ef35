// The handle of work already under way on the main thread: whoever runs the
// work says when it has ended, whatever its result; whoever holds the handle
// can ask the work to stop, or wait for its end. Main thread only.
#pragma once

#include <functional>
#include <vector>

namespace tessaly::app {

class RunningTask {
 public:
  // `stop` asks the work to stop; the work still ends through finish().
  explicit RunningTask(std::function<void()> stop = {}) : stop_(std::move(stop)) {}

  // Asks the work to stop, once; nothing once it has ended.
  void cancel();
  bool cancelled() const { return cancelled_; }
  // The work has ended: those waiting for it run now, once each.
  void finish();
  bool finished() const { return finished_; }
  // Runs `then` when the work has ended: at once when it has already.
  void whenFinished(std::function<void()> then);

 private:
  std::function<void()> stop_;
  std::vector<std::function<void()>> waiting_;
  bool cancelled_ = false;
  bool finished_ = false;
};

}  // namespace tessaly::app
