// The sheet that shows what synchronising a point would do before it runs:
// read first, then what would be sent or fetched, replaced and removed from
// the server, with the point's two options and, for many removals, the box
// that confirms them; or the problem that kept the preview from being read.
// The model holds what the sheet shows; `lookOf` turns it into the lines
// and buttons the view draws. The opener installs the actions. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/bridge/problems.h"
#include "models/bridge/records.h"
#include "models/bridge/sync_records.h"
#include "models/common/observable.h"

namespace tessaly::app {

// The reading of a preview, as the sheet holds it: once cancelled, what it
// still brings is dropped.
struct SyncPreviewTask {
  bool cancelled = false;
};

class SyncPreviewSheetModel {
 public:
  struct Reading {
    bool operator==(const Reading&) const = default;
  };
  struct Ready {
    SyncPreviewSummary summary;
    bool operator==(const Ready&) const = default;
  };
  struct Failed {
    ServerProblem problem;
    bool operator==(const Failed&) const = default;
  };
  using State = std::variant<Reading, Ready, Failed>;

  SyncPreviewSheetModel(SyncPointSummary point, SyncWay way, std::string server);

  const SyncPointSummary point;
  const SyncWay way;
  const std::string server;
  Observable<ConnectionTag> tag;
  Observable<bool> stopped{false};
  Observable<bool> keepDeleted;
  Observable<bool> skipPreview;
  Observable<bool> deletionsConfirmed{false};
  std::shared_ptr<SyncPreviewTask> task;
  std::function<void()> synchronize = [] {};
  std::function<void()> cancel = [] {};
  std::function<void(const std::string& details)> copyDetails = [](const std::string&) {};

  const State& state() const { return state_; }
  // Every assignment is told, equal or not.
  void setState(State state);
  Observers& stateObservers() { return stateObservers_; }
  const SyncPreviewSummary* ready() const;

  // What the summary would take from the server as the sheet stands.
  bool removesFromServer(const SyncPreviewSummary& summary) const;
  bool hasWork(const SyncPreviewSummary& summary) const;

 private:
  State state_ = Reading{};
  Observers stateObservers_;
};

// How many of the items are files.
std::int64_t fileCount(const std::vector<SyncPreviewItem>& items);
// The removals list is as high as its lines, from one line on, up to a
// limit: 18 points a line and 12 of padding, at most 96.
int removalsListHeight(std::size_t lines);
// A removals line: a folder with how many items go with it, a file by its
// path.
std::string deletionLineText(const SyncDeletionLine& line);

// The sheet as it is drawn now.
struct SyncPreviewLook {
  enum class Content { reading, failed, ready };
  enum class Action { none, guarded, defaultButton };

  std::string title;
  bool stopped = false;
  // The rows "from" and "to": the place, and whether the server's tag goes
  // beside it.
  std::string from;
  bool fromIsServer = false;
  std::string to;
  bool toIsServer = false;

  Content content = Content::reading;
  std::string problem;
  std::optional<std::string> details;  // the copy link, when the problem has some

  std::optional<std::string> unlike;
  std::optional<std::string> upToDate;
  std::vector<std::string> groups;  // send, then replace
  bool removals = false;
  std::string removalsTitle;
  std::vector<std::string> removalLines;
  int removalsHeight = 0;
  std::string removalsNote;
  std::optional<std::string> confirmDeletions;
  std::optional<std::string> linksLeft;
  std::optional<std::string> fetchNote;
  bool keepDeletedBox = false;
  bool skipBox = false;

  Action action = Action::none;
  std::string actionTitle;
  bool actionEnabled = false;
  bool operator==(const SyncPreviewLook&) const = default;
};

SyncPreviewLook lookOf(const SyncPreviewSheetModel& model);

}  // namespace tessaly::app
