// The removal for good that every deletion shares: files by SFTP in chunks,
// folders by one run of rm commands, and the SFTP tree removal where the
// account runs no commands.
#include <utility>

#include "operations/commands/commands.h"
#include "operations/deletion.h"
#include "paths/paths.h"

namespace tessaly::deletion {

namespace {

// The number of files handed to one remove_all call. Cancel is looked at between chunks, so up to
// 64 files may still go after it; 150 files go as 64, 64 and 22.
constexpr std::size_t CHUNK = 64;

// Enters the path twice, as an item done and as a change; items found already missing come through
// here too.
void went(OperationReport& report, const Bytes& path) {
  report.done.push_back(path);
  report.changes.removed.push_back(path);
}

void failed(OperationReport& report, const Bytes& path, Problem problem) {
  report.failed.push_back(ItemProblem::of(path, std::move(problem)));
}

// Adds nothing when first is at or past the end, so callers may pass the index after the last
// item.
void skip_from(OperationReport& report, const std::vector<Bytes>& paths, std::size_t first) {
  for (std::size_t i = first; i < paths.size(); ++i) report.skipped.push_back(paths[i]);
}

// The folders the command run gave no answer for, one after the other as
// whole trees over SFTP: the account runs no commands.
asio::awaitable<Result<void>> remove_trees(const work::Context& context,
                                           const std::vector<Bytes>& folders, std::size_t first,
                                           OperationReport& report, const signals::Node& cancel) {
  for (std::size_t i = first; i < folders.size(); ++i) {
    auto removed = co_await context.sftp().remove_file(folders[i], cancel);
    // A folder that is already missing counts as removed, since nothing is left to do for it.
    if (removed || removed.error().is<Problem::Missing>()) {
      went(report, folders[i]);
      continue;
    }
    // A lost connection fails the whole call; this folder and the later ones enter no list of the
    // report.
    if (removed.error().connection_gone()) co_return fail(removed.error());
    const bool cancelled = removed.error().is<Problem::Cancelled>();
    failed(report, folders[i], removed.error());
    // The tree may be partly gone by now, so what was listed before can no longer be relied on.
    report.changes.relist.push_back(folders[i]);
    // The folder under way has failed and the later ones were not tried: with five folders and a
    // cancel at index 2, 2 is failed, 3 and 4 are skipped.
    if (cancelled) {
      skip_from(report, folders, i + 1);
      report.stopped = true;
      break;
    }
  }
  co_return Result<void>{};
}

// Sends one rm command per folder and matches results to folders by position. Status 0 is taken as
// removed; any other status is checked against what SFTP still finds there. Folders beyond the
// last result are settled by the reason the run stopped.
asio::awaitable<Result<void>> remove_folders(const work::Context& context,
                                             const std::vector<Bytes>& folders,
                                             OperationReport& report, const signals::Node& cancel) {
  std::vector<Bytes> lines;
  lines.reserve(folders.size());
  for (const auto& folder : folders) lines.push_back(remove_command(folder));
  std::vector<std::string> no_tools;
  auto run = co_await operations::run_command(context.live()->ssh, cancel, std::move(no_tools),
                                              std::move(lines));

  std::vector<std::size_t> looked;
  for (std::size_t i = 0; i < run.results.size(); ++i) {
    if (run.results[i].status == 0) {
      went(report, folders[i]);
    } else {
      looked.push_back(i);
    }
  }
  if (!looked.empty()) {
    std::vector<Bytes> paths;
    for (std::size_t i : looked) paths.push_back(folders[i]);
    auto there = co_await operations::join_bounded(context.sftp(), std::move(paths));
    if (!there) co_return fail(there.error());
    for (std::size_t k = 0; k < looked.size(); ++k) {
      // k counts within the look-ups, i within folders and results: with looked holding 1 and 4, k
      // = 1 reads there[1] but run.results[4].
      const std::size_t i = looked[k];
      const auto& attrs = (*there)[k];
      if (attrs) {
        const auto& result = run.results[i];
        std::optional<std::uint32_t> status;
        // NO_STATUS is a marker and no exit code, so problem_of gets an empty status instead.
        if (result.status != operations::NO_STATUS) status = result.status;
        failed(report, folders[i], commands::problem_of("rm", folders[i], status, result.output));
        report.changes.relist.push_back(folders[i]);
      } else if (attrs.error().is<Problem::Missing>()) {
        // The command reported a failure, yet the folder is gone, which is what was asked for.
        went(report, folders[i]);
      } else {
        failed(report, folders[i], attrs.error());
      }
    }
  }
  if (!run.stopped) co_return Result<void>{};
  // The first folder without a result: five folders and two results leave 2, 3 and 4 open.
  const std::size_t first = run.results.size();
  const Problem& stopped = *run.stopped;
  if (stopped.is<Problem::NoCommand>())
    co_return co_await remove_trees(context, folders, first, report, cancel);
  if (stopped.connection_gone()) co_return fail(stopped);
  if (stopped.is<Problem::Cancelled>()) {
    // The cancel may come once each folder has its result; then only stopped is set. Otherwise the
    // first open folder may have been partly removed, so it is failed and relisted, not skipped.
    if (first < folders.size()) {
      failed(report, folders[first], stopped);
      report.changes.relist.push_back(folders[first]);
      skip_from(report, folders, first + 1);
    }
    report.stopped = true;
    co_return Result<void>{};
  }
  // Any other reason is given to each open folder as its own problem, and the call still succeeds.
  for (std::size_t i = first; i < folders.size(); ++i) failed(report, folders[i], stopped);
  co_return Result<void>{};
}

}  // namespace

// Splits the items by kind, keeping their order within each, and finishes the files before the
// first folder. Problems of single items go into the report while the call succeeds; a failed
// result means the report may be incomplete.
asio::awaitable<Result<void>> delete_for_good(const work::Context& context,
                                              std::vector<Removal> items, OperationReport& report,
                                              signals::Node cancel) {
  std::vector<Bytes> files, folders;
  for (auto& item : items) (item.folder ? folders : files).push_back(std::move(item.path));

  for (std::size_t start = 0; start < files.size(); start += CHUNK) {
    if (cancel->is_cancelled()) {
      // Both the files not yet sent and all folders must be entered, or they would be in no list.
      skip_from(report, files, start);
      skip_from(report, folders, 0);
      report.stopped = true;
      co_return Result<void>{};
    }
    const std::size_t end = std::min(files.size(), start + CHUNK);
    std::vector<Bytes> chunk(files.begin() + static_cast<std::ptrdiff_t>(start),
                             files.begin() + static_cast<std::ptrdiff_t>(end));
    auto removed = co_await context.sftp().remove_all(std::move(chunk));
    if (!removed) co_return fail(removed.error());
    for (std::size_t i = start; i < end; ++i) {
      // Answers count from the chunk's start: in the chunk starting at 64, file 70 has answer 6.
      auto& one = (*removed)[i - start];
      if (one || one.error().is<Problem::Missing>()) {
        went(report, files[i]);
      } else {
        failed(report, files[i], std::move(one.error()));
      }
    }
  }
  if (folders.empty()) co_return Result<void>{};
  co_return co_await remove_folders(context, folders, report, cancel);
}

}  // namespace tessaly::deletion
