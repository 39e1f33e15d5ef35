#include "models/trash_sync/sync_state.h"

#include <QFileInfo>
#include <chrono>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"

namespace tessaly::app {

bool localFolderPresent(const std::string& local) {
  if (local.empty()) return false;
  // QFileInfo follows a link to what it names.
  const QFileInfo info(QString::fromStdString(local));
  return info.exists() && info.isDir();
}

bool needsAttention(const SyncPointSummary& point) {
  return !localFolderPresent(point.local) || point.serverMissing || point.pendingDeletions > 0;
}

std::string syncStateText(const SyncPointSummary& point) {
  if (!localFolderPresent(point.local)) return texts::syncStateLocalMissing();
  if (point.serverMissing) return texts::syncStateServerMissing();
  const std::int64_t pending = point.pending.value_or(0);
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
    const std::string date = relativeDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(*point.lastRun)));
    if (!point.lastResult || point.lastResult->complete) return texts::syncStateSent(date);
    return texts::syncStateIncomplete(date);
  }
  return texts::syncStateNever();
}

}  // namespace tessaly::app
