// The shared operation runner: every server operation of a window runs its
// body inside it. It takes the session's live connection once, hands the
// body a work context over it, and ends every failure the same way: a
// connection gone is told to the state loop (against the connection the
// body used), and the problem is written to the journal.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <utility>

#include "operations/report.h"
#include "problem/problem.h"
#include "work/work.h"

namespace tessaly::session {

class Shared;

// The context over the session's live connection; without one, Lost "the
// session is reconnecting", written to the journal (with no home).
Result<work::Context> work_context(const std::shared_ptr<Shared>& shared);

// Reads the server's trash again, keeps it and tells every window; nothing
// until the trash is set up in the session.
asio::awaitable<void> refresh_trash(const std::shared_ptr<Shared>& shared);

// The window's way to ask about a name already there; empty when it has
// none.
operations::ConflictAsk conflict_ask(const Shared& shared, std::uint64_t window);

// After a gesture that may have put something in the trash: when it
// succeeded, what the session keeps by path follows, then the trash is read
// again when the gesture made a lot or touched the trash. The report is
// handed back as it is.
asio::awaitable<Result<OperationReport>> settled(std::shared_ptr<Shared> shared,
                                                 Result<OperationReport> report, bool touched);

// Runs `body(context)`, an awaitable of Result<T>, and settles its failure.
template <class T, class Body>
asio::awaitable<Result<T>> run_operation(std::shared_ptr<Shared> shared, Body body) {
  auto context = work_context(shared);
  if (!context) co_return fail(context.error());
  Result<T> result = co_await body(*context);
  co_return context->settle(std::move(result));
}

// The runner's trash form: after a body that succeeded, the paths its result
// names as changed are brought up to date, then the server's trash is read
// again and every window told. A failed body skips both. The result is the
// body's whatever the two steps give.
template <class T, class Body, class ChangesOf>
asio::awaitable<Result<T>> run_trash_operation(std::shared_ptr<Shared> shared, Body body,
                                               ChangesOf changes_of) {
  auto context = work_context(shared);
  if (!context) co_return fail(context.error());
  Result<T> result = co_await body(*context);
  if (!result) co_return context->settle(std::move(result));
  co_await context->apply_changes(changes_of(*result));
  co_await refresh_trash(shared);
  co_return result;
}

}  // namespace tessaly::session
