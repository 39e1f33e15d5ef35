// The session's searches, rights, archives and previews, each through the
// operation runner; what they change is applied to what the session keeps
// by path before they return. The read-only guard is the caller's.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "operations/archive/archive.h"
#include "operations/report.h"
#include "operations/rights/rights.h"
#include "operations/search/search.h"
#include "problem/problem.h"
#include "queue/conflicts.h"
#include "runtime/cancellation.h"

namespace tessaly::session {

class Shared;

// A new search folder in the session's cache: its key. Its views read
// Loading until search_task ends it.
Bytes new_search_folder(const Shared& shared);
// Fills the search folder at `key` and ends it; without a live connection
// the folder fails with that problem.
asio::awaitable<void> search_task(std::shared_ptr<Shared> shared, SearchQuery query, Bytes key,
                                  std::shared_ptr<Cancellation> cancel);

asio::awaitable<Result<OperationReport>> set_rights(std::shared_ptr<Shared> shared,
                                                    std::vector<Bytes> paths, RightsChange change,
                                                    std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<Compressed>> compress(std::shared_ptr<Shared> shared,
                                             std::vector<Bytes> paths, ArchiveFormat format,
                                             std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<DecompressPlan>> plan_decompress(std::shared_ptr<Shared> shared,
                                                        Bytes archive,
                                                        std::shared_ptr<Cancellation> cancel);
// Asks the window `window` about a name already there.
asio::awaitable<Result<Decompressed>> decompress(std::shared_ptr<Shared> shared,
                                                 std::uint64_t window, Bytes archive,
                                                 Conflicts conflicts,
                                                 std::shared_ptr<Cancellation> cancel);
// The local path of the server file's copy, under the app folder's
// "preview" folder and the connection's id.
asio::awaitable<Result<std::string>> preview(std::shared_ptr<Shared> shared, Bytes path,
                                             std::shared_ptr<Cancellation> cancel);

}  // namespace tessaly::session
