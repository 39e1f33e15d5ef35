/*
 * Runs a copy's preview over the live connections of two sessions and sorts a failure by the side
 * it arose on. A session without a connection ends the preview before the transfer layer is
 * called; `here` is looked at first, so its problem is the one reported when both are down.
 */
#include "session/copy_preview.h"

#include "session/shared.h"

namespace tessaly::session {

namespace {

Problem noted(const Shared& shared, Problem problem) {
  if (!problem.is<Problem::Cancelled>() && shared.journal())
    shared.journal()->note_problem(problem);
  return problem;
}

}  // namespace

asio::awaitable<Result<transfer::CopyPreview>> preview_copy_from(std::shared_ptr<Shared> here,
                                                                 std::shared_ptr<Shared> source,
                                                                 Bytes path, Bytes folder,
                                                                 signals::Node node) {
  auto live = here->connection();
  if (!live) co_return fail(noted(*here, live.error()));
  auto other = source->connection();
  if (!other) co_return fail(noted(*source, other.error()));
  auto previewed = co_await transfer::preview_copy(*(*live)->work, *(*other)->work,
                                                   std::move(path), std::move(folder),
                                                   std::move(node));
  if (previewed) co_return std::move(*previewed);
  const transfer::PreviewFailure& failure = previewed.error();
  // Journal, session told of a cut and generation all follow this one choice. The generation is
  // that of the connection the preview ran on, taken before the wait.
  const bool ours = failure.side == transfer::PreviewSide::Here;
  Shared& side = ours ? *here : *source;
  if (failure.problem.connection_gone())
    side.connection_lost((ours ? *live : *other)->generation, failure.problem);
  co_return fail(noted(side, failure.problem));
}

}  // namespace tessaly::session
