// A window's synchronisation points over its core session: the points of
// its connection with what the core last counted of each, new counts asked
// for, a point saved and a synchronisation previewed. Removing a point, the
// exclusions offered for a new one and the run itself are the sync views'
// own calls on the same session. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/live_operations.h"
#include "models/bridge/sync_records.h"

namespace tessaly::app {

class LiveSession;

class SyncPointsManaging {
 public:
  virtual ~SyncPointsManaging() = default;
  // The connection's points in their order, each with its last count.
  virtual std::vector<SyncPointSummary> syncPoints() const = 0;
  // The core counts again, in the background, what it has not lately; the
  // session's news of its connection tells when a count is known.
  virtual void lookAtPoints() = 0;
  // The same for one point, at once.
  virtual void lookAtPoint(std::string id) = 0;
  // The point kept, as the core kept it, without a count.
  virtual void savePoint(SyncPointSummary summary, Answered<SyncPointSummary> done) = 0;
  virtual void previewSync(std::string id, SyncWay way, bool keepDeleted,
                           Answered<SyncPreviewSummary> done) = 0;
  // The session the sync views make their own calls on.
  virtual const std::shared_ptr<Session>& session() const = 0;
};

// The first of the points, as the core counts them now, whose server folder
// is exactly these bytes; none when no point has it.
std::optional<SyncPointSummary> syncPointForFolder(const SyncPointsManaging& sync, const Bytes& folder);

class LiveSync : public SyncPointsManaging {
 public:
  // `owner` holds this object and gives it its connection record; it is
  // not kept alive by it.
  LiveSync(std::shared_ptr<Session> session, std::weak_ptr<const LiveSession> owner)
      : session_(std::move(session)), owner_(std::move(owner)) {}

  std::vector<SyncPointSummary> syncPoints() const override;
  void lookAtPoints() override;
  void lookAtPoint(std::string id) override;
  void savePoint(SyncPointSummary summary, Answered<SyncPointSummary> done) override;
  void previewSync(std::string id, SyncWay way, bool keepDeleted,
                   Answered<SyncPreviewSummary> done) override;
  const std::shared_ptr<Session>& session() const override { return session_; }

 private:
  // The owner's connection's placeholders, with no trash gauge.
  ProblemContext context() const;

  const std::shared_ptr<Session> session_;
  const std::weak_ptr<const LiveSession> owner_;
};

}  // namespace tessaly::app
