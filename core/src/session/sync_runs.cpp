#include "session/sync_runs.h"

#include <algorithm>

#include "paths/paths.h"
#include "queue/queue.h"
#include "queue/sync.h"
#include "session/counting.h"
#include "session/domains.h"
#include "session/shared.h"
#include "session/transfers.h"
#include "store/store.h"
#include "store/sync_points.h"

namespace tessaly::session {
namespace {

void note_failed_run(const Shared& shared, const Problem& problem) {
  if (shared.journal()) shared.journal()->note_problem(problem, shared.home());
}

std::optional<SyncPoint> find_point(const Shared& shared, const std::string& id) {
  for (SyncPoint& point : sync_points(shared))
    if (point.id == id) return std::move(point);
  return std::nullopt;
}

// What a look keeps of its preview.
SyncLooks::Count count_of(const mirror::SyncPreview& preview) {
  const auto files = [](const std::vector<mirror::SyncItem>& items) {
    return static_cast<std::uint32_t>(
        std::count_if(items.begin(), items.end(), [](const auto& item) { return !item.folder; }));
  };
  SyncLooks::Count count;
  count.files = files(preview.to_send) + files(preview.to_replace);
  count.deleted = static_cast<std::uint32_t>(preview.to_delete.size());
  if (preview.to_delete.size() == 1) count.deleted_one = preview.to_delete.front().path;
  count.server_missing = preview.server_missing;
  return count;
}

// Every window hears of a point's new count with its connection.
void tell_count(const Shared& shared) {
  if (!shared.store()) return;
  if (auto connection = shared.store()->connection(shared.id()))
    shared.tell_connection_changed(std::move(*connection));
}

// One look of one point. Its failure is nobody's to hear: the point is left
// without a count, and a cut has been told to the session by the queue's
// preview.
asio::awaitable<void> look_at_point_task(std::shared_ptr<Shared> shared, SyncPoint point) {
  std::optional<SyncLooks::Count> count;
  // A point that keeps what is gone from this computer asks for no removal.
  auto job = sync_job(*shared, point.id, queue::SyncDirection::ToServer, point.keeps_deleted, {});
  if (job) {
    const auto queue = shared->queue();
    const std::shared_ptr<queue::QueueLink> link =
        queue ? queue->link() : make_queue_link(shared);
    signals::Node never_cancelled = signals::CancelNode::make();
    auto preview = co_await queue_sync::preview_point(std::move(*job), *link,
                                                      std::move(never_cancelled));
    if (preview) count = count_of(*preview);
  }
  shared->sync_looks().end(point.id, std::move(count), SyncLooks::Clock::now());
  tell_count(*shared);
}

}  // namespace

Result<queue::SyncRequest> sync_job(const Shared& shared, const std::string& id,
                                    queue::SyncDirection direction, bool keep_deleted,
                                    std::vector<std::string> seen) {
  auto point = find_point(shared, id);
  if (!point) return fail(Problem::Missing{Bytes(id)});
  if (auto refused = sync_points::check(*point, shared.home())) return fail(*refused);
  queue::SyncRequest job;
  job.point = point->id;
  job.label = point->shown_name();
  job.local = point->local;
  job.server = point->server;
  job.direction = direction;
  job.excluded = point->excluded;
  job.seen = std::move(seen);
  job.keeps_deleted = keep_deleted;
  return job;
}

asio::awaitable<Result<mirror::SyncPreview>> preview_sync(std::shared_ptr<Shared> shared,
                                                          std::string id,
                                                          queue::SyncDirection direction,
                                                          bool keep_deleted,
                                                          signals::Node cancel) {
  auto job = sync_job(*shared, id, direction, keep_deleted, {});
  if (!job) {
    note_failed_run(*shared, job.error());
    co_return fail(job.error());
  }
  const bool sending = direction == queue::SyncDirection::ToServer;
  const Bytes server = job->server;
  const auto queue = shared->queue();
  const std::shared_ptr<queue::QueueLink> link = queue ? queue->link() : make_queue_link(shared);
  auto preview = co_await queue_sync::preview_point(std::move(*job), *link,
                                                    std::move(cancel));
  if (!preview) {
    note_failed_run(*shared, preview.error());
    co_return fail(preview.error());
  }
  const auto point = find_point(*shared, id);
  // What the user is shown is the point's count from now, where it counts
  // what a look would: the removals of a point that keeps what is gone
  // here never count, and those of one that does not are known only when
  // the preview listed them.
  if (sending && point && (point->keeps_deleted || !keep_deleted)) {
    SyncLooks::Count count = count_of(*preview);
    if (point->keeps_deleted) {
      count.deleted = 0;
      count.deleted_one.reset();
    }
    shared->sync_looks().found(id, std::move(count), SyncLooks::Clock::now());
    tell_count(*shared);
  }
  preview->trash = sending && deletes_to_trash(*shared, {server});
  preview->goes_at_once = sending && point && point->skips_preview &&
                          (!preview->to_send.empty() || !preview->to_replace.empty()) &&
                          preview->to_delete.empty();
  co_return std::move(*preview);
}

Result<std::uint64_t> synchronize(const std::shared_ptr<Shared>& shared, const std::string& id,
                                  queue::SyncDirection direction, bool keep_deleted,
                                  std::vector<std::string> seen) {
  if (direction == queue::SyncDirection::ToServer && stored_read_only(*shared))
    return fail(Problem::ReadOnly{});
  auto job = sync_job(*shared, id, direction, keep_deleted, std::move(seen));
  if (!job) {
    note_failed_run(*shared, job.error());
    return fail(job.error());
  }
  auto queue = shared->queue();
  if (!queue) return fail(Problem::lost("the session is closed"));
  return queue->add_sync_item(std::move(*job));
}

void look_at_points(const std::shared_ptr<Shared>& shared) {
  if (!shared->state().is<SessionState::Ready>()) return;
  for (SyncPoint& point : sync_points(*shared)) {
    const std::string id = point.id;
    if (!shared->sync_looks().begin(id, SyncLooks::Clock::now())) continue;
    auto task = [shared, point = std::move(point)]() -> asio::awaitable<void> {
      co_await look_at_point_task(shared, point);
    };
    // A runtime that stopped runs nothing more; the look ends uncounted.
    if (!shared->runtime().spawn(std::move(task), [](std::exception_ptr) {}))
      shared->sync_looks().end(id, std::nullopt, SyncLooks::Clock::now());
  }
}

void look_at_point(const std::shared_ptr<Shared>& shared, const std::string& id) {
  shared->sync_looks().forget_time(id);
  look_at_points(shared);
}

}  // namespace tessaly::session
