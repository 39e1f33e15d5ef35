#include "trash/put_back.h"

#include <algorithm>
#include <map>
#include <utility>

#include "names/names.h"
#include "operations/placing/placing.h"
#include "paths/paths.h"
#include "trash/in_trash.h"
#include "trash/lot.h"
#include "trash/lot_name.h"
#include "trash/put_aside.h"

namespace tessaly::trash {

namespace {

bool is_folder(const sftp::Attrs& attrs) {
  return sftp::item_type(attrs.permissions) == sftp::ItemType::Folder;
}

ItemSummary summary_of(BytesView path, const sftp::Attrs& attrs) {
  return placing::summary_of(paths::parent_folder(path).value_or(Bytes()),
                             sftp::entry_for_path(path, attrs));
}

// What became of one item.
struct Outcome {
  enum Kind { PutBack, Left, Stop } kind = Left;
  Bytes destination;  // where it went back, when it did
};

Outcome put_back_at(Bytes destination) { return Outcome{Outcome::PutBack, std::move(destination)}; }

// One operation's state, owned by its task.
class Restoring {
 public:
  Restoring(const work::Context& context, operations::GestureConflicts conflicts,
            signals::Node cancel)
      : context_(context),
        sftp_(context.sftp()),
        conflicts_(std::move(conflicts)),
        cancel_(std::move(cancel)),
        aside_(new_lot(context.home(), TrashGesture::Restore, std::nullopt)) {
    // What went to the trash from another file system by mv comes back by
    // mv, and so does what is in its way there on its way into the trash.
    aside_.shell = context.live()->ssh;
  }

  OperationReport report;
  Lot& aside() { return aside_; }

  asio::awaitable<Result<Outcome>> put_back_one(Bytes from, Bytes to, std::uint32_t remaining) {
    auto incoming = co_await sftp_.lstat(from);
    if (!incoming) {
      if (!incoming.error().is<Problem::Missing>()) co_return fail(incoming.error());
      co_return left(to, Problem::Missing{to});
    }
    const Bytes parent = paths::parent_folder(to).value_or(Bytes());
    auto made = co_await make_parents(parent);
    if (!made) co_return left_or_lost(to, made.error());
    auto existing = co_await sftp_.lstat(to);
    if (!existing) {
      if (!existing.error().is<Problem::Missing>()) co_return fail(existing.error());
      co_return co_await move_back(std::move(from), std::move(to));
    }

    ConflictQuestion question;
    question.action = ConflictAction::Move;
    question.existing = summary_of(to, *existing);
    question.incoming = summary_of(from, *incoming);
    question.remaining = remaining;
    const bool can_replace = is_folder(*existing) == is_folder(*incoming);
    question.can_replace = can_replace;
    question.trash = true;
    switch (co_await operations::settle_conflict(std::move(question), conflicts_)) {
      case operations::ConflictOutcome::Stop:
        co_return Outcome{Outcome::Stop, {}};
      case operations::ConflictOutcome::NoAsker:
        co_return left(to, Problem::Exists{to});
      case operations::ConflictOutcome::Skip:
        report.skipped.push_back(to);
        co_return Outcome{};
      case operations::ConflictOutcome::KeepBoth: {
        auto taken = co_await operations::folder_names(sftp_, parent);
        if (!taken) co_return fail(taken.error());
        const std::string name =
            names::free_name(*taken, paths::last_name(from), is_folder(*incoming));
        co_return co_await move_back(std::move(from), paths::join(parent, name));
      }
      case operations::ConflictOutcome::Replace:
        break;
    }
    if (can_replace && is_folder(*existing)) {
      // What the folder in the way holds and the trash's folder replaces
      // goes into the lot of what was replaced.
      auto problems = co_await placing::merge_folder(sftp_, from, to, cancel_, &aside_);
      if (!problems) co_return fail(problems.error());
      report.changes.relist.push_back(to);
      if (!problems->empty()) co_return left(to, problems->front().problem);
      report.done.push_back(to);
      co_return put_back_at(std::move(to));
    }
    if (!can_replace) co_return left(to, Problem::Exists{to});
    auto replaced = co_await replace_with(sftp_, &aside_, from, to, existing->size.value_or(0));
    if (!replaced) {
      Problem problem = co_await at_place(to, std::move(replaced.error()));
      co_return left_or_lost(to, std::move(problem));
    }
    co_return back_at(std::move(to), report.changes.modified);
  }

 private:
  Result<Outcome> left(const Bytes& to, Problem problem) {
    report.failed.push_back(ItemProblem::of(to, std::move(problem)));
    return Outcome{};
  }
  // A lost connection ends the operation; any other problem leaves the item.
  Result<Outcome> left_or_lost(const Bytes& to, Problem problem) {
    if (problem.connection_gone()) return fail(std::move(problem));
    return left(to, std::move(problem));
  }
  // The item is back at `to`, which the changes name as it changed there.
  Result<Outcome> back_at(Bytes to, std::vector<Bytes>& changed) {
    report.done.push_back(to);
    changed.push_back(to);
    return put_back_at(std::move(to));
  }

  // A full disk where the item goes back says whether the trash, which
  // holds the item, lies on it.
  asio::awaitable<Problem> at_place(const Bytes& to, Problem problem) {
    co_return co_await placing::where_full(context_, paths::parent(to), std::move(problem));
  }

  // Never into nor over what stands at `to`, by a rename or by mv.
  asio::awaitable<Result<Outcome>> move_back(Bytes from, Bytes to) {
    auto moved = co_await placing::carry(sftp_, aside_.shell, std::move(from), to);
    if (!moved) {
      Problem problem = co_await at_place(to, std::move(moved.error()));
      co_return left_or_lost(to, std::move(problem));
    }
    co_return back_at(std::move(to), report.changes.created);
  }

  // Makes the folder and those above it that are missing, with the
  // server's default rights.
  asio::awaitable<Result<void>> make_parents(Bytes folder) {
    std::vector<Bytes> missing;
    for (std::optional<Bytes> at = std::move(folder); at; at = paths::parent_folder(*at)) {
      auto there = co_await sftp_.lstat(*at);
      if (there) break;
      if (!there.error().is<Problem::Missing>()) co_return fail(there.error());
      missing.push_back(*at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      auto made = co_await sftp_.mkdir(*it);
      if (!made && !made.error().is<Problem::Exists>()) co_return fail(made.error());
    }
    co_return Result<void>{};
  }

  const work::Context& context_;
  sftp::SftpClient& sftp_;
  operations::GestureConflicts conflicts_;
  signals::Node cancel_;
  Lot aside_;
};

// A lot the operation met, and the paths of it that went back.
struct LotMet {
  TrashLot lot;
  std::vector<Bytes> went;
};

}  // namespace

asio::awaitable<Result<OperationReport>> put_back(const work::Context& context,
                                                  operations::GestureConflicts conflicts,
                                                  std::vector<TrashRef> items,
                                                  std::optional<Bytes> folder,
                                                  signals::Node cancel) {
  const Bytes home = context.home();
  if (folder && in_trash(*folder, home)) co_return fail(Problem::IntoItself{*folder});
  Restoring restoring(context, std::move(conflicts), cancel);
  OperationReport& report = restoring.report;
  std::vector<LotMet> met;
  std::map<std::string, std::size_t> met_at;

  // An item inside a folder item of the same lot goes back with it: on its
  // own, first, its folder would come back without it, or it would be
  // missing when its folder goes.
  const auto held = ref_holders(items, home);
  std::vector<std::optional<Bytes>> destinations(items.size());
  std::vector<std::size_t> inner;

  const auto n = static_cast<std::uint32_t>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TrashRef& item = items[i];
    if (cancel->is_cancelled()) {
      report.stopped = true;
      for (std::size_t j = i; j < items.size(); ++j) report.skipped.push_back(items[j].path);
      break;
    }
    if (!lot_date(item.lot)) {
      report.failed.push_back(ItemProblem::of(item.path, Problem::Missing{item.path}));
      continue;
    }
    if (!met_at.count(item.lot)) {
      auto lot = co_await read_lot(context.sftp(), home, item.lot);
      if (!lot) co_return fail(lot.error());
      met_at[item.lot] = met.size();
      met.push_back({std::move(*lot), {}});
    }
    LotMet& lot = met[met_at[item.lot]];
    if (goes_with_holder(items, i, held[i], lot.lot, home)) {
      inner.push_back(i);
      continue;
    }
    Bytes from = place_in(paths::trash_path(home, item.lot), item.path, home);
    Bytes to = folder ? paths::join(*folder, paths::last_name(item.path)) : item.path;
    auto outcome = co_await restoring.put_back_one(std::move(from), std::move(to),
                                                   n - static_cast<std::uint32_t>(i) - 1);
    if (!outcome) co_return fail(outcome.error());
    if (outcome->kind == Outcome::PutBack) {
      lot.went.push_back(item.path);
      destinations[i] = std::move(outcome->destination);
    } else if (outcome->kind == Outcome::Stop) {
      report.stopped = true;
      for (std::size_t j = i; j < items.size(); ++j) report.skipped.push_back(items[j].path);
      break;
    }
  }
  for (std::size_t i : inner) {
    const std::size_t h = *held[i];
    if (!destinations[h]) {
      report.skipped.push_back(items[i].path);
      continue;
    }
    const Bytes outer = paths::normalize(paths::absolute(items[h].path, home));
    const Bytes inside = paths::normalize(paths::absolute(items[i].path, home));
    met[met_at[items[i].lot]].went.push_back(items[i].path);
    report.done.push_back(*destinations[h] + inside.substr(outer.size()));
  }

  for (const auto& lot : met) {
    auto rewritten =
        co_await rewrite_lot(context.sftp(), home, lot.lot, remaining_items(lot.lot, lot.went));
    if (!rewritten) co_return fail(rewritten.error());
  }
  co_await close_lot(context, restoring.aside(), report);
  report.changes.relist.push_back(paths::trash_folder(home));
  co_return std::move(report);
}

asio::awaitable<Result<OperationReport>> put_back_lot(const work::Context& context,
                                                      operations::ConflictAsk ask, std::string lot,
                                                      signals::Node cancel) {
  auto read = co_await read_lot(context.sftp(), context.home(), lot);
  if (!read) co_return fail(read.error());
  std::vector<TrashRef> items;
  items.reserve(read->items.size());
  for (auto& item : read->items) items.push_back({lot, std::move(item.path)});
  operations::GestureConflicts conflicts{Conflicts::Ask, std::move(ask)};
  co_return co_await put_back(context, std::move(conflicts), std::move(items), std::nullopt,
                              std::move(cancel));
}

}  // namespace tessaly::trash
