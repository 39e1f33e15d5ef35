// What deleting or emptying would take away, as the question before it says:
// the cache's plan at once, and what the cache does not know counted on the
// server through the operation runner.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <vector>

#include "bytes/bytes.h"
#include "operations/counting.h"
#include "operations/delete_plan.h"
#include "runtime/cancellation.h"

namespace tessaly::session {

class Shared;

// Whether a deletion of the paths goes to the server's trash: the setting
// on and none of the paths in the trash.
bool deletes_to_trash(const Shared& shared, const std::vector<Bytes>& paths);

// Emptying the folder as the cache knows it: what it holds but its marker;
// content unknown when it, or a folder inside, was never listed. Always asks.
DeletePlan plan_empty(const Shared& shared, BytesView folder);

// The cache's plan of the paths with what it does not know counted on the
// server: every path by LSTAT, every folder by the sizer. Never fails: a
// failed count gives the cache's plan.
asio::awaitable<DeletePlan> count_delete(std::shared_ptr<Shared> shared, std::vector<Bytes> paths,
                                         std::shared_ptr<Cancellation> cancel,
                                         operations::FolderSizer sizer);

// plan_empty, and when its content is unknown, the folder listed on the
// server and what it holds counted as count_delete counts; the cache's plan
// when the listing fails.
asio::awaitable<DeletePlan> count_empty(std::shared_ptr<Shared> shared, Bytes folder,
                                        std::shared_ptr<Cancellation> cancel,
                                        operations::FolderSizer sizer);

}  // namespace tessaly::session
