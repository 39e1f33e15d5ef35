// A long command of a server window as the window runs it: its title in the
// window's activities (and, when listed, its line in the transfers panel),
// the title of the alert that tells its failure, and its work, which
// answers what the operation did with the text that says it is done.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "models/bridge/answers.h"
#include "models/bridge/operation_records.h"
#include "models/common/task.h"

namespace tessaly::app {

struct WindowOperation {
  // The outcome and the text that says what was done.
  using Done = std::pair<OperationOutcome, std::string>;

  std::string title;
  bool listed = false;
  std::string failureTitle;
  // The work hands `stopping` to every call of the core it makes: the
  // command's stop (its line's, its activity's, its window's closing)
  // cancels it, and the core's calls then stop, answering what they did
  // before the stop (an outcome marked stopped) or the cancellation.
  std::function<void(const std::shared_ptr<Task>& stopping, Answered<Done>)> work;
  // True when the command took the problem over itself (with a question of
  // its own): the frame then says nothing of it.
  std::function<bool(const ServerProblem&)> handlesProblem;
};

}  // namespace tessaly::app
