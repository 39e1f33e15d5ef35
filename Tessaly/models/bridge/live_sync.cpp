/*
 * Joins the connection record of the owning session with what the core counts, saves and previews
 * for its synchronisation points. The owner is locked at each use, so the record read is the
 * current one. Once the owner is gone, the list of points and the context come back empty, while
 * calls to the core still go out through session_.
 */
#include "models/bridge/live_sync.h"

#include "models/bridge/live_session.h"

namespace tessaly::app {

ProblemContext LiveSync::context() const {
  auto owner = owner_.lock();
  if (!owner) return {};
  const Connection& connection = owner->connection();
  // Built anew for each request, so a changed host or user shows in the next failure, unlike the
  // session's own fixed context.
  return {connection.name, connection.host, connection.port, connection.user, false, nullptr};
}

std::vector<SyncPointSummary> LiveSync::syncPoints() const {
  auto owner = owner_.lock();
  if (!owner) return {};
  return syncPointSummaries(owner->connection().sync_points, session_->sync_pending());
}

// The outcome is ignored: counts are read later through syncPoints().
void LiveSync::lookAtPoints() { session_->look_at_sync_points([](api::Outcome<void>) {}); }

void LiveSync::lookAtPoint(std::string id) {
  session_->look_at_sync_point(std::move(id), [](api::Outcome<void>) {});
}

void LiveSync::savePoint(SyncPointSummary summary, Answered<SyncPointSummary> done) {
  // The next reading of the points gives its count.
  session_->save_sync_point(summary.toCore(),
                            answering<SyncPoint, SyncPointSummary>(
                                context(), std::move(done), [](const SyncPoint& kept) {
                                  return SyncPointSummary::fromCore(kept, nullptr);
                                }));
}

void LiveSync::previewSync(std::string id, SyncWay way, bool keepDeleted,
                           Answered<SyncPreviewSummary> done) {
  // Once asked, a preview runs to its end in the core.
  session_->preview_sync(std::move(id), directionOf(way), keepDeleted, nullptr,
                         answering<SyncPreview, SyncPreviewSummary>(
                             context(), std::move(done), [](const SyncPreview& preview) {
                               return SyncPreviewSummary::fromCore(preview);
                             }));
}

std::optional<SyncPointSummary> syncPointForFolder(const SyncPointsManaging& sync, const Bytes& folder) {
  for (SyncPointSummary& point : sync.syncPoints()) {
    // Moving out is harmless, as the list is a temporary that the loop keeps alive and nobody else
    // holds.
    if (point.folder == folder) return std::move(point);
  }
  return std::nullopt;
}

}  // namespace tessaly::app
