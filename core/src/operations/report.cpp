/*
 * Builds the problem entries of a report, looks paths up through the SFTP client's batched calls,
 * and settles what to do about a name already taken. A conflict follows the gesture's rule unless
 * that is Ask; then the question goes out and its answer decides. An answer for all rewrites the
 * rule, so the same GestureConflicts has to be passed for every conflict of a gesture.
 */
#include "operations/report.h"

#include <algorithm>
#include <utility>

namespace tessaly {

ItemProblem ItemProblem::of(Bytes path, Problem problem) {
  // Made before the path is moved into the result, as it reads the path.
  std::string display = names::text(path);
  return ItemProblem{std::move(path), std::move(display), std::move(problem)};
}

namespace operations {

namespace {

ConflictOutcome outcome_of(ConflictChoice choice) {
  switch (choice) {
    case ConflictChoice::Replace:
      return ConflictOutcome::Replace;
    case ConflictChoice::Skip:
      return ConflictOutcome::Skip;
    case ConflictChoice::KeepBoth:
      return ConflictOutcome::KeepBoth;
  }
  // Reached only by a value outside the three choices; stopping is the outcome that changes no
  // item.
  return ConflictOutcome::Stop;
}

Conflicts rule_of(ConflictChoice choice) {
  switch (choice) {
    case ConflictChoice::Replace:
      return Conflicts::Replace;
    case ConflictChoice::Skip:
      return Conflicts::Skip;
    case ConflictChoice::KeepBoth:
      return Conflicts::KeepBoth;
  }
  // A value that is no choice leaves the gesture asking.
  return Conflicts::Ask;
}

}  // namespace

asio::awaitable<Result<std::vector<Result<sftp::Attrs>>>> join_bounded(sftp::SftpClient& client,
                                                                       std::vector<Bytes> paths) {
  // The client's batched LSTAT keeps the bound of 64 and its groups.
  co_return co_await client.lstat_all(std::move(paths));
}

asio::awaitable<Result<std::vector<Result<sftp::Entry>>>> entries_of(sftp::SftpClient& client,
                                                                     std::vector<Bytes> paths) {
  co_return co_await client.entries_of(std::move(paths));
}

asio::awaitable<Result<names::NameSet>> folder_names(sftp::SftpClient& client, Bytes folder) {
  if (folder.empty()) folder = ".";
  sftp::NamePage no_pages;
  auto listed = co_await client.read_dir(std::move(folder), std::move(no_pages));
  if (!listed) co_return fail(listed.error());
  names::NameSet taken;
  taken.reserve(listed->size());
  // Names with equal keys share one place, so the set can be smaller than the listing.
  for (const auto& entry : *listed) taken.insert(names::name_key(entry.name));
  co_return taken;
}

void follow_holder(OperationReport& report, Bytes item, BytesView holder) {
  // The holder must be entered before its items: one that failed, or is not yet in done, sends the
  // item to skipped.
  const bool went = std::find(report.done.begin(), report.done.end(), holder) != report.done.end();
  (went ? report.done : report.skipped).push_back(std::move(item));
}

std::optional<ConflictChoice> choice_of(ConflictOutcome outcome) {
  switch (outcome) {
    case ConflictOutcome::Replace:
      return ConflictChoice::Replace;
    case ConflictOutcome::Skip:
      return ConflictChoice::Skip;
    case ConflictOutcome::KeepBoth:
      return ConflictChoice::KeepBoth;
    case ConflictOutcome::Stop:
    // Both give none, so a caller that must tell a stop from a missing asker has to look at the
    // outcome itself.
    case ConflictOutcome::NoAsker:
      break;
  }
  return std::nullopt;
}

asio::awaitable<ConflictOutcome> settle_conflict(ConflictQuestion question,
                                                 GestureConflicts& conflicts) {
  // After Skip for all at the second of five names, the last three return from here.
  switch (conflicts.rule) {
    case Conflicts::Replace:
      co_return ConflictOutcome::Replace;
    case Conflicts::Skip:
      co_return ConflictOutcome::Skip;
    case Conflicts::KeepBoth:
      co_return ConflictOutcome::KeepBoth;
    case Conflicts::Ask:
      break;
  }
  // Tested after the rule, so a fixed rule needs no asker; calling an empty std::function would
  // throw.
  if (!conflicts.ask) co_return ConflictOutcome::NoAsker;
  std::optional<ConflictAnswer> answer = co_await conflicts.ask(std::move(question));
  if (!answer) co_return ConflictOutcome::Stop;
  // "For all" settles every later name of the gesture without a question.
  if (answer->for_all) conflicts.rule = rule_of(answer->choice);
  co_return outcome_of(answer->choice);
}

}  // namespace operations
}  // namespace tessaly
