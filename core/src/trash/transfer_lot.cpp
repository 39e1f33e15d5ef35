#include "trash/transfer_lot.h"

#include <algorithm>
#include <utility>

#include "operations/commands/commands.h"
#include "operations/counting.h"
#include "operations/deletion.h"
#include "operations/placing/placing.h"
#include "paths/paths.h"
#include "trash/lot.h"
#include "trash/lot_name.h"
#include "trash/put_aside.h"

namespace tessaly::trash {

namespace {

Bytes lot_folder(const TransferLot& lot) { return paths::trash_path(lot.home, lot.name); }

// The folder made, with those on the way to it that the lot does not know
// yet.
asio::awaitable<Result<void>> ensure_transfer_folder(sftp::SftpClient& sftp, TransferLot& lot,
                                                     Bytes folder) {
  std::vector<Bytes> missing;
  {
    std::lock_guard<std::mutex> hold(lot.known->mutex);
    missing = folders_to_make(lot.home, lot.known->folders, std::move(folder));
  }
  if (missing.empty()) co_return Result<void>{};
  std::vector<Bytes> made;
  bool trash_made = false;
  auto result = co_await make_folders(sftp, lot.home, std::move(missing), made, trash_made);
  std::lock_guard<std::mutex> hold(lot.known->mutex);
  lot.known->folders.insert(made.begin(), made.end());
  co_return result;
}

}  // namespace

TransferLot new_transfer_lot(BytesView home, TrashGesture gesture, Bytes subject) {
  TransferLot lot;
  lot.home = Bytes(home);
  lot.name = new_lot_name();
  lot.gesture = gesture;
  lot.subject = std::move(subject);
  return lot;
}

Bytes backup_folder(const TransferLot& lot, BytesView written) {
  return place_in(lot_folder(lot), written, lot.home);
}

std::vector<std::string> backup_options(const TransferLot& lot, BytesView written) {
  return {"--backup", "--backup-dir=" + backup_folder(lot, written)};
}

asio::awaitable<Result<KeptInLot>> keep_in_transfer_lot(sftp::SftpClient& sftp, TransferLot& lot,
                                                        Bytes path) {
  Bytes place = place_in(lot_folder(lot), path, lot.home);
  if (auto parent = paths::parent_folder(place)) {
    auto made = co_await ensure_transfer_folder(sftp, lot, std::move(*parent));
    if (!made) co_return fail(made.error());
  }
  if (sftp.has_extension(sftp::HARDLINK_EXTENSION)) {
    auto linked = co_await sftp.hardlink(path, place);
    if (linked) co_return KeptInLot{std::move(place), true};
    if (linked.error().connection_gone()) co_return fail(linked.error());
  }
  auto moved = co_await sftp.rename(std::move(path), place);
  if (!moved) co_return fail(moved.error());
  co_return KeptInLot{std::move(place), false};
}

asio::awaitable<void> take_back_from_transfer_lot(sftp::SftpClient& sftp, KeptInLot kept,
                                                  Bytes path) {
  if (kept.linked) {
    (void)co_await sftp.remove(std::move(kept.place));
  } else {
    // A plain rename never replaces: whatever took the path meanwhile stays.
    (void)co_await sftp.rename(std::move(kept.place), std::move(path));
  }
}

asio::awaitable<std::optional<TransferLot>> open_transfer_lot(const work::Context& context,
                                                              TrashGesture gesture, Bytes subject) {
  const Bytes home = context.home();
  const bool server_trash = context.store() ? context.store()->settings().server_trash : true;
  // Nothing sent into the trash is put in the trash.
  if (home.empty() || !operations::deletes_to_trash(server_trash, home, {subject}))
    co_return std::nullopt;
  std::optional<TransferLot> lot;
  try {
    lot = new_transfer_lot(home, gesture, std::move(subject));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  // The lot's own folder waits for its first file; the trash folder is
  // made now, so that a transfer never finds itself without one.
  Lot trash_maker;
  trash_maker.home = home;
  Bytes trash = paths::trash_folder(home);
  auto made = co_await ensure_folder(context.sftp(), trash_maker, std::move(trash));
  if (!made) co_return std::nullopt;
  if (trash_maker.trash_made && context.cache()) browse::relist_path(context.cache(), home);
  co_return lot;
}

commands::ShellCommand found_files_command(BytesView lot_folder) {
  commands::ShellCommand command({"find"});
  command.push("find ").push_arg(lot_folder).push("! -type d -print0");
  return command;
}

FoundFiles found_files(BytesView output, BytesView lot_folder) {
  const Bytes start = paths::dash_safe(lot_folder);
  FoundFiles found;
  std::size_t begin = 0;
  while (begin < output.size()) {
    const std::size_t end = output.find('\0', begin);
    if (end == BytesView::npos) {
      // The output was cut inside a path: not a path at all.
      found.whole = false;
      break;
    }
    const BytesView piece = output.substr(begin, end - begin);
    if (piece.size() > start.size() && piece.starts_with(start) && piece[start.size()] == '/')
      found.files.push_back(Bytes(piece.substr(start.size())));
    begin = end + 1;
  }
  return found;
}

std::vector<Bytes> outer_folders(std::vector<Bytes> folders) {
  for (auto& folder : folders) folder = paths::trim(folder);
  const auto held = paths::holders(folders);
  std::vector<Bytes> outer;
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (!held[i]) outer.push_back(std::move(folders[i]));
  return outer;
}

std::vector<TrashedItem> transfer_items(const std::vector<Bytes>& files,
                                        const std::vector<RemovedPath>& removed) {
  std::vector<Bytes> removed_folders;
  std::vector<Bytes> removed_files;
  for (const auto& path : removed)
    (path.folder ? removed_folders : removed_files).push_back(paths::trim(path.path));
  const std::vector<Bytes> folders = outer_folders(std::move(removed_folders));
  std::vector<bool> listed(folders.size(), false);

  std::vector<TrashedItem> items;
  for (const auto& file : files) {
    auto holder = std::find_if(folders.begin(), folders.end(), [&file](const Bytes& folder) {
      return paths::is_within(file, folder);
    });
    if (holder != folders.end()) {
      const auto at = static_cast<std::size_t>(holder - folders.begin());
      if (!listed[at]) items.push_back({*holder, true, std::nullopt, TrashedHow::Deleted});
      listed[at] = true;
      continue;
    }
    const bool gone =
        std::find(removed_files.begin(), removed_files.end(), file) != removed_files.end();
    items.push_back({file, false, std::nullopt, gone ? TrashedHow::Deleted : TrashedHow::Replaced});
  }
  return items;
}

asio::awaitable<bool> finish_transfer_lot(const work::Context& context, TransferLot lot,
                                          std::vector<RemovedPath> removed) {
  auto& sftp = context.sftp();
  const Bytes folder = lot_folder(lot);
  auto there = co_await placing::existing(sftp, folder);
  // Nothing there: the transfer replaced and removed nothing.
  if (!there || !*there) co_return false;
  commands::ShellCommand command = found_files_command(folder);
  signals::Node nobody_cancels = signals::CancelNode::make();
  auto listed = co_await commands::run(context.live()->ssh, std::move(command), nobody_cancels);
  if (!listed) co_return false;
  const FoundFiles found = found_files(listed->out, folder);
  // What find could not read or say stays where it is, and so does a lot
  // that may hold it.
  const bool whole = found.whole && listed->status == 0 && !listed->cut;
  for (auto& path : removed) path.path = paths::absolute(path.path, lot.home);
  std::vector<TrashedItem> items = transfer_items(found.files, removed);
  if (!whole) co_return false;
  if (items.empty()) {
    OperationReport ignored;
    std::vector<deletion::Removal> empty_lot = {{folder, true}};
    (void)co_await deletion::delete_for_good(context, std::move(empty_lot), ignored,
                                             std::move(nobody_cancels));
    co_return true;
  }

  std::vector<Bytes> places;
  std::vector<std::size_t> files;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].folder) continue;
    places.push_back(place_in(folder, items[i].path, lot.home));
    files.push_back(i);
  }
  auto sizes = co_await operations::join_bounded(sftp, std::move(places));
  if (!sizes) co_return false;
  for (std::size_t k = 0; k < files.size(); ++k)
    if ((*sizes)[k]) items[files[k]].bytes = (*sizes)[k]->size;

  Lot finished;
  finished.home = std::move(lot.home);
  finished.name = std::move(lot.name);
  finished.gesture = lot.gesture;
  finished.subject = std::move(lot.subject);
  finished.items = std::move(items);
  auto written = co_await finish_lot(context, finished);
  co_return written.has_value();
}

}  // namespace tessaly::trash
