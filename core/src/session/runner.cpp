/*
 * Builds the work context that operation bodies run with, and does what must follow a change.
 * work_context takes the live connection and wires the hooks that lead a body back to the session;
 * settled applies a report's changes, then reads the trash again if needed.
 */
#include "session/runner.h"

#include "session/changes.h"
#include "session/domains.h"
#include "session/shared.h"
#include "ssh/asker.h"

namespace tessaly::session {

Result<work::Context> work_context(const std::shared_ptr<Shared>& shared) {
  auto live = shared->connection();
  if (!live) {
    if (shared->journal()) shared->journal()->note_problem(live.error());
    return fail(live.error());
  }
  work::SessionHooks hooks;
  // These hooks own the session, so a context that is kept keeps the session alive as well.
  hooks.connection_lost = [shared](std::uint64_t generation, const Problem& problem) {
    shared->connection_lost(generation, problem);
  };
  hooks.apply_changes = [shared](Changes changes) -> asio::awaitable<void> {
    co_await session::apply_changes(*shared, std::move(changes));
  };
  hooks.read_only = [shared] { return stored_read_only(*shared); };
  return work::Context(std::move(*live), shared->cache(), shared->store(), shared->journal(),
                       std::move(hooks));
}

asio::awaitable<void> refresh_trash(const std::shared_ptr<Shared>& shared) {
  if (auto refresher = shared->trash_refresher()) co_await refresher();
}

namespace {

// A free coroutine and not a coroutine lambda: its parameters live in its own frame, so the
// questions outlast the function object that started it.
asio::awaitable<std::optional<ConflictAnswer>> ask_window(
    std::shared_ptr<asker::ConflictQuestions> questions, ConflictQuestion question) {
  co_return co_await questions->conflict(std::move(question));
}

}  // namespace

operations::ConflictAsk conflict_ask(const Shared& shared, std::uint64_t window) {
  // Null both when the window has no questions object and when the one it has cannot ask about
  // conflicts.
  auto questions = std::dynamic_pointer_cast<asker::ConflictQuestions>(shared.questions_of(window));
  if (!questions) return {};
  return
      [questions](ConflictQuestion question) { return ask_window(questions, std::move(question)); };
}

asio::awaitable<Result<OperationReport>> settled(std::shared_ptr<Shared> shared,
                                                 Result<OperationReport> report, bool touched) {
  if (!report) co_return report;
  co_await apply_changes(*shared, report->changes);
  if (report->trashed || touched) co_await refresh_trash(shared);
  co_return report;
}

}  // namespace tessaly::session
