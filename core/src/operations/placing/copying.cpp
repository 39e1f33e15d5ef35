// Copying items into a folder of the same server: every question first,
// then the copies made by one batched run of commands, each under a partial
// name beside its destination, then each put in place over SFTP.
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

// What a copy is made under until it is put in place.
constexpr std::string_view PARTIAL_ENDING = ".tsy-partial";
// The folder that the copy command makes beside its target for the copy
// under way: the target's name, this, the gesture's tag and mktemp's six.
constexpr std::string_view COPY_FOLDER_ENDING = ".tsy-copy-";

// One copy decided by the plan.
struct CopyPlan {
  bool replaces = false;  // what is at the destination gives way to the copy
  Bytes destination;
  Bytes item;                       // as the window passed it
  sftp::Entry entry;                // the item's own: a folder is merged, anything else replaced
  Bytes partial;                    // the destination followed by PARTIAL_ENDING
  std::uint64_t replaced_size = 0;  // of the file a replacing copy takes the place of
};

CopyPlan planned(const LocatedItem& item, Bytes destination, bool replaces,
                 std::uint64_t replaced_size) {
  CopyPlan plan;
  plan.replaces = replaces;
  plan.partial = destination + Bytes(PARTIAL_ENDING);
  plan.destination = std::move(destination);
  plan.item = item.path;
  plan.entry = item.entry;
  plan.replaced_size = replaced_size;
  return plan;
}

// One gesture's copying, owned by its task.
class Copying {
 public:
  Copying(const work::Context& context, Gesture gesture, Bytes folder)
      : context_(context),
        sftp_(context.sftp()),
        gesture_(std::move(gesture)),
        folder_(std::move(folder)),
        tag_(uuid::random_name()) {
    if (gesture_.trash) {
      lot_ = trash::new_lot(context.home(), TrashGesture::Copy, folder_);
      lot_->shell = context.live()->ssh;
    }
  }

  OperationReport report;

  // Looks at every item and asks every question; nothing changes on the
  // server. False when the user stopped the gesture.
  asio::awaitable<Result<bool>> plan(const std::vector<Bytes>& paths, const PlacingTarget& target,
                                     std::vector<Result<LocatedItem>>& located) {
    const auto n = static_cast<std::uint32_t>(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Bytes& path = paths[i];
      // A copy of a marker folder, or of what it holds, would pass for
      // one somewhere else.
      if (auto domain = domains::marked_folder(path)) {
        fail_item(report, path, Problem::DomainMark{std::move(*domain)});
        continue;
      }
      auto& item = located[i];
      if (!item) {
        fail_item(report, path, item.error());
        continue;
      }
      const Bytes dest = paths::join(folder_, item->entry.name);
      const PlacingRelation where = relation(*item, target);
      if (where == PlacingRelation::IntoItself) {
        fail_item(report, path, Problem::IntoItself{path});
        continue;
      }
      if (where == PlacingRelation::AlreadyThere) {
        auto made = co_await numbered(*item);
        if (!made) co_return fail(made.error());
        continue;
      }
      auto there = co_await existing(sftp_, dest);
      if (!there) {
        if (there.error().connection_gone()) co_return fail(there.error());
        fail_item(report, path, there.error());
        continue;
      }
      if (!*there) {
        plans_.push_back(planned(*item, dest, false, 0));
        continue;
      }
      ConflictQuestion question = conflict_question(ConflictAction::Copy, target, **there, *item,
                                                    n - static_cast<std::uint32_t>(i) - 1);
      question.trash = gesture_.trash;
      switch (co_await operations::settle_conflict(std::move(question), gesture_.conflicts)) {
        case operations::ConflictOutcome::NoAsker:
          fail_item(report, path, Problem::Exists{dest});
          break;
        case operations::ConflictOutcome::Stop:
          report.stopped = true;
          for (const auto& plan : plans_) report.skipped.push_back(plan.item);
          for (std::size_t j = i; j < paths.size(); ++j) report.skipped.push_back(paths[j]);
          co_return false;
        case operations::ConflictOutcome::Skip:
          report.skipped.push_back(path);
          break;
        case operations::ConflictOutcome::KeepBoth: {
          auto made = co_await numbered(*item);
          if (!made) co_return fail(made.error());
          break;
        }
        case operations::ConflictOutcome::Replace:
          if (is_folder(item->entry) != is_folder(**there)) {
            fail_item(report, path, Problem::Exists{dest});
          } else {
            plans_.push_back(planned(*item, dest, true, (*there)->size));
          }
          break;
      }
    }
    co_return true;
  }

  // The copy commands, then each result put in place in the plan's order.
  asio::awaitable<Result<void>> copy_and_place(const signals::Node& cancel) {
    if (plans_.empty()) co_return Result<void>{};
    std::vector<Bytes> commands;
    commands.reserve(plans_.size());
    for (const auto& plan : plans_) commands.push_back(copy_command(plan.item, plan.partial, tag_));
    // cp and rm are everywhere; find strips the markers, and mktemp makes
    // the folder each copy is made in.
    std::vector<std::string> tools = {"find", "mktemp"};
    auto run = co_await operations::run_command(context_.live()->ssh, cancel, std::move(tools),
                                                std::move(commands));
    for (std::size_t i = 0; i < run.results.size(); ++i) {
      auto placed = co_await place(plans_[i], run.results[i], cancel);
      if (!placed) co_return fail(placed.error());
    }
    if (!run.stopped) co_return Result<void>{};

    const Problem& stopped = *run.stopped;
    if (stopped.connection_gone()) co_return fail(stopped);
    const bool cancelled = stopped.is<Problem::Cancelled>();
    if (run.results.empty() && !cancelled) co_return fail(stopped);
    // A copy under way when the run stopped may still be writing; one
    // that never started has nothing to clear, and costs nothing to try.
    std::vector<Bytes> unfinished;
    for (std::size_t i = run.results.size(); i < plans_.size(); ++i) {
      const CopyPlan& plan = plans_[i];
      unfinished.push_back(plan.partial);
      if (cancelled && i > run.results.size()) {
        report.skipped.push_back(plan.item);
      } else {
        fail_item(report, plan.item, stopped);
      }
    }
    if (cancelled) report.stopped = true;
    co_await clear_partials(std::move(unfinished));
    co_return Result<void>{};
  }

  // What the gesture put into the trash, in the report.
  asio::awaitable<void> close() {
    if (lot_) co_await trash::close_lot(context_, *lot_, report);
  }

 private:
  // A new copy under a numbered name in the destination folder.
  asio::awaitable<Result<void>> numbered(const LocatedItem& item) {
    auto name = co_await keep_both_name(sftp_, folder_, taken_, item.entry);
    if (!name) co_return fail(name.error());
    plans_.push_back(planned(item, paths::join(folder_, *name), false, 0));
    co_return Result<void>{};
  }

  // One finished copy put in place, and its partial name cleared whatever
  // became of it. Only what ends the gesture fails.
  asio::awaitable<Result<void>> place(const CopyPlan& plan, const operations::CommandResult& result,
                                      const signals::Node& cancel) {
    if (result.status != 0) {
      std::optional<std::uint32_t> status;
      if (result.status != operations::NO_STATUS) status = result.status;
      // What was being written is the copy: a full disk names it.
      Problem problem = commands::problem_of("cp", plan.item, status, result.output);
      if (problem.is<Problem::NoSpace>()) {
        Problem copy_full = Problem::NoSpace{plan.destination};
        problem = co_await where_full(context_, folder_, std::move(copy_full));
      }
      fail_item(report, plan.item, std::move(problem));
    } else if (plan.replaces && is_folder(plan.entry)) {
      auto problems =
          co_await merge_folder(sftp_, plan.partial, plan.destination, cancel, replaced());
      if (!problems) {
        if (!problems.error().connection_gone()) co_await clear_partial(plan.partial);
        co_return fail(problems.error());
      }
      report.changes.relist.push_back(plan.destination);
      if (problems->empty()) {
        report.done.push_back(plan.item);
      } else {
        fail_item(report, plan.item, problems->front().problem);
      }
    } else {
      Result<void> renamed;
      if (plan.replaces) {
        renamed = co_await trash::replace_with(sftp_, replaced(), plan.partial, plan.destination,
                                               plan.replaced_size);
      } else {
        renamed = co_await sftp_.rename(plan.partial, plan.destination);
      }
      if (renamed) {
        report.done.push_back(plan.item);
        (plan.replaces ? report.changes.modified : report.changes.created)
            .push_back(plan.destination);
      } else {
        if (renamed.error().connection_gone()) co_return fail(renamed.error());
        fail_item(report, plan.item, renamed.error());
      }
    }
    auto left = co_await existing(sftp_, plan.partial);
    if (!left) co_return fail(left.error());
    if (*left) co_await clear_partial(plan.partial);
    co_return Result<void>{};
  }

  asio::awaitable<void> clear_partial(Bytes partial) {
    std::vector<Bytes> partials = {std::move(partial)};
    co_await clear_partials(std::move(partials));
  }

  // The partial copies removed, quietly, with the folders their copy
  // commands made: the folders first, so that a command still running
  // cannot put a copy in its partial name after it was removed.
  asio::awaitable<void> clear_partials(std::vector<Bytes> partials) {
    if (partials.empty()) co_return;
    commands::ShellCommand command(std::vector<std::string>{});
    command.push("rm -rf -- ");
    for (const auto& partial : partials) {
      Bytes folders = partial + Bytes(COPY_FOLDER_ENDING) + tag_;
      command.push(paths::quote(paths::dash_safe(folders))).push("* ");
    }
    for (const auto& partial : partials) command.push_arg(partial);
    co_await run_quietly(context_.live()->ssh, std::move(command));
  }

  trash::Lot* replaced() { return lot_ ? &*lot_ : nullptr; }

  const work::Context& context_;
  sftp::SftpClient& sftp_;
  Gesture gesture_;
  Bytes folder_;
  std::string tag_;  // the copy folders of this gesture carry it
  std::vector<CopyPlan> plans_;
  std::optional<names::NameSet> taken_;
  std::optional<trash::Lot> lot_;
};

}  // namespace

asio::awaitable<Result<OperationReport>> copy_on_server(const work::Context& context,
                                                        Gesture gesture, std::vector<Bytes> paths,
                                                        Bytes folder, signals::Node cancel) {
  auto located = co_await locate(context.sftp(), folder, paths);
  if (!located) co_return fail(located.error());

  Copying copying(context, std::move(gesture), std::move(folder));
  auto going = co_await copying.plan(paths, located->target, located->items);
  if (!going) co_return fail(going.error());
  if (!*going) co_return std::move(copying.report);
  auto copied = co_await copying.copy_and_place(cancel);
  if (!copied) co_return fail(copied.error());
  co_await copying.close();
  co_return std::move(copying.report);
}

}  // namespace tessaly::placing
