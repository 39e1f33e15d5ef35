// The session's side of the server trash: the contents it keeps and tells
// every window, the purge when a new server session opens, and the deleting,
// emptying, restoring and forgetting gestures, each through the operation
// runner. The read-only guard is the caller's.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "operations/report.h"
#include "problem/problem.h"
#include "queue/conflicts.h"
#include "runtime/cancellation.h"
#include "runtime/runtime.h"
#include "trash/trash_contents.h"

namespace tessaly::session {

class Shared;

// When the purge looks at the session, and what time it takes as now.
struct PurgeTimings {
  std::chrono::milliseconds wait = std::chrono::seconds(2);  // before each look
  int looks = 30;                     // then it gives up on a session that never became ready
  std::function<std::int64_t()> now;  // seconds since 1970; empty: the system clock
};

// Sets up a new server session's trash: the refresher that reads it again
// for every window, and the purge as a task of its own.
void start_trash(const std::shared_ptr<Shared>& shared, api::Runtime& runtime);

// Waits for the session to be ready, deletes the lots that are too old or
// too many, then reads the trash again for every window. Holds the session
// weakly: a session that closes ends it. Problems go to the journal only.
asio::awaitable<void> purge_trash(std::weak_ptr<Shared> session, PurgeTimings timings);

// Reads the trash, keeps it and tells every window; on a problem nothing is
// kept or told.
asio::awaitable<Result<TrashContents>> reload_trash(std::shared_ptr<Shared> shared);
// The trash as last read; none before the first reading.
std::optional<TrashContents> kept_trash(const Shared& shared);
// Whether trash items may be put into the folder: not one in the trash.
bool restores_into(const Shared& shared, BytesView folder);

// Deleting. Into the trash when the setting is on and no path is in it
// (delete_items, and delete_items_large past the cap), else for good.
asio::awaitable<Result<OperationReport>> delete_items(std::shared_ptr<Shared> shared,
                                                      std::vector<Bytes> paths,
                                                      std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<OperationReport>> delete_items_large(std::shared_ptr<Shared> shared,
                                                            std::vector<Bytes> paths,
                                                            std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<OperationReport>> delete_now(std::shared_ptr<Shared> shared,
                                                    std::vector<Bytes> paths,
                                                    std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<OperationReport>> run_delete(std::shared_ptr<Shared> shared,
                                                    std::vector<Bytes> paths, bool trash,
                                                    bool large,
                                                    std::shared_ptr<Cancellation> cancel);

// Emptying a folder, first refused by its path alone as the window greys
// the command. `trash` is the caller's wish: it holds only while a deletion
// of the folder would go to the trash, so that a folder in the trash never
// makes a lot inside it.
asio::awaitable<Result<OperationReport>> empty_folder(std::shared_ptr<Shared> shared, Bytes folder,
                                                      std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<OperationReport>> empty_folder_as(std::shared_ptr<Shared> shared,
                                                         Bytes folder, bool into_trash,
                                                         std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<OperationReport>> run_empty(std::shared_ptr<Shared> shared, Bytes folder,
                                                   bool trash, bool large,
                                                   std::shared_ptr<Cancellation> cancel);

// Putting back, with the questions of the window `window` for names
// already there; restore_lot undoes the gesture that made the lot, asking.
asio::awaitable<Result<OperationReport>> restore(std::shared_ptr<Shared> shared,
                                                 std::uint64_t window, std::vector<TrashRef> items,
                                                 Conflicts conflicts,
                                                 std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<OperationReport>> restore_into(std::shared_ptr<Shared> shared,
                                                      std::uint64_t window,
                                                      std::vector<TrashRef> items, Bytes folder,
                                                      Conflicts conflicts,
                                                      std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<OperationReport>> restore_lot(std::shared_ptr<Shared> shared,
                                                     std::uint64_t window, std::string lot,
                                                     std::shared_ptr<Cancellation> cancel);

// Deleting for good from the trash.
asio::awaitable<Result<OperationReport>> forget(std::shared_ptr<Shared> shared,
                                                std::vector<TrashRef> items,
                                                std::shared_ptr<Cancellation> cancel);
asio::awaitable<Result<OperationReport>> empty_trash(std::shared_ptr<Shared> shared,
                                                     std::shared_ptr<Cancellation> cancel);

// reload_trash, for a window that asks.
asio::awaitable<Result<TrashContents>> load_trash(std::shared_ptr<Shared> shared);

}  // namespace tessaly::session
