/*
 * Moves or copies items on the server into a folder, on behalf of one window. Both entry points go
 * through run_placing and differ only in the function they hand it. It settles how conflicts and
 * the trash are to be treated, notes whether a path lies in the trash, runs the work as an
 * operation of the session and passes the outcome to settled.
 */
#include "session/placing.h"

#include <utility>

#include "operations/placing/placing.h"
#include "session/counting.h"
#include "session/runner.h"
#include "session/shared.h"
#include "trash/in_trash.h"

namespace tessaly::session {

namespace {

using PlacingBody = asio::awaitable<Result<OperationReport>> (*)(const work::Context&,
                                                                 placing::Gesture,
                                                                 std::vector<Bytes>, Bytes,
                                                                 signals::Node);

asio::awaitable<Result<OperationReport>> run_placing(std::shared_ptr<Shared> shared,
                                                     PlacingBody place, std::uint64_t window,
                                                     std::vector<Bytes> paths, Bytes folder,
                                                     Conflicts conflicts,
                                                     std::shared_ptr<Cancellation> cancel) {
  placing::Gesture gesture;
  gesture.conflicts = operations::GestureConflicts{conflicts, conflict_ask(*shared, window)};
  gesture.trash = deletes_to_trash(*shared, {folder});
  // Sources and destination both count: moving /a/x and /a/y to /b tests three paths, so taking
  // something out of the trash is noticed as well as putting something in.
  std::vector<Bytes> touching = paths;
  touching.push_back(folder);
  const bool touched = trash::any_in_trash(touching, shared->home());
  // Captures by value, so the body depends on no local of this coroutine. It hands copies on, so a
  // further call would start from the same paths and gesture, with the same cancellation node.
  auto body = [place, gesture, paths, folder,
               node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return place(context, gesture, paths, folder, node);
  };
  auto report = co_await run_operation<OperationReport>(shared, std::move(body));
  // A failed report goes through settled too, together with the answer about the trash found
  // before the work began.
  co_return co_await settled(std::move(shared), std::move(report), touched);
}

}  // namespace

asio::awaitable<Result<OperationReport>> move_items(std::shared_ptr<Shared> shared,
                                                    std::uint64_t window, std::vector<Bytes> paths,
                                                    Bytes folder, Conflicts conflicts,
                                                    std::shared_ptr<Cancellation> cancel) {
  co_return co_await run_placing(std::move(shared), placing::move_on_server, window,
                                 std::move(paths), std::move(folder), conflicts, std::move(cancel));
}

asio::awaitable<Result<OperationReport>> copy_items(std::shared_ptr<Shared> shared,
                                                    std::uint64_t window, std::vector<Bytes> paths,
                                                    Bytes folder, Conflicts conflicts,
                                                    std::shared_ptr<Cancellation> cancel) {
  co_return co_await run_placing(std::move(shared), placing::copy_on_server, window,
                                 std::move(paths), std::move(folder), conflicts, std::move(cancel));
}

}  // namespace tessaly::session
