#include "models/common/task.h"

namespace tessaly::app {

void Task::cancel() {
  std::map<HandlerId, std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    due.swap(handlers_);
  }
  for (auto& [id, handler] : due) handler();
}

bool Task::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

Task::HandlerId Task::onCancel(std::function<void()> handler) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
      const HandlerId id = next_++;
      handlers_.emplace(id, std::move(handler));
      return id;
    }
  }
  handler();
  return 0;
}

void Task::removeHandler(HandlerId id) {
  std::lock_guard lock(mutex_);
  handlers_.erase(id);
}

}  // namespace tessaly::app
