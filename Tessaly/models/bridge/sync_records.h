// A window's synchronisation points and their previews as plain values:
// each point with what the core last counted of it, the way a
// synchronisation goes, what a run did and what one would do. Made on the
// main thread from the core's records; a change goes back as a new point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/session.h"
#include "models/bridge/transfer_records.h"

namespace tessaly::app {

enum class SyncWay { toServer, fromServer };

SyncDirection directionOf(SyncWay way);

struct SyncPointSummary {
  std::string id;  // empty for a point not saved yet
  Bytes folder;
  std::string name;
  std::string label;
  std::string local;
  std::vector<std::string> excluded;
  bool keepsDeleted = false;
  bool skipsPreview = false;
  std::optional<std::int64_t> lastRun;
  std::optional<SyncDone> lastResult;  // what its last run did
  // What the core last counted; none, 0, none and false while it has not.
  std::optional<std::int64_t> pending;
  std::int64_t pendingDeletions = 0;
  std::optional<std::string> pendingDeletion;
  bool serverMissing = false;
  bool operator==(const SyncPointSummary&) const = default;

  // Its local folder is gone (or is no folder), its server folder is gone,
  // or a run would remove something from the server. Asks the disk.
  bool needsAttention() const;

  static SyncPointSummary fromCore(const SyncPoint& point, const SyncPending* pending);
  // The point to save: the core keeps its last run and result itself.
  SyncPoint toCore() const;
};

struct SyncPreviewItem {
  std::string path;
  std::uint64_t size = 0;
  bool isFolder = false;
  bool operator==(const SyncPreviewItem&) const = default;
};

struct SyncDeletionLine {
  std::string path;
  bool isFolder = false;
  std::int64_t count = 0;
  bool operator==(const SyncDeletionLine&) const = default;
};

struct SyncPreviewSummary {
  std::vector<SyncPreviewItem> toSend;
  std::vector<SyncPreviewItem> toReplace;
  std::vector<SyncPreviewItem> toDelete;
  std::vector<SyncDeletionLine> deletions;
  bool goesAtOnce = false;
  std::uint64_t bytes = 0;
  std::vector<std::string> linksLeft;
  std::int64_t serverItems = 0;
  bool asksDeletions = false;
  bool unlike = false;
  bool trash = false;
  bool operator==(const SyncPreviewSummary&) const = default;

  static SyncPreviewSummary fromCore(const SyncPreview& preview);
};

// What a new point on a server folder is offered to leave alone on the
// server, by the kind of site the folder holds: rsync patterns as the core
// gave them.
struct SuggestedExclusionsSummary {
  enum class Software { wordPress };
  Software software = Software::wordPress;
  std::vector<std::string> patterns;
  bool operator==(const SuggestedExclusionsSummary&) const = default;

  static SuggestedExclusionsSummary fromCore(const SuggestedExclusions& suggestion);
};

// The one line that says where a point stands, the first that holds: its
// local folder missing, its server folder missing, what it would remove and
// send, what it would send, when it last ran, never run. Asks the disk.
std::string syncStateText(const SyncPointSummary& point);

// Whether a point's local folder is there, as a folder (a link to one
// counts); asked of this computer at each call.
bool localFolderExists(const std::string& path);

// The points in their order, each with the core's count of it; should the
// core give two counts of one point, the first counts.
std::vector<SyncPointSummary> syncPointSummaries(const std::vector<SyncPoint>& points,
                                                 std::vector<SyncPending> pending);

}  // namespace tessaly::app
