// What deleting or emptying would take away: the browser cache's plan at
// once, and the count on the server of what the cache does not know.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/cancellation.h"
#include "browse/cache.h"
#include "bytes/bytes.h"
#include "operations/delete_plan.h"
#include "operations/folder_size.h"
#include "problem/problem.h"
#include "signals/signals.h"

namespace tessaly::session {

class Shared;
struct LiveConnection;

// The marker folder of a web domain: emptying a folder keeps it, and a
// count passes over it.
inline constexpr std::string_view DOMAIN_MARKER = ".vellonDomain";
// A gesture weighing more than this does not go to the server's trash.
inline constexpr std::uint64_t TRASH_CAP = 500'000'000;
// The most LSTATs a count keeps in flight.
inline constexpr std::size_t COUNT_IN_FLIGHT = 64;

// One folder counted on the server, watching the cancellation node. An
// empty sizer counts no folder: a count that meets one keeps the cache's
// plan.
using FolderSizer = std::function<asio::awaitable<Result<FolderSize>>(
    std::shared_ptr<LiveConnection>, Bytes, signals::Node)>;
// The sizer the session's methods use.
FolderSizer session_folder_sizer();

// The counts of deleting the paths as the cache knows them: each path looked
// up in its folder's rows, each folder walked through the cached listings
// (marker folders passed over). Only files, folders, bytes and
// content_unknown are filled.
DeletePlan cache_plan(const browse::CacheRef& cache, const std::vector<Bytes>& paths);

// Whether a deletion of the paths goes to the server's trash: the setting
// on and none of the paths in the trash.
bool deletes_to_trash(const Shared& shared, const std::vector<Bytes>& paths);

// Emptying the folder as the cache knows it: what it holds but its marker;
// content unknown when it, or a folder inside, was never listed. Always asks.
DeletePlan plan_empty(const Shared& shared, BytesView folder);

// The cache's plan of the paths with what it does not know counted on the
// server: every path by LSTAT, every folder by the sizer. Never fails: a
// failed count gives the cache's plan.
asio::awaitable<DeletePlan> count_delete(Shared& shared, std::vector<Bytes> paths,
                                         std::shared_ptr<Cancellation> cancel, FolderSizer sizer);

// plan_empty, and when its content is unknown, the folder listed on the
// server and what it holds counted as count_delete counts; the cache's plan
// when the listing fails.
asio::awaitable<DeletePlan> count_empty(Shared& shared, Bytes folder,
                                        std::shared_ptr<Cancellation> cancel, FolderSizer sizer);

}  // namespace tessaly::session
