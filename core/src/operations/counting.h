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
#include "operations/delete_plan.h"
#include "operations/folder_size.h"
#include "problem/problem.h"
#include "sftp/replies.h"
#include "signals/signals.h"
#include "work/work.h"

namespace tessaly::operations {

// One folder counted on the server, watching the cancellation node. An
// empty sizer counts no folder: a count that meets one keeps the cache's
// plan.
using FolderSizer =
    std::function<asio::awaitable<Result<FolderSize>>(const work::Context&, Bytes, signals::Node)>;
// One du/find command per folder on the context's connection.
FolderSizer folder_sizer();

// The counts of deleting the paths as the cache knows them: each path looked
// up in its folder's rows, each folder walked through the cached listings
// (marker folders passed over). Only files, folders, bytes and
// content_unknown are filled.
DeletePlan cache_plan(const browse::CacheRef& cache, const std::vector<Bytes>& paths);

// The paths that emptying the folder removes: everything listed but its
// marker.
std::vector<Bytes> emptied_paths(BytesView folder, const std::vector<sftp::Entry>& entries);

struct ServerTotals {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
};

// The paths counted on the server: every path by LSTAT, every folder by the
// sizer. None when the count could not be made whole (its problem already
// reported through the context).
asio::awaitable<std::optional<ServerTotals>> count_on_server(const work::Context& context,
                                                             std::vector<Bytes> paths,
                                                             signals::Node cancel,
                                                             FolderSizer sizer);

// What emptying the folder removes, as the server lists it now (the empty
// path is the home).
asio::awaitable<Result<std::vector<Bytes>>> emptied_on_server(const work::Context& context,
                                                              Bytes folder);

}  // namespace tessaly::operations
