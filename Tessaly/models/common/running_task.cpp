#include "models/common/running_task.h"

namespace tessaly::app {

void RunningTask::cancel() {
  if (finished_ || cancelled_) return;
  cancelled_ = true;
  if (stop_) stop_();
}

void RunningTask::finish() {
  if (finished_) return;
  finished_ = true;
  stop_ = {};
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& then : waiting) then();
}

void RunningTask::whenFinished(std::function<void()> then) {
  if (finished_) return then();
  waiting_.push_back(std::move(then));
}

}  // namespace tessaly::app
