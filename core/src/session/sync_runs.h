// A session's synchronisations of its points: the job a point gives (its
// folders, exclusions, the removals the user saw, the folder that keeps
// what a run from the server replaces), its preview, its item in the
// session's queue, and the looks in the background that keep the count of
// what each point would send and remove.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "queue/records.h"
#include "rsync/mirror.h"
#include "signals/signals.h"

namespace tessaly::session {

class Shared;

// Missing (the id's bytes) for an unknown point; SyncPointRefused for a
// server folder that is the home or holds it, or a local folder too wide.
Result<queue::SyncRequest> sync_job(const Shared& shared, const std::string& id,
                                    queue::SyncDirection direction, bool keep_deleted,
                                    std::vector<std::string> seen);

// What synchronising the point would do; a problem is journaled.
asio::awaitable<Result<mirror::SyncPreview>> preview_sync(std::shared_ptr<Shared> shared,
                                                          std::string id,
                                                          queue::SyncDirection direction,
                                                          bool keep_deleted,
                                                          signals::Node cancel);

// The point's synchronisation as a queue item, by its number. ReadOnly for
// a synchronisation towards the server of a read-only connection; a problem
// is journaled.
Result<std::uint64_t> synchronize(const std::shared_ptr<Shared>& shared, const std::string& id,
                                  queue::SyncDirection direction, bool keep_deleted,
                                  std::vector<std::string> seen);

// Starts a look at every point of the connection that is due, each a task
// of its own on the core's runtime that holds the shared state until it
// ends, and returns once they are started. Nothing starts unless the
// session is ready. Each look previews the point as sent to the server
// (keeping what is gone when the point keeps it), writes its count, or no
// count when it failed, into the session's table, and then tells every
// window connection_changed. Nothing is journaled.
void look_at_points(const std::shared_ptr<Shared>& shared);
// The point is due at once (its count kept until its new look ends), then
// as look_at_points.
void look_at_point(const std::shared_ptr<Shared>& shared, const std::string& id);

}  // namespace tessaly::session
