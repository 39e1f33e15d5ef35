#include "trash/put_aside.h"

#include <algorithm>
#include <utility>

#include "names/names.h"
#include "operations/counting.h"
#include "operations/info/info.h"
#include "operations/placing/placing.h"
#include "paths/paths.h"
#include "trash/limits.h"

namespace tessaly::trash {

namespace {

constexpr std::size_t ITEMS_PER_ROUND = 64;

Weight weight_of(std::uint64_t bytes) { return Weight{bytes > TRASH_CAP, bytes}; }

TrashedItem recorded(const Lot& lot, BytesView path, bool folder,
                     std::optional<std::uint64_t> bytes, TrashedHow how) {
  TrashedItem item;
  item.path = paths::absolute(path, lot.home);
  item.folder = folder;
  if (!folder) item.bytes = bytes;
  item.how = how;
  return item;
}

// Why an item did not go, in words that name the folder at fault: a
// refused rename is the folder the item leaves, which does not let it go.
std::string not_trashed_reason(const Problem& problem, BytesView item, bool renaming,
                               BytesView home) {
  if (renaming && problem.is<Problem::Denied>()) {
    const Bytes folder = paths::parent(paths::absolute(item, home));
    return "permission denied on the folder \u201c" + names::text(folder) + "\u201d";
  }
  return problem.fmt();
}

}  // namespace

asio::awaitable<Result<Weight>> weigh(const work::Context& context, std::vector<Bytes> paths,
                                      std::optional<std::uint64_t> known, signals::Node cancel) {
  if (known) co_return weight_of(*known);
  auto totals = co_await operations::weigh_on_server(context, std::move(paths), std::move(cancel),
                                                     operations::folder_weigher());
  if (totals) co_return weight_of(totals->bytes);
  const Problem& problem = totals.error();
  if (problem.connection_gone() || problem.is<Problem::Cancelled>()) co_return fail(problem);
  co_return Weight{};
}

asio::awaitable<Result<void>> put_aside(const work::Context& context, TrashGesture gesture,
                                        std::optional<Bytes> subject, std::vector<AsideItem> items,
                                        OperationReport& report, signals::Node cancel) {
  auto& sftp = context.sftp();
  Lot lot = new_lot(context.home(), gesture, std::move(subject));
  lot.shell = context.live()->ssh;
  for (std::size_t start = 0; start < items.size(); start += ITEMS_PER_ROUND) {
    if (cancel->is_cancelled()) {
      for (std::size_t i = start; i < items.size(); ++i) report.skipped.push_back(items[i].path);
      report.stopped = true;
      break;
    }
    const std::size_t end = std::min(items.size(), start + ITEMS_PER_ROUND);
    // The places one after the other: they share the lot's known folders.
    std::vector<Result<void>> results(end - start);
    std::vector<bool> renamed_at(end - start, false);
    std::vector<std::pair<Bytes, Bytes>> moves;
    std::vector<std::size_t> moved_at;
    for (std::size_t i = start; i < end; ++i) {
      auto place = co_await item_place(sftp, lot, items[i].path);
      if (!place) {
        results[i - start] = fail(place.error());
        continue;
      }
      moves.emplace_back(items[i].path, std::move(*place));
      moved_at.push_back(i - start);
    }
    auto renamed = co_await sftp.rename_all(moves);
    if (!renamed) co_return fail(renamed.error());
    for (std::size_t k = 0; k < moved_at.size(); ++k) {
      Result<void>& result = (*renamed)[k];
      // What lies on another file system than the home: the server's mv
      // carries it, where the account runs commands.
      if (!result && result.error().is<Problem::Refused>()) {
        auto& [from, place] = moves[k];
        result = co_await placing::carry_by_mv(lot.shell, sftp, std::move(from), std::move(place),
                                               std::move(result.error()));
      }
      results[moved_at[k]] = std::move(result);
      renamed_at[moved_at[k]] = true;
    }
    for (std::size_t i = start; i < end; ++i) {
      const AsideItem& item = items[i];
      auto& result = results[i - start];
      if (!result) {
        if (result.error().connection_gone()) co_return fail(result.error());
        Problem not_trashed = Problem::NotTrashed{
            item.path,
            not_trashed_reason(result.error(), item.path, renamed_at[i - start], lot.home)};
        report.failed.push_back(ItemProblem::of(item.path, std::move(not_trashed)));
        continue;
      }
      lot.items.push_back(recorded(lot, item.path, item.folder, item.size, TrashedHow::Deleted));
      report.done.push_back(item.path);
      report.changes.removed.push_back(item.path);
    }
  }
  co_await close_lot(context, lot, report);
  co_return Result<void>{};
}

asio::awaitable<Result<Bytes>> set_aside(sftp::SftpClient& sftp, Lot& lot, Bytes path,
                                         std::uint64_t size) {
  auto place = co_await item_place(sftp, lot, path);
  if (!place) co_return fail(place.error());
  auto moved = co_await placing::carry(sftp, lot.shell, path, *place);
  if (!moved) co_return fail(moved.error());
  lot.items.push_back(recorded(lot, path, false, size, TrashedHow::Replaced));
  co_return std::move(*place);
}

asio::awaitable<void> bring_back(sftp::SftpClient& sftp, Lot& lot, Bytes place, Bytes path) {
  auto back = co_await placing::carry(sftp, lot.shell, std::move(place), std::move(path));
  if (back && !lot.items.empty()) lot.items.pop_back();
}

asio::awaitable<Result<void>> replace_with(sftp::SftpClient& sftp, Lot* lot, Bytes from, Bytes to,
                                           std::uint64_t size) {
  if (!lot) co_return co_await sftp.rename_over(std::move(from), std::move(to));
  auto place = co_await set_aside(sftp, *lot, to, size);
  if (!place) {
    if (place.error().connection_gone()) co_return fail(place.error());
    co_return fail(Problem::NotTrashed{to, place.error().fmt()});
  }
  // With the name free, what takes its place may come from another file
  // system, by the lot's shell as well.
  auto renamed = co_await placing::carry(sftp, lot->shell, std::move(from), to);
  if (!renamed && !renamed.error().connection_gone())
    co_await bring_back(sftp, *lot, std::move(*place), std::move(to));
  co_return renamed;
}

asio::awaitable<Result<void>> finish_lot(const work::Context& context, const Lot& lot) {
  Manifest manifest;
  manifest.gesture = lot.gesture;
  manifest.subject = lot.subject.value_or(Bytes());
  manifest.items = lot.items;
  manifest.bytes = items_weight(lot.items);
  if (!manifest.bytes) {
    // A folder's weight is what the lot folder holds, counted as a
    // deletion counts it.
    auto weight = co_await info::folder_weight(
        context.live()->ssh, paths::trash_path(lot.home, lot.name), signals::CancelNode::make());
    if (weight) manifest.bytes = weight->bytes;
  }
  co_return co_await write_manifest(context.sftp(), lot.home, lot.name, std::move(manifest));
}

asio::awaitable<void> remove_made_folders(sftp::SftpClient& sftp, const Lot& lot) {
  const Bytes folder = paths::trash_path(lot.home, lot.name);
  const Bytes inside = folder + "/";
  std::vector<Bytes> made;
  for (const Bytes& known : lot.known_folders)
    if (known == folder || known.starts_with(inside)) made.push_back(known);
  std::sort(made.begin(), made.end(),
            [](const Bytes& a, const Bytes& b) { return a.size() > b.size(); });
  // Only empty folders go: what holds anything stays as it is.
  for (const Bytes& path : made) (void)co_await sftp.rmdir(path);
}

asio::awaitable<void> close_lot(const work::Context& context, const Lot& lot,
                                OperationReport& report) {
  if (lot.trash_made) report.changes.created.push_back(paths::trash_folder(lot.home));
  if (lot.items.empty()) {
    // Nothing went: the folders made for it go again, deepest first, so
    // that the trash shows no lot that holds nothing.
    co_await remove_made_folders(context.sftp(), lot);
    co_return;
  }
  (void)co_await finish_lot(context, lot);
  report.trashed = lot.name;
}

}  // namespace tessaly::trash
