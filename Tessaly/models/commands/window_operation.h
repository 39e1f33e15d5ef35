// A long command of a server window as the window runs it: its title in the
// window's activities (and, when listed, its line in the transfers panel),
// the title of the alert that tells its failure, and its work, which
// answers what the operation did with the text that says it is done.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "models/bridge/answers.h"
#include "models/bridge/operation_records.h"

namespace tessaly::app {

struct WindowOperation {
  // The outcome and the text that says what was done.
  using Done = std::pair<OperationOutcome, std::string>;

  std::string title;
  bool listed = false;
  std::string failureTitle;
  std::function<void(Answered<Done>)> work;
  // What stops the work (a cancellation of the core's call); without it a
  // stopped command ends when the core answers.
  std::function<void()> stop;
  // True when the command took the problem over itself (with a question of
  // its own): the frame then says nothing of it.
  std::function<bool(const ServerProblem&)> handlesProblem;
};

}  // namespace tessaly::app
