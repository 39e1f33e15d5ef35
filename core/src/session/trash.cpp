/*
 * Turns each trash gesture of a session into an operation: the choices that depend on the session
 * are settled first, then packed by value into a body that the runner calls with a work context.
 * Deletions and emptyings finish in `settled`, which is told whether the paths lay in the trash;
 * put-backs and forgetting go through run_trash_operation with the changes of their report. A new
 * session calls start_trash, which sets the refresher and spawns a purge, both holding the session
 * weakly. A reading of the trash is stored in the shared record before the observers hear of it.
 */
#include "session/trash.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "operations/deletion.h"
#include "session/changes.h"
#include "session/counting.h"
#include "session/domains.h"
#include "session/observers.h"
#include "session/runner.h"
#include "session/shared.h"
#include "ssh/asker.h"
#include "trash/forget.h"
#include "trash/in_trash.h"
#include "trash/listing.h"
#include "trash/lot_name.h"
#include "trash/put_back.h"

namespace tessaly::session {

namespace {

// Hands run_trash_operation a copy of the changes, so the report itself still reaches the caller
// whole.
Changes changes_of(const OperationReport& report) { return report.changes; }

// The weak pointer is a parameter by value, so it lives in the coroutine's own frame and is locked
// only when the refresh really runs. A session gone by then makes this a refresh that does
// nothing.
asio::awaitable<void> refresh_weak(std::weak_ptr<Shared> weak) {
  if (auto shared = weak.lock()) (void)co_await reload_trash(std::move(shared));
}

// The common path of restore and restore_into: without a folder trash::put_back gets an empty
// optional, with one it gets the folder the user chose.
asio::awaitable<Result<OperationReport>> run_put_back(
    std::shared_ptr<Shared> shared, std::uint64_t window, std::vector<TrashRef> items,
    std::optional<Bytes> folder, Conflicts conflicts, std::shared_ptr<Cancellation> cancel) {
  // Built here because it needs the session, which is moved into the runner below.
  operations::GestureConflicts rule{conflicts, conflict_ask(*shared, window)};
  // The body owns copies of the rule, the items and the folder, so it depends on nothing in this
  // frame while the runner holds it.
  auto body = [rule, items, folder,
               node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return trash::put_back(context, rule, items, folder, node);
  };
  co_return co_await run_trash_operation<OperationReport>(std::move(shared), std::move(body),
                                                          changes_of);
}

}  // namespace

// The refresher is set before the purge is spawned, since the purge ends by asking for a refresh.
// Neither closure holds a strong reference, so neither keeps the session alive.
void start_trash(const std::shared_ptr<Shared>& shared, api::Runtime& runtime) {
  std::weak_ptr<Shared> weak = shared;
  shared->set_trash_refresher([weak]() { return refresh_weak(weak); });
  // purge_trash takes both arguments by value: its frame owns them, and the closure may go while
  // the purge is still waiting.
  auto purge = [weak]() {
    PurgeTimings timings;
    return purge_trash(weak, std::move(timings));
  };
  // Nothing awaits the purge, so an exception that leaves it is ignored here and stops only this
  // task.
  runtime.spawn(std::move(purge), [](std::exception_ptr) {});
}

// With the default timings the first look comes after 2 seconds and the thirtieth after about 60;
// then the task ends without having purged. A strong reference is held only during a look, never
// during the wait.
asio::awaitable<void> purge_trash(std::weak_ptr<Shared> session, PurgeTimings timings) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int look = 0; look < timings.looks; ++look) {
    // The wait comes before the look, so even a session that is ready at once is purged one wait
    // later. The error arrives as a value instead of an exception, and the look follows either
    // way.
    timer.expires_after(timings.wait);
    (void)co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    // Locked anew at each look and released at the end of the turn, so that a session can go away
    // between two looks.
    auto shared = session.lock();
    if (!shared || shared->closing()) co_return;
    // One copy of the state serves both tests below; asking twice could give two different
    // answers.
    const SessionState state = shared->state();
    if (state.is<SessionState::Closed>()) co_return;
    // Ready without a connection counts as not ready yet: it uses up one look and the loop waits
    // again.
    if (!state.is<SessionState::Ready>() || !shared->connection()) continue;
    // A read-only connection changes nothing on the server, old lots
    // included: its trash is only read.
    if (!stored_read_only(*shared)) {
      // The time is read once, before the operation starts, so all lots are judged against the
      // same instant. A clock given in the timings replaces the system's, which lets a caller
      // choose the age of the lots.
      const std::int64_t now = timings.now ? timings.now() : trash::now_seconds();
      auto body = [now](const work::Context& context) { return trash::purge_lots(context, now); };
      // Its problems go to the journal only; the windows hear of the trash
      // either way, for the first time since the session opened.
      (void)co_await run_operation<void>(shared, std::move(body));
    }
    // Reached after a purge that worked, one that failed and one skipped for a read-only
    // connection. The task then ends: the first look that finds the session ready is also the
    // last.
    co_await refresh_trash(shared);
    co_return;
  }
}

// The session is passed to the runner as a copy, because it is needed again to keep and tell the
// result.
asio::awaitable<Result<TrashContents>> reload_trash(std::shared_ptr<Shared> shared) {
  auto body = [](const work::Context& context) {
    return trash::list_lots(context.sftp(), context.home());
  };
  auto contents = co_await run_operation<TrashContents>(shared, std::move(body));
  // Kept first, told second: a window that answers the message by asking for the kept trash must
  // find the new contents there, not the previous ones.
  if (contents) {
    shared->keep_trash(*contents);
    shared->observers().send({ObserverMessage::Call{observer_call::trash_changed(*contents)}});
  }
  co_return contents;
}

std::optional<TrashContents> kept_trash(const Shared& shared) { return shared.trash(); }

// Judged from the path and the home folder alone. True does not mean that the folder exists or can
// be written.
bool restores_into(const Shared& shared, BytesView folder) {
  return !trash::in_trash(folder, shared.home());
}

// The common path of the deletions. Here `trash` is already the decision, not a wish: the setting
// is not asked again, so callers settle it first.
asio::awaitable<Result<OperationReport>> run_delete(std::shared_ptr<Shared> shared,
                                                    std::vector<Bytes> paths, bool trash,
                                                    bool large,
                                                    std::shared_ptr<Cancellation> cancel) {
  deletion::Gesture gesture;
  gesture.trash = trash;
  gesture.large = large;
  // The size is planned only for an ordinary deletion into the trash. A deletion for good, or one
  // marked large, leaves known_bytes at its default.
  if (trash && !large) gesture.known_bytes = plan_delete(*shared, paths).bytes;
  gesture.points = sync_points(*shared);
  // Worked out before the operation, from the paths as they were asked for. It is true for items
  // deleted from inside the trash, which change its contents although nothing new is put there.
  const bool touched = trash::any_in_trash(paths, shared->home());
  auto body = [paths, gesture,
               node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return deletion::delete_items(context, paths, gesture, node);
  };
  // A copy of the session goes in here, since `settled` takes the last one afterwards.
  auto report = co_await run_operation<OperationReport>(shared, std::move(body));
  co_return co_await settled(std::move(shared), std::move(report), touched);
}

namespace {

// Into the trash unless the setting is off or a path is in it already.
asio::awaitable<Result<OperationReport>> delete_to_trash(std::shared_ptr<Shared> shared,
                                                         std::vector<Bytes> paths, bool large,
                                                         std::shared_ptr<Cancellation> cancel) {
  // This must be a statement of its own: the call below moves both the session and the paths, and
  // the order in which arguments are evaluated is not fixed.
  const bool trash = deletes_to_trash(*shared, paths);
  co_return co_await run_delete(std::move(shared), std::move(paths), trash, large,
                                std::move(cancel));
}

}  // namespace

// Not a coroutine itself: it hands back the awaitable of delete_to_trash, whose frame owns the
// moved arguments.
asio::awaitable<Result<OperationReport>> delete_items(std::shared_ptr<Shared> shared,
                                                      std::vector<Bytes> paths,
                                                      std::shared_ptr<Cancellation> cancel) {
  return delete_to_trash(std::move(shared), std::move(paths), false, std::move(cancel));
}

asio::awaitable<Result<OperationReport>> delete_items_large(std::shared_ptr<Shared> shared,
                                                            std::vector<Bytes> paths,
                                                            std::shared_ptr<Cancellation> cancel) {
  return delete_to_trash(std::move(shared), std::move(paths), true, std::move(cancel));
}

// Passes false for the trash whatever the setting says, so no size is planned and no lot is asked
// for.
asio::awaitable<Result<OperationReport>> delete_now(std::shared_ptr<Shared> shared,
                                                    std::vector<Bytes> paths,
                                                    std::shared_ptr<Cancellation> cancel) {
  co_return co_await run_delete(std::move(shared), std::move(paths), false, false,
                                std::move(cancel));
}

// The folder's path may refuse the gesture before anything is sent. After that it runs like
// run_delete, with the folder in place of the list of paths.
asio::awaitable<Result<OperationReport>> run_empty(std::shared_ptr<Shared> shared, Bytes folder,
                                                   bool trash, bool large,
                                                   std::shared_ptr<Cancellation> cancel) {
  if (auto refused = empty_refused(*shared, folder)) co_return fail(std::move(*refused));
  deletion::Gesture gesture;
  // Both must hold. For example, a wish of true for a folder that lies in the trash becomes false
  // here, and its contents are deleted for good. With a wish of false the setting is not even
  // looked at.
  gesture.trash = trash && deletes_to_trash(*shared, {folder});
  gesture.large = large;
  if (gesture.trash && !large) gesture.known_bytes = plan_empty(*shared, folder).bytes;
  // Tells `settled` that the trash changed when the emptied folder is itself inside it.
  const bool touched = trash::in_trash(folder, shared->home());
  auto body = [folder, gesture,
               node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return deletion::empty_folder(context, folder, gesture, node);
  };
  auto report = co_await run_operation<OperationReport>(shared, std::move(body));
  co_return co_await settled(std::move(shared), std::move(report), touched);
}

// Wishes for the trash and is not marked large, so run_empty plans the size whenever the wish
// holds.
asio::awaitable<Result<OperationReport>> empty_folder(std::shared_ptr<Shared> shared, Bytes folder,
                                                      std::shared_ptr<Cancellation> cancel) {
  co_return co_await run_empty(std::move(shared), std::move(folder), true, false,
                               std::move(cancel));
}

// Marked large in both cases, so no size is planned; only the destination is the caller's choice.
asio::awaitable<Result<OperationReport>> empty_folder_as(std::shared_ptr<Shared> shared,
                                                         Bytes folder, bool into_trash,
                                                         std::shared_ptr<Cancellation> cancel) {
  co_return co_await run_empty(std::move(shared), std::move(folder), into_trash, true,
                               std::move(cancel));
}

asio::awaitable<Result<OperationReport>> restore(std::shared_ptr<Shared> shared,
                                                 std::uint64_t window, std::vector<TrashRef> items,
                                                 Conflicts conflicts,
                                                 std::shared_ptr<Cancellation> cancel) {
  co_return co_await run_put_back(std::move(shared), window, std::move(items), std::nullopt,
                                  conflicts, std::move(cancel));
}

asio::awaitable<Result<OperationReport>> restore_into(std::shared_ptr<Shared> shared,
                                                      std::uint64_t window,
                                                      std::vector<TrashRef> items, Bytes folder,
                                                      Conflicts conflicts,
                                                      std::shared_ptr<Cancellation> cancel) {
  // An engaged optional is what tells run_put_back to use this folder rather than none.
  std::optional<Bytes> into = std::move(folder);
  co_return co_await run_put_back(std::move(shared), window, std::move(items), std::move(into),
                                  conflicts, std::move(cancel));
}

// A text that is not a lot's name gives an empty report, which is a success and not a problem.
asio::awaitable<Result<OperationReport>> restore_lot(std::shared_ptr<Shared> shared,
                                                     std::uint64_t window, std::string lot,
                                                     std::shared_ptr<Cancellation> cancel) {
  // Not a lot's name: nothing to send for it.
  if (!trash::lot_date(lot)) co_return OperationReport{};
  // There is no ready-made rule for conflicts here, only the asking one, made for this window. It
  // is built before the session is moved into the runner.
  auto body = [ask = conflict_ask(*shared, window), lot,
               node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return trash::put_back_lot(context, ask, lot, node);
  };
  co_return co_await run_trash_operation<OperationReport>(std::move(shared), std::move(body),
                                                          changes_of);
}

asio::awaitable<Result<OperationReport>> forget(std::shared_ptr<Shared> shared,
                                                std::vector<TrashRef> items,
                                                std::shared_ptr<Cancellation> cancel) {
  auto body = [items, node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return trash::forget(context, items, node);
  };
  co_return co_await run_trash_operation<OperationReport>(std::move(shared), std::move(body),
                                                          changes_of);
}

// Takes no list of items: the body passes only the context and the cancellation node, so what gets
// deleted is not bound to what a window last showed.
asio::awaitable<Result<OperationReport>> empty_trash(std::shared_ptr<Shared> shared,
                                                     std::shared_ptr<Cancellation> cancel) {
  auto body = [node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return trash::empty_trash(context, node);
  };
  co_return co_await run_trash_operation<OperationReport>(std::move(shared), std::move(body),
                                                          changes_of);
}

asio::awaitable<Result<TrashContents>> load_trash(std::shared_ptr<Shared> shared) {
  co_return co_await reload_trash(std::move(shared));
}

}  // namespace tessaly::session
