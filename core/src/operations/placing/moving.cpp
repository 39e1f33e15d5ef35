// Moving items into a folder of the same server: renames, mv where the
// server refuses a rename across file systems, merges of folders.
#include <utility>

#include "domains/domain.h"
#include "operations/placing/placing.h"
#include "paths/paths.h"
#include "trash/lot.h"
#include "trash/put_aside.h"

namespace tessaly::placing {

using operations::fail_item;

namespace {

void skip_from(OperationReport& report, const std::vector<Bytes>& paths, std::size_t first) {
  for (std::size_t i = first; i < paths.size(); ++i) report.skipped.push_back(paths[i]);
  report.stopped = true;
}

void moved(OperationReport& report, const Bytes& from, const Bytes& to) {
  report.done.push_back(from);
  report.changes.add_renaming(from, to);
}

// An mv that failed between file systems may have copied part of the item.
void relist_both(OperationReport& report, BytesView from, BytesView to) {
  report.changes.relist.push_back(paths::parent_folder(from).value_or(Bytes()));
  report.changes.relist.push_back(paths::parent_folder(to).value_or(Bytes()));
}

// The mv of a rename the server refused.
asio::awaitable<Result<bool>> move_by_shell(const work::Context& context, const Bytes& from,
                                            const Bytes& to, Problem refused,
                                            OperationReport& report) {
  auto mv = co_await move_by_mv(context.live()->ssh, context.sftp(), from, to, std::move(refused));
  if (!mv) co_return fail(mv.error());
  if (!mv->problem) {
    moved(report, from, to);
    co_return true;
  }
  const Bytes folder = paths::parent(to);
  Problem problem = co_await where_full(context, folder, std::move(*mv->problem));
  fail_item(report, from, std::move(problem));
  if (mv->partial) relist_both(report, from, to);
  co_return false;
}

// Two non-folders of one name: the one there replaced by the item, into the
// gesture's lot when it has one (and back again when the item does not come),
// else overwritten by the rename over it.
asio::awaitable<Result<void>> replace_by_move(const work::Context& context, trash::Lot* lot,
                                              const Bytes& from, const Bytes& to,
                                              const sftp::Entry& there, OperationReport& report) {
  auto& sftp = context.sftp();
  if (!lot) {
    auto over = co_await sftp.rename_over(from, to);
    if (over) {
      moved(report, from, to);
    } else {
      if (over.error().connection_gone()) co_return fail(over.error());
      fail_item(report, from, over.error());
    }
    co_return Result<void>{};
  }
  auto place = co_await trash::set_aside(sftp, *lot, to, there.size);
  if (!place) {
    if (place.error().connection_gone()) co_return fail(place.error());
    fail_item(report, from, Problem::NotTrashed{to, place.error().fmt()});
    co_return Result<void>{};
  }
  // With the name free, a move across file systems goes by mv as well.
  auto went = co_await move_one(context, from, to, report);
  if (!went) co_return fail(went.error());
  if (!*went) co_await trash::bring_back(sftp, *lot, std::move(*place), to);
  co_return Result<void>{};
}

// A folder onto a folder of the same name: merged, the source gone when it
// is emptied.
asio::awaitable<Result<void>> merge_by_move(const work::Context& context, trash::Lot* lot,
                                            const Bytes& from, const Bytes& to,
                                            const signals::Node& cancel, OperationReport& report) {
  auto problems = co_await merge_folder(context.sftp(), from, to, cancel, lot);
  if (!problems) co_return fail(problems.error());
  if (problems->empty()) {
    report.done.push_back(from);
  } else {
    fail_item(report, from, problems->front().problem);
  }
  report.changes.relist.push_back(to);
  auto left = co_await existing(context.sftp(), from);
  if (!left) co_return fail(left.error());
  // Still there: something failed to move, or its marker folder stayed.
  (*left ? report.changes.relist : report.changes.removed).push_back(from);
  co_return Result<void>{};
}

}  // namespace

commands::ShellCommand move_command(BytesView from, BytesView to) {
  const Bytes source = paths::trim(from);
  commands::ShellCommand command(std::vector<std::string>{});
  // GNU and BusyBox mv list -T in their help; with it nothing moves into a
  // folder that appeared at `to`, and -n keeps anything else that did.
  command.push("if mv --help 2>&1 | grep -q -e '[[:space:]]-T'; then mv -n -T -- ");
  command.push_arg(source).push_arg(to);
  command.push("; elif [ -e ").push_arg(to).push("] || [ -h ").push_arg(to);
  command.push("]; then :; else mv -n -- ").push_arg(source).push_arg(to).push("; fi");
  return command;
}

namespace {

// The words of an mv whose -n found something in the way, where mv says so.
bool kept_target(BytesView said) { return said.find("not replacing") != BytesView::npos; }

}  // namespace

asio::awaitable<Result<ShellMove>> move_by_mv(std::shared_ptr<ssh::SshConnection> shell,
                                              sftp::SftpClient& sftp, Bytes from, Bytes to,
                                              Problem refused) {
  commands::ShellCommand command = move_command(from, to);
  // An mv across file systems that stopped half way would leave part of
  // the item at each end: once started, it runs to its end.
  signals::Node nobody_cancels = signals::CancelNode::make();
  auto run =
      co_await commands::run(std::move(shell), std::move(command), std::move(nobody_cancels));
  if (!run) {
    Problem& problem = run.error();
    if (problem.connection_gone()) co_return fail(std::move(problem));
    // An account that runs no commands: the rename's own refusal stands.
    co_return ShellMove{problem.is<Problem::NoCommand>() ? std::move(refused) : std::move(problem)};
  }
  if (run->status != 0) {
    if (kept_target(run->err)) co_return ShellMove{Problem::Exists{std::move(to)}};
    // Across file systems mv copies: a full disk is the destination's.
    Problem problem = commands::problem_of("mv", from, run->status, run->err);
    if (problem.is<Problem::NoSpace>()) problem = Problem::NoSpace{std::move(to)};
    co_return ShellMove{std::move(problem), true};
  }
  // Having moved nothing, the command still ends well: whether the item
  // went says it.
  auto left = co_await sftp.lstat(from);
  if (!left && left.error().is<Problem::Missing>()) co_return ShellMove{};
  if (left) co_return ShellMove{Problem::Exists{std::move(to)}};
  if (left.error().connection_gone()) co_return fail(std::move(left.error()));
  co_return ShellMove{std::move(left.error()), true};
}

asio::awaitable<Result<void>> carry_by_mv(std::shared_ptr<ssh::SshConnection> shell,
                                          sftp::SftpClient& sftp, Bytes from, Bytes to,
                                          Problem refused) {
  auto mv = co_await move_by_mv(std::move(shell), sftp, std::move(from), std::move(to),
                                std::move(refused));
  if (!mv) co_return fail(std::move(mv.error()));
  if (mv->problem) co_return fail(std::move(*mv->problem));
  co_return Result<void>{};
}

asio::awaitable<Result<void>> carry(sftp::SftpClient& sftp,
                                    std::shared_ptr<ssh::SshConnection> shell, Bytes from,
                                    Bytes to) {
  auto renamed = co_await sftp.rename(from, to);
  if (renamed || !renamed.error().is<Problem::Refused>() || !shell) co_return renamed;
  co_return co_await carry_by_mv(std::move(shell), sftp, std::move(from), std::move(to),
                                 std::move(renamed.error()));
}

asio::awaitable<Result<bool>> move_one(const work::Context& context, Bytes from, Bytes to,
                                       OperationReport& report) {
  auto renamed = co_await context.sftp().rename(from, to);
  if (renamed) {
    moved(report, from, to);
    co_return true;
  }
  Problem problem = std::move(renamed.error());
  if (problem.connection_gone()) co_return fail(std::move(problem));
  // The server's generic failure, which a rename across file systems gives.
  if (problem.is<Problem::Refused>())
    co_return co_await move_by_shell(context, from, to, std::move(problem), report);
  fail_item(report, from, std::move(problem));
  co_return false;
}

asio::awaitable<Result<OperationReport>> move_on_server(const work::Context& context,
                                                        Gesture gesture, std::vector<Bytes> paths,
                                                        Bytes folder, signals::Node cancel) {
  auto& sftp = context.sftp();
  auto located = co_await locate(sftp, folder, paths);
  if (!located) co_return fail(located.error());
  const PlacingTarget& target = located->target;

  OperationReport report;
  std::optional<names::NameSet> taken;
  std::optional<trash::Lot> lot;
  if (gesture.trash) {
    lot = trash::new_lot(context.home(), TrashGesture::Move, folder);
    lot->shell = context.live()->ssh;
  }
  trash::Lot* replaced = lot ? &*lot : nullptr;
  const auto n = static_cast<std::uint32_t>(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Bytes& path = paths[i];
    if (cancel->is_cancelled()) {
      skip_from(report, paths, i);
      break;
    }
    // A marker folder, or what it holds, never moves.
    if (auto domain = domains::marked_folder(path)) {
      fail_item(report, path, Problem::DomainMark{std::move(*domain)});
      continue;
    }
    auto& item = located->items[i];
    if (!item) {
      fail_item(report, path, item.error());
      continue;
    }
    const PlacingRelation where = relation(*item, target);
    if (where == PlacingRelation::IntoItself) {
      fail_item(report, path, Problem::IntoItself{path});
      continue;
    }
    if (where == PlacingRelation::AlreadyThere) {
      report.skipped.push_back(path);
      continue;
    }
    const Bytes dest = paths::join(folder, item->entry.name);
    auto there = co_await existing(sftp, dest);
    if (!there) {
      if (there.error().connection_gone()) co_return fail(there.error());
      fail_item(report, path, there.error());
      continue;
    }
    if (!*there) {
      auto went = co_await move_one(context, path, dest, report);
      if (!went) co_return fail(went.error());
      continue;
    }
    ConflictQuestion question = conflict_question(ConflictAction::Move, target, **there, *item,
                                                  n - static_cast<std::uint32_t>(i) - 1);
    question.trash = gesture.trash;
    const operations::ConflictOutcome outcome =
        co_await operations::settle_conflict(std::move(question), gesture.conflicts);
    Result<void> step;
    switch (outcome) {
      case operations::ConflictOutcome::NoAsker:
        fail_item(report, path, Problem::Exists{dest});
        break;
      case operations::ConflictOutcome::Stop:
        skip_from(report, paths, i);
        break;
      case operations::ConflictOutcome::Skip:
        report.skipped.push_back(path);
        break;
      case operations::ConflictOutcome::KeepBoth: {
        auto name = co_await keep_both_name(sftp, folder, taken, item->entry);
        if (!name) co_return fail(name.error());
        Bytes numbered = paths::join(folder, *name);
        auto went = co_await move_one(context, path, std::move(numbered), report);
        if (!went) co_return fail(went.error());
        break;
      }
      case operations::ConflictOutcome::Replace:
        if (is_folder(item->entry) != is_folder(**there)) {
          fail_item(report, path, Problem::Exists{dest});
        } else if (is_folder(item->entry)) {
          step = co_await merge_by_move(context, replaced, path, dest, cancel, report);
        } else {
          step = co_await replace_by_move(context, replaced, path, dest, **there, report);
        }
        break;
    }
    if (!step) co_return fail(step.error());
    if (outcome == operations::ConflictOutcome::Stop) break;
  }
  if (lot) co_await trash::close_lot(context, *lot, report);
  co_return report;
}

}  // namespace tessaly::placing
