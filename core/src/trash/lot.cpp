/*
 * Keeps the trash lots on the server, from the first folder to the last trace. A new lot exists in
 * memory alone until item_place makes the folders above an item's place; the `Lot` remembers which
 * folders are known, so later items ask for fewer. Reading prefers the manifest and otherwise
 * rebuilds the items from the folders. After a deletion, remaining_items and rewrite_lot shorten
 * the manifest or remove the ended lot. The last functions tell which chosen items go together
 * with another.
 */
#include "trash/lot.h"

#include <algorithm>
#include <utility>

#include "domains/marker.h"
#include "paths/paths.h"
#include "trash/lot_name.h"

namespace tessaly::trash {

namespace {

// Listings an ended lot's folders may take before it counts as holding
// something: a lot's emptied folders are as deep as the paths it held.
constexpr std::size_t PRUNE_LISTINGS = 4096;

Bytes htaccess_path(BytesView home) {
  return paths::join(paths::trash_folder(home), domains::HTACCESS_FILE);
}

// Removes the folder when it holds nothing but folders that go the same
// way, each by RMDIR once emptied, so nothing but folders is ever removed:
// true once it is gone. Only a time-out or a lost connection fails.
asio::awaitable<Result<bool>> prune_folders(sftp::SftpClient& sftp, Bytes folder,
                                            std::size_t& listings) {
  // The count is shared by the whole recursion, so the limit covers the tree and not each folder.
  if (++listings > PRUNE_LISTINGS) co_return false;
  auto entries = co_await sftp.list_folder(folder);
  if (!entries) {
    if (entries.error().connection_gone()) co_return fail(entries.error());
    // A folder already missing counts as gone; one that cannot be listed for another reason counts
    // as staying.
    co_return entries.error().is<Problem::Missing>();
  }
  bool holds = false;
  for (const auto& entry : *entries) {
    if (entry.type != sftp::ItemType::Folder) {
      // Goes on after finding something that is no folder, so that empty folders beside it are
      // still removed.
      holds = true;
      continue;
    }
    auto gone = co_await prune_folders(sftp, paths::join(folder, entry.name), listings);
    if (!gone) co_return fail(gone.error());
    holds = holds || !*gone;
  }
  if (holds) co_return false;
  auto removed = co_await sftp.rmdir(folder);
  if (!removed && removed.error().connection_gone()) co_return fail(removed.error());
  // A refused RMDIR, for instance because something arrived after the listing, means that the
  // folder stays and is not a failure.
  co_return removed || removed.error().is<Problem::Missing>();
}

}  // namespace

Lot new_lot(BytesView home, TrashGesture gesture, std::optional<Bytes> subject) {
  Lot lot;
  lot.home = Bytes(home);
  lot.name = new_lot_name();
  lot.gesture = gesture;
  lot.subject = std::move(subject);
  return lot;
}

Bytes place_in(BytesView lot_folder, BytesView item, BytesView home) {
  return Bytes(lot_folder) + paths::absolute(item, home);
}

asio::awaitable<Result<void>> ensure_folder(sftp::SftpClient& sftp, Lot& lot, Bytes folder) {
  const Bytes trash = paths::trash_folder(lot.home);
  std::vector<Bytes> missing;
  // Climbs from the wanted folder to the first one known, at most to the trash folder itself, so
  // nothing outside the trash is ever made. If the lot folder is known and a/b is wanted below it,
  // `missing` becomes a/b, then a.
  for (std::optional<Bytes> at = folder; at; at = paths::parent_folder(*at)) {
    if (!paths::is_within(*at, trash) || lot.known_folders.count(*at)) break;
    missing.push_back(*at);
    if (*at == trash) break;
  }
  // Goes backwards, because a parent must exist before its child can be made.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = co_await sftp.mkdir(*it, FOLDER_MODE);
    // A folder that exists already is as good as one just made, and is remembered below in the
    // same way.
    if (!made && !made.error().is<Problem::Exists>()) co_return fail(made.error());
    if (made && *it == trash) {
      lot.trash_made = true;
      // Keeps a web server that serves the home from serving the trash;
      // the folder is the trash all the same without it.
      Bytes text(domains::HTACCESS_TEXT);
      (void)co_await sftp::write_whole_file(sftp, htaccess_path(lot.home), std::move(text),
                                            HTACCESS_MODE);
    }
    lot.known_folders.insert(*it);
  }
  co_return Result<void>{};
}

asio::awaitable<Result<Bytes>> item_place(sftp::SftpClient& sftp, Lot& lot, Bytes item) {
  Bytes place = place_in(paths::trash_path(lot.home, lot.name), item, lot.home);
  // Only the parent is made; the place itself is left for the item.
  if (auto parent = paths::parent_folder(place)) {
    auto made = co_await ensure_folder(sftp, lot, std::move(*parent));
    if (!made) co_return fail(made.error());
  }
  co_return place;
}

asio::awaitable<Result<void>> write_manifest(sftp::SftpClient& sftp, Bytes home, std::string name,
                                             Manifest manifest) {
  co_return co_await sftp::write_whole_file(sftp, paths::trash_manifest_path(home, name),
                                            manifest_text(manifest), MANIFEST_MODE);
}

asio::awaitable<std::optional<Manifest>> read_manifest(sftp::SftpClient& sftp, Bytes home,
                                                       std::string name) {
  auto text =
      co_await sftp::read_whole_file(sftp, paths::trash_manifest_path(home, name), MANIFEST_LIMIT);
  // Every failure gives no manifest, even a lost connection. read_lot then lists the folder, and
  // it is that listing which reports the lost connection.
  if (!text) co_return std::nullopt;
  co_return read_manifest_text(*text);
}

asio::awaitable<Result<TrashLot>> read_unlisted_lot(sftp::SftpClient& sftp, Bytes home,
                                                    std::string name) {
  TrashLot lot;
  lot.date = lot_date(name).value_or(0);
  Bytes folder = paths::trash_path(home, name);
  Bytes so_far;
  // Goes down while a folder holds one folder and nothing else, since these levels usually just
  // repeat the path the items came from. With a and b in /home/u/docs, three steps down give the
  // items /home/u/docs/a and /home/u/docs/b. A folder trashed alone therefore shows as what it
  // holds. At the limit the lot is returned without items.
  for (std::size_t listings = 0; listings < DESCENT_LIMIT; ++listings) {
    auto entries = co_await sftp.list_folder(folder);
    if (!entries) {
      if (entries.error().connection_gone()) co_return fail(entries.error());
      // A folder that cannot be listed ends the descent, and the lot is returned with its name and
      // date but no items.
      break;
    }
    if (entries->size() == 1 && entries->front().type == sftp::ItemType::Folder) {
      const Bytes& only = entries->front().name;
      so_far.append("/").append(only);
      folder = paths::join(folder, only);
      continue;
    }
    for (const auto& entry : *entries) {
      TrashedItem item;
      item.path = so_far + "/" + entry.name;
      item.folder = entry.type == sftp::ItemType::Folder;
      // The weight of a folder is not known from a listing, so it stays unset.
      if (!item.folder) item.bytes = entry.size;
      lot.items.push_back(std::move(item));
    }
    break;
  }
  lot.name = std::move(name);
  lot.bytes = items_weight(lot.items);
  co_return lot;
}

asio::awaitable<Result<TrashLot>> read_lot(sftp::SftpClient& sftp, Bytes home, std::string name) {
  if (auto manifest = co_await read_manifest(sftp, home, name))
    co_return lot_from_manifest(std::move(name), std::move(*manifest));
  co_return co_await read_unlisted_lot(sftp, std::move(home), std::move(name));
}

asio::awaitable<Result<void>> rewrite_lot(sftp::SftpClient& sftp, Bytes home, TrashLot lot,
                                          std::vector<TrashedItem> remaining) {
  // While items are left, the manifest is written anew with its weight recomputed from them, and a
  // lot that had none gets one.
  if (!remaining.empty()) {
    Manifest manifest;
    manifest.gesture = lot.gesture;
    manifest.subject = lot.subject.value_or(Bytes());
    manifest.bytes = items_weight(remaining);
    manifest.items = std::move(remaining);
    co_return co_await write_manifest(sftp, std::move(home), std::move(lot.name),
                                      std::move(manifest));
  }
  // The folder first: a manifest goes only once nothing it could describe
  // is left, or when what is left is no item of it.
  std::size_t listings = 0;
  // Whether the folder went is not looked at: with no item left the manifest goes either way. Only
  // a time-out or a lost connection ends the work before that.
  auto pruned = co_await prune_folders(sftp, paths::trash_path(home, lot.name), listings);
  if (!pruned) co_return fail(pruned.error());
  auto removed = co_await sftp.remove(paths::trash_manifest_path(home, lot.name));
  // Other failures are let pass, as when a lot read from its folder has no manifest to remove.
  if (!removed && removed.error().connection_gone()) co_return fail(removed.error());
  co_return Result<void>{};
}

std::vector<TrashedItem> remaining_items(const TrashLot& lot, const std::vector<Bytes>& went) {
  auto gone = [&went](const Bytes& path) {
    return std::find(went.begin(), went.end(), path) != went.end();
  };
  // A folder that went took along the listed items inside it, so these are dropped even when
  // `went` does not name them.
  std::vector<Bytes> folders;
  for (const auto& item : lot.items)
    if (item.folder && gone(item.path)) folders.push_back(item.path);
  std::vector<TrashedItem> remaining;
  for (const auto& item : lot.items) {
    const bool inside = std::any_of(folders.begin(), folders.end(), [&item](const Bytes& folder) {
      return paths::is_within(item.path, folder);
    });
    if (!gone(item.path) && !inside) remaining.push_back(item);
  }
  return remaining;
}

namespace {

Bytes ref_key(const TrashRef& ref, BytesView home) {
  // The lot name comes first in the key, so one path trashed in two lots gives two keys and
  // neither holds the other. Normalizing makes different spellings of a path equal.
  return "/" + ref.lot + paths::normalize(paths::absolute(ref.path, home));
}

}  // namespace

std::vector<std::optional<std::size_t>> ref_holders(const std::vector<TrashRef>& refs,
                                                    BytesView home) {
  std::vector<Bytes> keys;
  keys.reserve(refs.size());
  for (const auto& ref : refs) keys.push_back(ref_key(ref, home));
  return paths::holders(keys);
}

bool goes_with_holder(const std::vector<TrashRef>& refs, std::size_t i,
                      std::optional<std::size_t> holder, const TrashLot& lot, BytesView home) {
  if (!holder || refs[*holder].lot != refs[i].lot) return false;
  // The same item given twice goes with its double, whether or not it is a folder.
  if (ref_key(refs[*holder], home) == ref_key(refs[i], home)) return true;
  const Bytes& path = refs[*holder].path;
  // Otherwise the holder must be listed by the lot as a folder, under exactly this path; if it is
  // not, the item is deleted on its own.
  return std::any_of(lot.items.begin(), lot.items.end(),
                     [&path](const TrashedItem& item) { return item.folder && item.path == path; });
}

}  // namespace tessaly::trash
