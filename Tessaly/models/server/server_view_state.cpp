#include "models/server/server_view_state.h"

#include <algorithm>

namespace tessaly::app {

ServerViewState::ServerViewState(std::shared_ptr<MainClock> clock) : clock_(std::move(clock)) {}

void ServerViewState::showToast(std::string text) {
  toast_.set(std::move(text));
  const std::uint64_t turn = ++toastTurn_;
  clock_->after(TOAST_TIME, [this, life = std::weak_ptr<char>(life_), turn] {
    if (!life.lock() || turn != toastTurn_) return;
    toast_.set(std::nullopt);
  });
}

void ServerViewState::beginActivity(std::string title, std::shared_ptr<RunningTask> task) {
  const std::uint64_t id = ++lastActivity_;
  activityStops_[id] = [task] { task->cancel(); };
  const std::weak_ptr<char> life = life_;
  // Still to be shown: the end of the task takes the showing back.
  auto pending = std::make_shared<bool>(true);
  clock_->after(ACTIVITY_SHOWN_AFTER, [this, life, pending, id, title = std::move(title)] {
    if (!*pending || !life.lock()) return;
    *pending = false;
    auto shown = activities_.get();
    shown.push_back({id, title});
    activities_.set(std::move(shown));
  });
  task->whenFinished([this, life, pending, id] {
    *pending = false;
    if (!life.lock()) return;
    activityStops_.erase(id);
    auto shown = activities_.get();
    std::erase_if(shown, [id](const Activity& activity) { return activity.id == id; });
    activities_.set(std::move(shown));
  });
}

void ServerViewState::stopActivity(std::uint64_t id) {
  auto found = activityStops_.find(id);
  if (found == activityStops_.end()) return;
  // A copy: the stop may end the task at once, which takes the entry away.
  auto stop = found->second;
  stop();
}

}  // namespace tessaly::app
