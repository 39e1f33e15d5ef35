// The sheet of a copy between two servers through this computer: one line
// per item of the gesture, each filled in by the core's look at what the
// copy would bring (nothing written), the names already there with the one
// choice for them, the links and special files the copy leaves, and the
// rule the copy hands to the arrival queue. The model holds what the sheet
// shows; `lookOf` turns it into the texts the view draws; the opener
// installs `copy` and `cancel` and fills the lines as the previews return.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/bridge/operation_records.h"
#include "models/bridge/problems.h"
#include "models/bridge/records.h"
#include "models/bridge/transfer_records.h"
#include "models/common/observable.h"
#include "models/common/task.h"
#include "models/bridge/questions.h"

namespace tessaly::app {

class CopySheetModel {
 public:
  // Where the items come from or go to: the connection's name and address,
  // the folder as it reads, and the connection's tag.
  struct Place {
    std::string connection;
    std::string address;
    std::string folder;
    ConnectionTag tag;
    bool operator==(const Place&) const = default;
  };
  struct Computing {
    bool operator==(const Computing&) const = default;
  };
  struct Ready {
    CopyPreview preview;
    bool operator==(const Ready&) const = default;
  };
  struct Failed {
    ServerProblem problem;
    bool operator==(const Failed&) const = default;
  };
  using LineState = std::variant<Computing, Ready, Failed>;
  struct Line {
    std::int64_t id = 0;  // the item's index in the gesture
    Bytes path;
    std::string name;  // the last component of its display path
    LineState state = Computing{};
    bool operator==(const Line&) const = default;
  };

  CopySheetModel(Place source, Place arrival, std::vector<Line> lines);
  // The sheet gone, the previews still running are stopped.
  ~CopySheetModel();
  CopySheetModel(const CopySheetModel&) = delete;
  CopySheetModel& operator=(const CopySheetModel&) = delete;

  const Place source;
  const Place arrival;
  Observable<ConflictChoice> choice{ConflictChoice::replace};
  // The previews still running, one per line; stopping cancels them all.
  std::vector<std::shared_ptr<Task>> tasks;
  std::function<void(ConflictRule)> copy = [](ConflictRule) {};
  std::function<void()> cancel = [] {};

  const std::vector<Line>& lines() const { return lines_; }
  Observers& lineObservers() { return lineObservers_; }
  // The first line of that id takes the state; none of it, nothing changes.
  void setLineState(std::int64_t id, LineState state);
  void stopTasks();

  // Read from the lines at each call.
  bool computing() const;
  std::vector<CopyPreview> previews() const;
  std::uint64_t files() const;
  std::uint64_t folders() const;
  std::uint64_t bytes() const;
  std::vector<std::string> existingNames() const;
  std::vector<TransferSkipped> skipped() const;
  // What the default button hands to the queue: ask while no preview told
  // of a name already there, else what the choice says.
  ConflictRule copyRule() const;

 private:
  std::vector<Line> lines_;
  Observers lineObservers_;
};

// The lines of a gesture, in its order, each computing.
std::vector<CopySheetModel::Line> copyLines(const std::vector<Bytes>& paths);
// The folder the source place shows: the display path of the first item's
// folder, empty when that item is the root (or there is none).
std::string sourceFolderText(const std::vector<Bytes>& paths);
// A connection as a place, at a folder already written.
CopySheetModel::Place copyPlace(const Connection& connection, std::string folder);
ConflictRule ruleOfChoice(ConflictChoice choice);

// The sheet as it is drawn now.
struct CopySheetLook {
  struct Line {
    enum class State { computing, ready, failed };
    std::int64_t id = 0;
    bool folder = false;  // the folder symbol, else the document's
    std::string name;
    State state = State::computing;
    std::string text;  // the preview's text or the problem's
    bool operator==(const Line&) const = default;
  };
  std::string title;
  std::string sourceName;  // connection, separator, address
  std::string arrivalName;
  std::vector<Line> lines;
  std::string totals;
  std::optional<std::string> existing;
  std::optional<std::string> skipped;
  std::vector<std::string> skippedItems;  // at most three
  std::string throughDevice;
  bool operator==(const CopySheetLook&) const = default;
};

// At most this many skipped entries are listed; the note counts them all.
inline constexpr std::size_t SKIPPED_LISTED = 3;

CopySheetLook lookOf(const CopySheetModel& model);

}  // namespace tessaly::app
