// A session's synchronisations of its points: the job a point gives (its
// folders, exclusions, the removals the user saw, the folder that keeps
// what a run from the server replaces), its preview, and its item in the
// session's queue.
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

}  // namespace tessaly::session
