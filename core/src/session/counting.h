// What deleting or emptying would take away, as the question before it says:
// the plan from memory at once, and what the cache does not know counted on
// the server through the operation runner; and what counts on the account.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "bytes/bytes.h"
#include "operations/counting.h"
#include "operations/delete_plan.h"
#include "operations/sensitive.h"
#include "problem/problem.h"
#include "runtime/cancellation.h"
#include "store/connection.h"

namespace tessaly::session {

class Shared;

// What a plan reads of the session now: its cache, domains, edits, home and
// the settings.
operations::PlanGround plan_ground(const Shared& shared);

// The stored connection's points of synchronisation; none once the store
// no longer has it.
std::vector<SyncPoint> sync_points(const Shared& shared);

// Whether a deletion of the paths goes to the server's trash: the setting
// on and none of the paths in the trash.
bool deletes_to_trash(const Shared& shared, const std::vector<Bytes>& paths);

// Deleting the paths as the session knows them, at once.
DeletePlan plan_delete(const Shared& shared, const std::vector<Bytes>& paths);

// Emptying the folder as the cache knows it: what it holds but its marker;
// content unknown when it, or a folder inside, was never listed. Always asks.
DeletePlan plan_empty(const Shared& shared, BytesView folder);

// Why emptying the folder is refused by its path alone, if it is: DomainMark,
// HoldsHome (also while the home is not known), SyncedFolder.
std::optional<Problem> empty_refused(const Shared& shared, BytesView folder);

// The paths that count on the account, and whether a site's visitors go
// through each path, from the home and the domains' folders taken once.
std::vector<SensitiveItem> sensitive(const Shared& shared, const std::vector<Bytes>& paths);
std::vector<bool> visitors_reach(const Shared& shared, const std::vector<Bytes>& paths);

// The plan of the paths with what the cache does not know counted on the
// server: every path by LSTAT, every folder by the weigher. Never fails: a
// failed count gives the plan from memory.
asio::awaitable<DeletePlan> count_delete(std::shared_ptr<Shared> shared, std::vector<Bytes> paths,
                                         std::shared_ptr<Cancellation> cancel,
                                         operations::FolderWeigher weigher);

// plan_empty, and when its content is unknown, the folder listed on the
// server and what it holds counted as count_delete counts; the cache's plan
// when the listing fails.
asio::awaitable<DeletePlan> count_empty(std::shared_ptr<Shared> shared, Bytes folder,
                                        std::shared_ptr<Cancellation> cancel,
                                        operations::FolderWeigher weigher);

}  // namespace tessaly::session
