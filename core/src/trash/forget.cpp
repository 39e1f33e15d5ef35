/*
 * Turns a choice of trashed items, or the whole trash, into removals on the server and a report of
 * what became of each. The chosen items are grouped by lot; in each lot the items inside a chosen
 * folder wait for that folder's outcome, the others are deleted, and the lot's record is then
 * brought in line. Emptying reads no manifest: it sorts one listing of the trash folder into
 * manifests of existing lots and everything else, and remove_lots keeps the order between them.
 */
#include "trash/forget.h"

#include <algorithm>
#include <set>
#include <utility>

#include "domains/marker.h"
#include "operations/deletion.h"
#include "paths/paths.h"
#include "trash/listing.h"
#include "trash/lot.h"
#include "trash/lot_name.h"

namespace tessaly::trash {

namespace {

bool contains(const std::vector<Bytes>& paths, BytesView path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace

asio::awaitable<Result<OperationReport>> forget(const work::Context& context,
                                                std::vector<TrashRef> items, signals::Node cancel) {
  const Bytes home = context.home();
  OperationReport report;
  std::vector<std::string> lots;
  for (const auto& item : items) {
    // A lot name that holds no date is reported as missing here, so it is not read as a lot or
    // made into a path.
    if (!lot_date(item.lot)) {
      report.failed.push_back(ItemProblem::of(item.path, Problem::Missing{item.path}));
    } else if (std::find(lots.begin(), lots.end(), item.lot) == lots.end()) {
      lots.push_back(item.lot);
    }
  }
  // Worked out over all items at once, so `held` has the same indexes as `items`.
  const auto held = ref_holders(items, home);

  for (const auto& name : lots) {
    auto lot = co_await read_lot(context.sftp(), home, name);
    if (!lot) co_return fail(lot.error());
    const Bytes folder = paths::trash_path(home, name);
    std::vector<std::size_t> outer, inner;
    std::vector<deletion::Removal> removals;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].lot != name) continue;
      if (goes_with_holder(items, i, held[i], *lot, home)) {
        inner.push_back(i);
        continue;
      }
      const Bytes& path = items[i].path;
      const bool is_folder = std::any_of(
          lot->items.begin(), lot->items.end(),
          [&path](const TrashedItem& item) { return item.folder && item.path == path; });
      outer.push_back(i);
      // `outer` and `removals` grow in step: entry k of both means the same item. The removals are
      // passed on without a move because the loop after the deletion reads their paths again.
      removals.push_back({place_in(folder, path, home), is_folder});
    }
    OperationReport deleted;
    auto removed = co_await deletion::delete_for_good(context, removals, deleted, cancel);
    if (!removed) co_return fail(removed.error());

    std::vector<Bytes> went;
    for (std::size_t k = 0; k < outer.size(); ++k) {
      const Bytes& path = items[outer[k]].path;
      const Bytes& place = removals[k].path;
      // The deletion reports places inside the trash, while the caller knows items by their listed
      // paths, so each outcome is looked up by place and reported by path. What neither failed nor
      // was skipped counts as done.
      auto failure = std::find_if(deleted.failed.begin(), deleted.failed.end(),
                                  [&place](const ItemProblem& p) { return p.path == place; });
      if (failure != deleted.failed.end()) {
        report.failed.push_back(ItemProblem::of(path, failure->problem));
      } else if (contains(deleted.skipped, place)) {
        report.skipped.push_back(path);
      } else {
        report.done.push_back(path);
        went.push_back(path);
      }
    }
    // Runs after the outer items, since the report and `went` must already tell what became of the
    // holders.
    for (std::size_t i : inner) {
      operations::follow_holder(report, items[i].path, items[*held[i]].path);
      if (contains(went, items[*held[i]].path)) went.push_back(items[i].path);
    }
    // A stop does not leave the loop: the lot is still written again below, so that its record
    // matches what went before the stop.
    if (deleted.stopped) report.stopped = true;
    // Must be computed before the next statement moves the lot away.
    auto remaining = remaining_items(*lot, went);
    auto rewritten =
        co_await rewrite_lot(context.sftp(), home, std::move(*lot), std::move(remaining));
    if (!rewritten) co_return fail(rewritten.error());
  }
  report.changes.relist.push_back(paths::trash_folder(home));
  co_return report;
}

asio::awaitable<Result<OperationReport>> empty_trash(const work::Context& context,
                                                     signals::Node cancel) {
  const Bytes trash = paths::trash_folder(context.home());
  OperationReport report;
  auto entries = co_await context.sftp().list_folder(trash);
  if (!entries) {
    // With no trash folder there is nothing to delete, so the report is empty and asks for no new
    // listing.
    if (entries.error().is<Problem::Missing>()) co_return report;
    co_return fail(entries.error());
  }
  // Collected in a pass of its own, because a manifest may be listed before the folder it belongs
  // to.
  std::set<Bytes> folders;
  for (const auto& entry : *entries)
    if (entry.type == sftp::ItemType::Folder) folders.insert(entry.name);
  std::vector<deletion::Removal> items;
  std::vector<ManifestOf> manifests;
  for (const auto& entry : *entries) {
    if (entry.name == domains::HTACCESS_FILE) continue;
    Bytes path = paths::join(trash, entry.name);
    const bool is_folder = entry.type == sftp::ItemType::Folder;
    const BytesView name = entry.name;
    // A file counts as a manifest only when its name without the ending is a folder of this
    // listing. One whose folder is no longer there is deleted like other files, as it has no lot
    // to wait for.
    const bool record =
        !is_folder && name.ends_with(paths::MANIFEST_ENDING) &&
        folders.count(Bytes(name.substr(0, name.size() - paths::MANIFEST_ENDING.size())));
    if (record) {
      // Cut from `path` before the next line moves it.
      Bytes lot = path.substr(0, path.size() - paths::MANIFEST_ENDING.size());
      manifests.push_back({std::move(path), std::move(lot)});
    } else {
      items.push_back({std::move(path), is_folder});
    }
  }
  auto removed = co_await remove_lots(context, std::move(items), std::move(manifests), report,
                                      std::move(cancel));
  if (!removed) co_return fail(removed.error());
  report.changes.relist.push_back(trash);
  co_return report;
}

}  // namespace tessaly::trash
