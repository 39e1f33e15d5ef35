// The session's moves and copies of items on the server, each through the
// operation runner. What they replace goes into the server's trash when the
// setting is on and the destination is not in the trash. The read-only
// guard is the caller's.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "bytes/bytes.h"
#include "operations/report.h"
#include "problem/problem.h"
#include "queue/conflicts.h"
#include "runtime/cancellation.h"

namespace tessaly::session {

class Shared;

// Moves the items into the folder, asking the window `window` about names
// already there; the views, histories, domains and bookmarks follow before
// this returns.
asio::awaitable<Result<OperationReport>> move_items(std::shared_ptr<Shared> shared,
                                                    std::uint64_t window, std::vector<Bytes> paths,
                                                    Bytes folder, Conflicts conflicts,
                                                    std::shared_ptr<Cancellation> cancel);

// Copies the items into the folder on the server; into their own folder,
// each under a numbered name.
asio::awaitable<Result<OperationReport>> copy_items(std::shared_ptr<Shared> shared,
                                                    std::uint64_t window, std::vector<Bytes> paths,
                                                    Bytes folder, Conflicts conflicts,
                                                    std::shared_ptr<Cancellation> cancel);

}  // namespace tessaly::session
