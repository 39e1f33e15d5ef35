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

    bool running() const { return std::holds_alternative<Running>(state); }
  };

  // Each does nothing until the window sets it.
  struct Actions {
    std::function<void(std::uint64_t id)> cancel = [](std::uint64_t) {};
    std::function<void(std::uint64_t id)> retry = [](std::uint64_t) {};
    std::function<void(const TransferLine& line)> reveal = [](const TransferLine&) {};
    std::function<void()> clearFinished = [] {};
    std::function<void(std::uint64_t operation)> stopOperation = [](std::uint64_t) {};
  };

  TransfersPanelModel();
  ~TransfersPanelModel();
  TransfersPanelModel(const TransfersPanelModel&) = delete;
  TransfersPanelModel& operator=(const TransfersPanelModel&) = delete;

  SharedObservable<TransfersSnapshot> snapshot;
  Observable<std::vector<Operation>> operations;  // the newest first
  Observable<std::string> connectionName;
  Actions actions;

  // The bytes done over the bytes to do of the lines not ended whose size
  // is known, each line's done bytes capped at its total; 0 while nothing
  // is counted but an operation runs; none otherwise.
  std::optional<double> progressFraction() const;
  // Whether a line or one of the window's operations failed.
  bool hasFailure() const;
  // Whether something has ended, so that clearing would remove it.
  bool hasFinished() const;
  // The bytes moved and to move of the lines not ended, as the desktop's
  // launcher counts them over every connection: bytes done beyond a line's
  // total count as done, and a copy leaving for another server is left to
  // the queue it arrives in.
  struct MovingBytes {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };
  MovingBytes movingBytes() const;

  // The window's long operations, by the window's number of each: one
  // starts at the front, ends done or failed with its text, or goes.
  void startOperation(std::uint64_t id, std::string title);
  void endOperation(std::uint64_t id, std::string text, bool failed);
  void removeOperation(std::uint64_t id);
  // The operations that still run, in their order, with one word to the
  // observers.
  void keepRunningOperations();

 private:
  // What the lines of a snapshot add up to, brought up to date from the
  // snapshot summed before by the lines that changed since, when the
  // toolbar, the panel or the desktop first reads it.
  struct LinesSummary {
    std::uint64_t done = 0;   // of the lines not ended whose size is known, each capped at its total
    std::uint64_t total = 0;
    MovingBytes moving;
    std::uint64_t failed = 0;  // lines
    std::uint64_t ended = 0;
    // Counts the line in (`sign` 1) or out (-1).
    void add(const TransferLine& line, int sign);
  };
  const LinesSummary& linesSummary() const;

  mutable LinesSummary summary_;
  mutable RecordList<TransferLine> summed_;  // the lines `summary_` sums
};

// What the toolbar's transfers button draws: the overall progress as a ring
// and a red mark when something failed.
struct TransfersButtonState {
  std::optional<double> fraction;
  bool hasError = false;
  bool operator==(const TransfersButtonState&) const = default;

  static TransfersButtonState of(const TransfersPanelModel& model);
  // The progress as read aloud: whole percent; none without a ring.
  std::optional<std::string> accessibleValue() const;
};

}  // namespace tessaly::app
