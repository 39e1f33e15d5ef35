// What the server trash view of a window shows in place of its folder
// list: which of its rows are selected, whether it takes input, and, as
// closures the window sets once, what its commands do. Main thread only.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/records.h"
#include "models/bridge/operation_records.h"
#include "models/common/observable.h"

namespace tessaly::app {

class TrashViewModel {
 public:
  struct Actions {
    std::function<std::string(const Bytes& path)> displayPath = [](const Bytes&) { return std::string(); };
    std::function<std::string()> connectionId = [] { return std::string(); };
    std::function<void(const std::vector<TrashItemRef>& items)> restore = [](const std::vector<TrashItemRef>&) {};
    std::function<void(const std::vector<TrashItemRef>& items)> restoreInto =
        [](const std::vector<TrashItemRef>&) {};
    std::function<void(const std::vector<TrashItemRef>& items)> forget = [](const std::vector<TrashItemRef>&) {};
    std::function<void()> emptyTrash = [] {};
  };

  // The rows selected, by their identifiers; emptied when the window leaves
  // the trash.
  Observable<std::set<std::string>> selection;
  Observable<bool> enabled{true};
  Actions actions;
};

}  // namespace tessaly::app
