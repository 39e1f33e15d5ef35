/*
 * Copies the core's synchronisation records field by field into the window's plain values, and a
 * point back again when it is to be saved. Points are paired with their pending counts by id
 * first; each summary then tells on its own whether it needs attention and which state line it
 * shows. Both answers look at the local disk when they are asked, so they can change while the
 * summary stays the same.
 */
#include "models/bridge/sync_records.h"

#include <filesystem>
#include <map>

#include "models/bridge/records.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/bridge/formats.h"

namespace tessaly::app {
namespace {

std::vector<SyncPreviewItem> itemsFromCore(const std::vector<SyncItem>& items) {
  std::vector<SyncPreviewItem> out;
  for (const SyncItem& item : items) out.push_back({item.path, item.size, item.folder});
  return out;
}

}  // namespace

bool localFolderExists(const std::string& path) {
  // With an error code passed in, a missing or unreadable path gives false instead of an
  // exception. The code is not looked at, so every failure reads as "not there".
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

SyncDirection directionOf(SyncWay way) {
  return way == SyncWay::toServer ? SyncDirection::ToServer : SyncDirection::FromServer;
}

SyncPointSummary SyncPointSummary::fromCore(const SyncPoint& point, const SyncPending* pending) {
  SyncPointSummary out;
  out.id = point.id;
  out.folder = point.server;
  // The name is made for showing only; folder keeps the server's own bytes, and those are what
  // toCore hands back.
  out.name = lastPathComponent(display_path(point.server));
  out.label = point.label;
  out.local = point.local;
  out.excluded = point.excluded;
  out.keepsDeleted = point.keeps_deleted;
  out.skipsPreview = point.skips_preview;
  out.lastRun = point.last_run;
  if (point.last_result) {
    const SyncResult& done = *point.last_result;
    out.lastResult = SyncDone{done.sent, done.replaced, done.deleted, done.complete};
  }
  // Without a count the defaults stay, so a point not counted yet has no pending value, which is
  // different from a counted 0.
  if (pending) {
    out.pending = pending->files;
    out.pendingDeletions = pending->deleted;
    out.pendingDeletion = pending->deleted_one;
    out.serverMissing = pending->server_missing;
  }
  return out;
}

bool SyncPointSummary::needsAttention() const {
  // Files that only wait to be sent do not raise attention.
  return !localFolderExists(local) || serverMissing || pendingDeletions > 0;
}

std::string syncStateText(const SyncPointSummary& point) {
  if (!localFolderExists(point.local)) return texts::syncStateLocalMissing();
  if (point.serverMissing) return texts::syncStateServerMissing();
  // A point not counted yet passes for 0 here and falls through to its last run.
  const std::int64_t pending = point.pending.value_or(0);
  // A deletion known by name goes before the number of deletions: with "a.txt" and 3 files pending
  // the line names the file and the 3, with none pending the file alone.
  if (point.pendingDeletion) {
    if (pending > 0) return texts::syncStatePendingDeletingOne(*point.pendingDeletion, pending);
    return texts::syncStateDeletingOne(*point.pendingDeletion);
  }
  if (point.pendingDeletions > 0) {
    if (pending < 1) return texts::syncStateDeletingMany(point.pendingDeletions);
    return texts::syncStatePendingDeletingMany(point.pendingDeletions, pending);
  }
  if (pending > 0) return texts::syncStatePending(pending);
  if (point.lastRun) {
    const std::string when = relativeDateTime(dateOfSeconds(*point.lastRun));
    // A run without a stored result reads as complete; only a result that says otherwise gives the
    // incomplete text.
    if (!point.lastResult || point.lastResult->complete) return texts::syncStateSent(when);
    return texts::syncStateIncomplete(when);
  }
  return texts::syncStateNever();
}

SyncPoint SyncPointSummary::toCore() const {
  SyncPoint point;
  point.id = id;
  point.label = label;
  point.server = folder;
  point.local = local;
  point.excluded = excluded;
  point.keeps_deleted = keepsDeleted;
  point.skips_preview = skipsPreview;
  return point;
}

SyncPreviewSummary SyncPreviewSummary::fromCore(const SyncPreview& preview) {
  SyncPreviewSummary out;
  out.toSend = itemsFromCore(preview.to_send);
  out.toReplace = itemsFromCore(preview.to_replace);
  out.toDelete = itemsFromCore(preview.to_delete);
  for (const SyncDeletion& line : preview.deletions) {
    out.deletions.push_back({line.path, line.folder, static_cast<std::int64_t>(line.count)});
  }
  out.goesAtOnce = preview.goes_at_once;
  out.bytes = preview.bytes;
  out.linksLeft = preview.links_left;
  out.serverItems = static_cast<std::int64_t>(preview.server_items);
  out.asksDeletions = preview.asks_deletions;
  out.unlike = preview.unlike;
  out.trash = preview.trash;
  return out;
}

SuggestedExclusionsSummary SuggestedExclusionsSummary::fromCore(const SuggestedExclusions& suggestion) {
  // WordPress is the one kind of site the core recognises.
  return {Software::wordPress, suggestion.patterns};
}

std::vector<SyncPointSummary> syncPointSummaries(const std::vector<SyncPoint>& points,
                                                 std::vector<SyncPending> pending) {
  std::map<std::string, SyncPending> counts;
  // try_emplace leaves an entry that is already there alone, so the second of two counts with one
  // id is dropped. The id is copied into the key before the count itself is moved from.
  for (SyncPending& count : pending) counts.try_emplace(count.id, std::move(count));
  std::vector<SyncPointSummary> out;
  for (const SyncPoint& point : points) {
    auto counted = counts.find(point.id);
    // The pointer leads into the local map and must not outlive this call; fromCore copies what it
    // needs.
    out.push_back(SyncPointSummary::fromCore(point, counted == counts.end() ? nullptr : &counted->second));
  }
  return out;
}

}  // namespace tessaly::app
