// Moving items into a folder of the same server: renames, mv where the
// server refuses a rename across file systems, merges of folders.
#include <utility>

#include "domains/domain.h"
#include "operations/placing/placing.h"
#include "paths/paths.h"
#include "trash/lot.h"
#include "trash/put_aside.h"
#include "uuid/uuid.h"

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

// An mv that failed between file systems wrote beside both ends for a while.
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
    Problem problem = co_await where_full(context, to, problems->front().problem);
    fail_item(report, from, std::move(problem));
  }
  report.changes.relist.push_back(to);
  auto left = co_await existing(context.sftp(), from);
  if (!left) co_return fail(left.error());
  // Still there: something failed to move, or its marker folder stayed.
  (*left ? report.changes.relist : report.changes.removed).push_back(from);
  co_return Result<void>{};
}

}  // namespace

commands::ShellCommand move_command(BytesView from, BytesView to, std::string_view tag) {
  const Bytes source = paths::trim(from);
  const Bytes target = paths::trim(to);
  const std::string ending = std::string(CROSSING_FOLDER) + std::string(tag);
  // The item crosses into a folder of its own beside its place, and comes
  // back (should its place be taken meanwhile) into one beside where it was.
  const Bytes there = paths::join(paths::parent(target), ending + "t");
  const Bytes back = paths::join(paths::parent(source), ending + "b");
  commands::ShellCommand command(std::vector<std::string>{});
  command.push("f=").push_arg(source).push("t=").push_arg(target);
  command.push("p=").push_arg(there).push("i=").push_arg(
      paths::join(there, paths::last_name(target)));
  command.push("q=").push_arg(back).push("j=").push_arg(
      paths::join(back, paths::last_name(source)));
  command.push(
      "; r=0; "
      // GNU and BusyBox mv list -T in their help; with it nothing moves
      // into a folder that appeared at the place, and -n keeps anything
      // else that did.
      "if mv --help 2>&1 | grep -q -e '[[:space:]]-T'; then T=-T; else T=; fi; "
      "tsy_is() { [ -e \"$1\" ] || [ -h \"$1\" ]; }; "
      "tsy_put() { if [ -n \"$T\" ]; then mv -n -T -- \"$1\" \"$2\"; "
      "elif tsy_is \"$2\"; then :; else mv -n -- \"$1\" \"$2\"; fi; }; "
      // $1 into $3, inside the fresh folder $2. A copy that failed goes with
      // that folder; but once mv has begun to remove what it copied (fewer
      // names stand at $1), the copy is whole and stays.
      "tsy_cross() { c=$(find \"$1\" 2>/dev/null | wc -l); mkdir -m 700 -- \"$2\" || return; "
      "mv -- \"$1\" \"$3\" && return 0; s=$?; "
      "[ $(find \"$1\" 2>/dev/null | wc -l) -lt $c ] && { r=$s; return 0; }; "
      "rm -rf -- \"$2\"; return $s; }; "
      "tsy_is \"$t\" && exit 0; "
      "tsy_cross \"$f\" \"$p\" \"$i\" || exit; "
      "tsy_put \"$i\" \"$t\"; "
      "if tsy_is \"$i\"; then "
      "if tsy_cross \"$i\" \"$q\" \"$j\"; then rmdir -- \"$p\" 2>/dev/null; p=$q; i=$j; "
      "tsy_put \"$i\" \"$f\"; fi; "
      "if tsy_is \"$i\"; then printf 'mv: kept whole in %s: its place was taken\\n' \"$i\" >&2; "
      "exit 3; fi; fi; "
      "rmdir -- \"$p\" 2>/dev/null; exit $r");
  return command;
}

commands::ShellCommand move_command(BytesView from, BytesView to) {
  return move_command(from, to, uuid::random_name() + uuid::random_name());
}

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
