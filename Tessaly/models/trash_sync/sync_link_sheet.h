// The sheet that links a server folder to a folder of this computer, or
// edits such a point: the local folder chosen, the warning that keeps it
// from being saved, the patterns left alone typed one per line, and for a
// new point the exclusions the core suggests for the site it found. The
// sheet saves nothing itself: the window installs what Save and Cancel do.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/sync_records.h"
#include "models/common/observable.h"

namespace tessaly::app {

// The rsync patterns of an exclusions text: one per line (any line break,
// CR LF counting as one), each trimmed of the spaces and tabs at its ends,
// empty ones dropped, in their order, duplicates kept.
std::vector<std::string> excludedPatterns(const std::string& text);

// The one warning the sheet shows about its local folder, the first that
// holds.
enum class SyncLinkWarning { none, localMissing, localTooWide };
// `local` empty: none; not an existing folder (missing, or a file):
// localMissing; too wide for a point: localTooWide. Asks the disk.
SyncLinkWarning syncLinkWarning(const std::string& local);
// An existing folder that the core would refuse as too wide.
bool localTooWide(const std::string& local);

class SyncLinkSheetModel {
 public:
  // `folder` the server folder's title; `point` the point edited, none for
  // a new one.
  SyncLinkSheetModel(std::string folder, const std::optional<SyncPointSummary>& point);

  const std::string folder;
  const bool isNew;
  Observable<std::string> local;
  Observable<std::string> excluded;
  Observable<std::optional<SuggestedExclusionsSummary>> suggestion;
  Observable<bool> keepsSuggested{true};
  std::function<void()> save = [] {};
  std::function<void()> cancel = [] {};

  std::vector<std::string> excludedPatterns() const { return app::excludedPatterns(excluded.get()); }
  SyncLinkWarning warning() const { return syncLinkWarning(local.get()); }
  // The warning's text; empty without one.
  std::string warningText() const;
  // Save is offered only for an existing folder that is not too wide.
  bool canConfirm() const;
  std::string title() const;
  std::string confirmTitle() const;
  // The suggestion's block shows only on a new point that has one.
  bool showsSuggestion() const { return isNew && suggestion.get().has_value(); }
  // The suggested patterns as the note names them: without their leading
  // slashes, comma-separated.
  std::string suggestionNote() const;
  // What the folder chooser gave: a folder, or none when it was cancelled.
  void chose(const std::optional<std::string>& path);
};

}  // namespace tessaly::app
