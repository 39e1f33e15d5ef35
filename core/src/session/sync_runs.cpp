#include "session/sync_runs.h"

#include <algorithm>

#include "local/local.h"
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

void note(const Shared& shared, const Problem& problem) {
  if (shared.journal()) shared.journal()->note_problem(problem, shared.home());
}

std::optional<SyncPoint> find_point(const Shared& shared, const std::string& id) {
  for (SyncPoint& point : sync_points(shared))
    if (point.id == id) return std::move(point);
  return std::nullopt;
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
  if (direction == queue::SyncDirection::FromServer && shared.store())
    job.replaced =
        local::kept_copies_folder(shared.store()->app_folder(), point->folder_name()).string();
  return job;
}

asio::awaitable<Result<mirror::SyncPreview>> preview_sync(std::shared_ptr<Shared> shared,
                                                          std::string id,
                                                          queue::SyncDirection direction,
                                                          bool keep_deleted,
                                                          signals::Node cancel) {
  auto job = sync_job(*shared, id, direction, keep_deleted, {});
  if (!job) {
    note(*shared, job.error());
    co_return fail(job.error());
  }
  const bool sending = direction == queue::SyncDirection::ToServer;
  const Bytes server = job->server;
  const auto queue = shared->queue();
  const std::shared_ptr<queue::QueueLink> link = queue ? queue->link() : make_queue_link(shared);
  auto preview = co_await queue_sync::preview_point(std::move(*job), *link,
                                                    std::move(cancel));
  if (!preview) {
    note(*shared, preview.error());
    co_return fail(preview.error());
  }
  const auto point = find_point(*shared, id);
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
    note(*shared, job.error());
    return fail(job.error());
  }
  auto queue = shared->queue();
  if (!queue) return fail(Problem::lost("the session is closed"));
  return queue->add_sync_item(std::move(*job));
}

}  // namespace tessaly::session
