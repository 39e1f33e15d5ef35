// What deleting or emptying takes away: the browser cache's plan at once,
// and the count on the server of what the cache does not know.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "browse/cache.h"
#include "bytes/bytes.h"
#include "domains/domain.h"
#include "edit/edit_status.h"
#include "operations/delete_plan.h"
#include "operations/folder_size.h"
#include "problem/problem.h"
#include "sftp/replies.h"
#include "signals/signals.h"
#include "work/work.h"

namespace tessaly::operations {

// A deletion's weight has one meaning wherever it is counted (the cache's
// plan, the count on the server, the trash's cap): the items that are not
// folders (files, links, other items), each by its own size; a folder's own
// size weighs nothing.

// One folder weighed on the server, watching the cancellation node. An
// empty weigher weighs no folder: a count that meets one keeps the cache's
// plan.
using FolderWeigher = std::function<asio::awaitable<Result<FolderWeight>>(const work::Context&,
                                                                          Bytes, signals::Node)>;
// One find command per folder on the context's connection.
FolderWeigher folder_weigher();

// The counts of deleting the paths as the cache knows them: each path looked
// up in its folder's rows, each folder walked through the cached listings
// (marker folders passed over). Only files, folders, bytes and
// content_unknown are filled.
DeletePlan cache_plan(const browse::CacheRef& cache, const std::vector<Bytes>& paths);

// What a deletion's plan reads of its session, copied from their owners.
struct PlanGround {
  browse::CacheRef cache;
  std::vector<Domain> domains;
  std::vector<EditStatus> edits;
  Bytes home;  // empty while not known
  bool server_trash = true;
  bool confirm_trash = true;
};

// Whether deleting the paths goes to the server's trash: the setting on and
// none of them in the trash.
bool deletes_to_trash(bool server_trash, BytesView home, const std::vector<Bytes>& paths);

// The account a deletion of the paths is asked with, from memory alone: the
// cache's counts, the domains, edited files and sensitive items that would
// go, whether it goes to the trash, and whether the user is asked.
DeletePlan plan_delete(const PlanGround& ground, const std::vector<Bytes>& paths);

// The paths that emptying the folder removes: everything listed but its
// marker.
std::vector<Bytes> emptied_paths(BytesView folder, const std::vector<sftp::Entry>& entries);

struct ServerTotals {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
};

// The server's totals in place of the plan's counts, which they cover whole.
void take_totals(DeletePlan& plan, const ServerTotals& totals);

// The weight of the paths on the server: every path by LSTAT (one gone is
// counted nowhere), every folder by the weigher. Fails with the first
// problem that keeps it from being whole.
asio::awaitable<Result<ServerTotals>> weigh_on_server(const work::Context& context,
                                                      std::vector<Bytes> paths,
                                                      signals::Node cancel, FolderWeigher weigher);

// The same, none when the count could not be made whole (its problem
// already reported through the context).
asio::awaitable<std::optional<ServerTotals>> count_on_server(const work::Context& context,
                                                             std::vector<Bytes> paths,
                                                             signals::Node cancel,
                                                             FolderWeigher weigher);

// What emptying the folder removes, as the server lists it now (the empty
// path is the home).
asio::awaitable<Result<std::vector<Bytes>>> emptied_on_server(const work::Context& context,
                                                              Bytes folder);

}  // namespace tessaly::operations
