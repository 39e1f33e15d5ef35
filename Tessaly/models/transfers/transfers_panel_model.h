// What the transfers panel of a window shows: the connection's queue as it
// last stood and the window's own long operations; the overall progress and
// whether something failed, for the toolbar's button; and, as closures the
// window sets once, what its buttons do. Main thread only; a field written
// with the value it holds tells no view.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/bridge/transfer_records.h"
#include "models/common/observable.h"

namespace tessaly::app {

class TransfersPanelModel {
 public:
  struct Operation {
    struct Done {
      std::string text;
      bool operator==(const Done&) const = default;
    };
    struct Failed {
      std::string text;
      bool operator==(const Failed&) const = default;
    };
    struct Running {
      bool operator==(const Running&) const = default;
    };
    std::uint64_t id = 0;
    std::string title;
    std::variant<Done, Failed, Running> state = Running{};
    bool operator==(const Operation&) const = default;
  };

  struct Actions {
    std::function<void(std::uint64_t id)> cancel = [](std::uint64_t) {};
    std::function<void(std::uint64_t id)> retry = [](std::uint64_t) {};
    std::function<void(const TransferLine& line)> reveal = [](const TransferLine&) {};
    std::function<void()> clearFinished = [] {};
    std::function<void(std::uint64_t operation)> stopOperation = [](std::uint64_t) {};
  };

  Observable<TransfersSnapshot> snapshot;
  Observable<std::vector<Operation>> operations;
  Observable<std::string> connectionName;
  Actions actions;

  // The bytes done over the bytes to do of the lines not ended; none when
  // no line runs.
  std::optional<double> progressFraction() const;
  // Whether a line or one of the window's operations failed.
  bool hasFailure() const;
  // The operations that still run, in their order, with one word to the
  // observers.
  void keepRunningOperations();
};

}  // namespace tessaly::app
