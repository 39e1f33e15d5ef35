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
};

}  // namespace tessaly::app
