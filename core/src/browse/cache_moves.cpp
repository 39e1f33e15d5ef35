// The moves that keep the browser cache in step with what the app itself
// changed on the server, the tables of marks views read, and the folders a
// search fills. Each changes rows directly and rings the views; a folder is
// listed again only where a change is not known item by item.
#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "browse/cache.h"
#include "browse/cache_work.h"
#include "browse/folder_key.h"
#include "browse/folder_view.h"
#include "paths/paths.h"

namespace tessaly::browse {

using namespace detail;

namespace {

// The keys are copied out, so a caller may erase or extract folders while it goes through them.
// Sorted, a folder comes before those under it: "/a", then "/a/b".
std::vector<Bytes> keys_within_locked(const Work& work, BytesView path) {
  std::vector<Bytes> keys;
  for (const auto& [key, folder] : work.folders())
    if (key_within(key, path)) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// A row of the folder changes: note it for a listing that runs meanwhile.
void note_change(CachedFolder& folder) {
  // A running listing may have read the server before this change, so its result can bring the old
  // row back. `again` makes one more listing follow it; with none running there is nothing to
  // correct.
  if (folder.listing) folder.again = true;
}

// Removes the named row; true when there was one.
RowRef take_row(CachedFolder& folder, BytesView name) {
  // The change is noted before the erase, as the note reads the key from the map's own entry. The
  // record handed back outlives its row, which lets cache_rename build the row at the new place
  // from it.
  auto at = folder.rows.find(Bytes(name));
  if (at == folder.rows.end()) return nullptr;
  RowRef row = std::move(at->second);
  note_row(folder, at->first, row);
  folder.rows.erase(at);
  return row;
}

// The row at `row_key` of the folder at `key` reads anew (its marks), its
// record the same.
void raise_and_ring(Work& work, CachedFolder& folder, const Bytes& key, const Bytes& row_key) {
  // A row's marks live in tables of their own, not in its record, so swapping records cannot show
  // that a mark changed. The note is what tells the views to read this row again.
  const Before was = before(folder);
  auto at = folder.rows.find(row_key);
  if (at == folder.rows.end())
    note_row(folder, row_key, nullptr);
  else
    note_marked_row(work, folder, key, row_key, at->second);
  ring_if_changed(work, folder, was);
}

}  // namespace

// The byte after the prefix must be a slash: with path "/a", the key "/a/b" is within it and "/ab"
// is not. The root needs its own case, as its slash is already part of the prefix: in "/a" the
// byte after it is 'a'.
bool key_within(BytesView key, BytesView path) {
  if (key == path) return true;
  if (path == "/") return key.starts_with('/');
  return key.size() > path.size() && key.starts_with(path) && key[path.size()] == '/';
}

std::vector<Bytes> keys_within(const CacheRef& cache, BytesView path) {
  Work work(*cache);
  return keys_within_locked(work, path);
}

void relist_if_shown(const CacheRef& cache, BytesView path) {
  Work work(*cache);
  const Bytes key = folder_key(path);
  CachedFolder* folder = find_folder(work, key);
  if (!folder) return;
  // A folder with live views is listed at once. One that nobody shows is only marked stale, which
  // saves the trip to the server until it is opened again.
  if (prune_views(*folder))
    start_listing(work, key, false);
  else
    folder->stale = true;
}

void relist_path(const CacheRef& cache, BytesView path) {
  // The lock is let go between the keys' collection and each relisting, as both calls take it
  // themselves. A folder that leaves the cache in between is not found by relist_if_shown and is
  // passed over.
  for (const auto& key : keys_within(cache, folder_key(path))) relist_if_shown(cache, key);
}

void cache_put_entry(const CacheRef& cache, BytesView folder_path, sftp::Entry entry) {
  Work work(*cache);
  CachedFolder* folder = find_folder(work, folder_key(folder_path));
  if (!folder) return;
  // The state is captured before anything is touched, since ring_if_changed at the end compares
  // against it. Every change to the folder belongs between the two calls.
  const Before was = before(*folder);
  note_change(*folder);
  auto at = folder->rows.find(entry.name);
  if (at != folder->rows.end()) {
    // If the old row names the owner of uid 1000 and the new entry has the same uid, gid and type
    // but no names, the old names are carried over. Had the uid become 1001, the names would be
    // dropped, as they belong to the old number.
    const RowRecord& old = *at->second;
    // A stat gives numbers only: keep the listing's names while the numbers
    // and the type say they still hold.
    if (!entry.owner_group && entry.uid == old.uid() && entry.gid == old.gid() &&
        entry.type == old.type()) {
      if (auto og = old.owner_group())
        entry.owner_group = std::pair{std::string(og->first), std::string(og->second)};
      if (entry.type == sftp::ItemType::Link && !entry.link_target)
        if (auto link = old.link_target()) entry.link_target = Bytes(*link);
    }
    // An entry that tells nothing new leaves the row, its record and the folder's version alone,
    // so views keep the lists they built. Otherwise the old record is noted first, before the
    // assignment below replaces it.
    if (!old.holds(entry)) {
      note_row(*folder, at->first, at->second);
      at->second = row_from_entry(old, std::move(entry));
    }
  } else {
    // The name is copied out because the entry is moved into the record below, while the name is
    // still needed for the note and as the row's key.
    Bytes name = entry.name;
    note_row(*folder, name, nullptr);
    folder->rows.emplace(std::move(name), row_names(std::move(entry), cache->next_row_id()));
  }
  ring_if_changed(work, *folder, was);
}

void cache_update_path(const CacheRef& cache, BytesView folder_path, BytesView name) {
  Work work(*cache);
  if (CachedFolder* parent = find_folder(work, folder_key(folder_path))) {
    const Before was = before(*parent);
    note_change(*parent);
    take_row(*parent, name);
    ring_if_changed(work, *parent, was);
  }
  const Bytes path = paths::join(folder_path, name);
  // The item may itself be a cached folder with others under it. Removing "/a/b" reaches "/a/b"
  // and "/a/b/c" alike: each is dropped if nobody shows it, else emptied and kept as Gone so that
  // its views have a state to read.
  for (const auto& key : keys_within_locked(work, path)) {
    CachedFolder& folder = work.folders().at(key);
    if (!prune_views(folder)) {
      // Its listing, if one runs, finds no folder when it ends.
      work.folders().erase(key);
      continue;
    }
    const Before was = before(folder);
    // The listing is stopped before the rows are cleared, and its requests for another round are
    // dropped with it, so that nothing left from it refills a folder that is Gone.
    abort_listing(folder);
    folder.again = folder.user_asked = false;
    clear_rows(folder);
    folder.status = FolderStatus::Gone;
    folder.problem.reset();
    ring_if_changed(work, folder, was);
  }
}

void cache_rename(const CacheRef& cache, BytesView from_folder, BytesView from_name,
                  BytesView to_folder, BytesView to_name) {
  bool moved_row = false;
  {
    Work work(*cache);
    const Bytes from_key = folder_key(from_folder);
    const Bytes to_key = folder_key(to_folder);

    // Stays null when the source folder is not cached or has no such row. The destination then
    // cannot be given a row from here, and the relisting at the end stands in for it.
    RowRef removed;
    if (CachedFolder* from = find_folder(work, from_key)) {
      const Before was = before(*from);
      note_change(*from);
      removed = take_row(*from, from_name);
      ring_if_changed(work, *from, was);
    }
    moved_row = removed != nullptr;
    if (removed) {
      if (CachedFolder* to = find_folder(work, to_key)) {
        const Before was = before(*to);
        note_change(*to);
        sftp::Entry entry = removed->entry();
        entry.name = Bytes(to_name);
        // A new row starts as a null reference, which the note records as "was not there"; a row
        // already under the new name is noted as it was and then replaced. The note must come
        // before the assignment, or the earlier record is lost.
        auto& row = to->rows.try_emplace(entry.name).first->second;
        note_row(*to, entry.name, row);
        row = row_from_entry(*removed, std::move(entry));
        ring_if_changed(work, *to, was);
      }
    }

    // The folders at or under the item move with their rows, ids, states
    // and views; a listing that ran under the old key starts again.
    const Bytes from_path = paths::join(from_folder, from_name);
    const Bytes to_path = paths::join(to_folder, to_name);
    // All the folders are taken out of the table before any is put back under its new key.
    // Extracting moves each one whole, so rows and kept changes are not copied.
    std::vector<std::pair<Bytes, CachedFolder>> moving;
    for (const auto& key : keys_within_locked(work, from_path)) {
      auto node = work.folders().extract(key);
      // Only the leading path is exchanged: moving "/a" to "/b/c" turns "/a/x" into "/b/c/x". For
      // the item's own folder the remainder is empty and the key is the new path itself.
      moving.emplace_back(to_path + key.substr(from_path.size()), std::move(node.mapped()));
    }
    std::vector<Bytes> relist;
    for (auto& [new_key, folder] : moving) {
      if (folder.listing) {
        abort_listing(folder);
        folder.again = folder.user_asked = false;
        relist.push_back(new_key);
      }
      // Views are told their new key while the cache's lock is held, which follows the lock order:
      // the cache first, then the view.
      for (const auto& weak : folder.views)
        if (auto view = weak.lock()) view->move_to(new_key);
      auto [at, made] = work.folders().try_emplace(new_key);
      bool replaced = false;
      if (!made) {
        // The folder cached under the new key goes; its views, if any
        // still live, now show the folder that took its place.
        CachedFolder& dropped = at->second;
        // The displaced folder's listing is stopped and its live views are taken over before the
        // assignment below destroys it. A view left behind would be on no folder's list and would
        // not be rung again.
        abort_listing(dropped);
        for (auto& weak : dropped.views) {
          if (weak.expired()) continue;
          folder.views.push_back(std::move(weak));
          replaced = true;
        }
      }
      at->second = std::move(folder);
      // The adopted views were built from another folder, with another serial and its own count of
      // versions. They are rung without comparing versions, as the two counts say nothing about
      // each other.
      if (replaced) ring_views(work, at->second);
    }
    // Listings start only once every moved folder is in the table, because they are started by
    // key.
    for (const auto& key : relist) start_listing(work, key, false);
  }
  // This stands outside the block above because relist_if_shown takes the lock itself.
  if (!moved_row) relist_if_shown(cache, to_folder);
}

void set_row_domain(const CacheRef& cache, BytesView folder_path, BytesView name, bool domain) {
  Work work(*cache);
  CachedFolder* folder = find_folder(work, folder_key(folder_path));
  if (!folder) return;
  auto at = folder->rows.find(Bytes(name));
  if (at == folder->rows.end() || at->second->domain == domain) return;
  const Before was = before(*folder);
  // The record is copied and the copy changed, since the old one may still be held by a kept
  // change or by rows handed out through cached_rows. Those holders go on seeing the value they
  // were given.
  auto record = std::make_shared<RowRecord>(*at->second);
  record->domain = domain;
  note_row(*folder, at->first, std::move(at->second));
  at->second = std::move(record);
  ring_if_changed(work, *folder, was);
}

namespace {

void touch_locked(Work& work, BytesView path) {
  const Bytes parent = folder_key(paths::parent_folder(path).value_or(Bytes()));
  const Bytes name = paths::last_name(path);
  // All folders are walked because any search folder may hold the item. For "/a/b", the listed
  // folder "/a" has it as "b", while a search folder has it as "/a/b". Folders without the row
  // keep their version.
  for (auto& [key, folder] : work.folders()) {
    const Bytes& row_key = folder.search ? Bytes(path) : name;
    if ((folder.search || key == parent) && folder.rows.contains(row_key))
      raise_and_ring(work, folder, key, row_key);
  }
}

}  // namespace

void touch_item(const CacheRef& cache, BytesView path) {
  Work work(*cache);
  touch_locked(work, path);
}

std::optional<sftp::Entry> cached_entry(const CacheRef& cache, BytesView folder_path,
                                        BytesView name) {
  Work work(*cache);
  const CachedFolder* folder = find_folder(work, folder_key(folder_path));
  if (!folder) return std::nullopt;
  auto at = folder->rows.find(Bytes(name));
  if (at == folder->rows.end()) return std::nullopt;
  return at->second->entry();
}

std::optional<std::vector<sftp::Entry>> cached_listing(const CacheRef& cache,
                                                       BytesView folder_path) {
  Work work(*cache);
  const CachedFolder* folder = find_folder(work, folder_key(folder_path));
  // None means the contents are not known, while an empty list means that the folder is known to
  // be empty. Rows from a first listing still under way are held back, as they may be only part of
  // the folder.
  if (!folder || !folder->listed) return std::nullopt;
  std::vector<sftp::Entry> entries;
  entries.reserve(folder->rows.size());
  for (const auto& [name, row] : folder->rows) entries.push_back(row->entry());
  return entries;
}

namespace {

// Under the cache's lock: the path's mark set, its item told when it changed.
void change_mark_locked(Work& work, const Bytes& path, const std::optional<TransferMark>& mark) {
  // A mark that is already as asked returns early, without raising a version or ringing. After a
  // real change the places are updated before the item is touched, as the note made there reads
  // the marks by place.
  auto& marks = work.transfer_marks();
  auto at = marks.find(path);
  if (!mark) {
    if (at == marks.end()) return;
    marks.erase(at);
    // The last mark of a queue of thousands takes the table's room along.
    if (marks.empty()) std::unordered_map<Bytes, TransferMark>().swap(marks);
  } else if (at == marks.end()) {
    marks.emplace(path, *mark);
  } else {
    if (at->second == *mark) return;
    at->second = *mark;
  }
  place_marks(work, path);
  touch_locked(work, path);
}

}  // namespace

void set_transfer_mark(const CacheRef& cache, BytesView path, std::optional<TransferMark> mark) {
  Work work(*cache);
  change_mark_locked(work, Bytes(path), mark);
}

void change_transfer_marks(const CacheRef& cache,
                           const std::vector<std::pair<Bytes, std::optional<TransferMark>>>& changes) {
  if (changes.empty()) return;
  Work work(*cache);
  // One hold of the lock covers the whole batch, so no other caller sees it half applied. Changes
  // go in order: a path given twice ends with its later mark.
  for (const auto& [path, mark] : changes) change_mark_locked(work, path, mark);
}

void set_transfer_marks(const CacheRef& cache, const std::map<Bytes, TransferMark>& marks) {
  Work work(*cache);
  auto& table = work.transfer_marks();
  // If the table marks A and B and the new one has the same mark for B and one for C, then A and C
  // are collected and B is left alone. The first loop finds marks gone or altered, the second
  // those added, so no path is listed twice.
  std::vector<Bytes> changed;
  for (const auto& [path, mark] : table) {
    auto now = marks.find(path);
    if (now == marks.end() || !(now->second == mark)) changed.push_back(path);
  }
  for (const auto& [path, mark] : marks)
    if (!table.contains(path)) changed.push_back(path);
  if (changed.empty()) return;
  // The table is replaced before any item is touched, so that every row noted below reads the new
  // marks.
  table = std::unordered_map<Bytes, TransferMark>(marks.begin(), marks.end());
  for (const Bytes& path : changed) {
    place_marks(work, path);
    touch_locked(work, path);
  }
}

void set_edited(const CacheRef& cache, BytesView path, bool edited) {
  Work work(*cache);
  const bool changed =
      edited ? work.edited().insert(Bytes(path)).second : work.edited().erase(Bytes(path)) > 0;
  if (!changed) return;
  place_marks(work, Bytes(path));
  touch_locked(work, path);
}

void set_hidden_name(const CacheRef& cache, BytesView folder_path, BytesView name,
                     std::optional<std::uint64_t> number) {
  Work work(*cache);
  const Bytes key = folder_key(folder_path);
  auto entry = std::make_pair(key, Bytes(name));
  // The name is stored even when its folder is not cached, and applies if the folder is cached
  // later. Removing a name that was not hidden ends here without a ring.
  if (number) {
    work.hidden_names().insert_or_assign(std::move(entry), *number);
  } else if (work.hidden_names().erase(entry) == 0) {
    return;
  }
  if (CachedFolder* folder = find_folder(work, key)) {
    const Before was = before(*folder);
    // No row changed, only which rows are left out, so there is no single row to note. The whole
    // folder is raised and its views build their lists anew.
    raise_all(*folder);
    ring_if_changed(work, *folder, was);
  }
}

std::optional<TransferMark> transfer_mark(const CacheRef& cache, BytesView path) {
  Work work(*cache);
  auto at = work.transfer_marks().find(Bytes(path));
  if (at == work.transfer_marks().end()) return std::nullopt;
  return at->second;
}

bool is_edited(const CacheRef& cache, BytesView path) {
  Work work(*cache);
  return work.edited().contains(Bytes(path));
}

std::optional<std::uint64_t> hidden_name(const CacheRef& cache, BytesView folder_path,
                                         BytesView name) {
  Work work(*cache);
  auto at = work.hidden_names().find({folder_key(folder_path), Bytes(name)});
  if (at == work.hidden_names().end()) return std::nullopt;
  return at->second;
}

std::optional<FolderFacts> folder_facts(const CacheRef& cache, BytesView key) {
  Work work(*cache);
  const CachedFolder* folder = find_folder(work, key);
  if (!folder) return std::nullopt;
  FolderFacts facts;
  facts.version = folder->version;
  facts.listed = folder->listed;
  facts.listing = folder->listing != nullptr;
  facts.stale = folder->stale;
  facts.views = folder->views.size();
  facts.changes = folder->changes.size();
  return facts;
}

namespace {

std::size_t text_bytes(const Bytes& text) {
  // Short texts live in the string itself.
  return text.capacity() > Bytes().capacity() ? allocated_bytes(text.capacity() + 1) : 0;
}

}  // namespace

RowMemory row_memory(const CacheRef& cache) {
  Work work(*cache);
  RowMemory memory;
  // Records are shared, so each is counted by its address the first time it is met. Within a
  // folder the rows go before the changes: a record still in a row counts there, not as a cost of
  // the change.
  std::unordered_set<const RowRecord*> counted;
  auto record = [&](const RowRef& row) {
    if (row && counted.insert(row.get()).second) memory.records += row->bytes();
  };
  using Node = std::pair<const Bytes, RowRef>;
  // A node: the pair, the link to the next and the hash kept with it.
  constexpr std::size_t node = sizeof(void*) + sizeof(Node) + sizeof(std::size_t);
  for (const auto& [key, folder] : work.folders()) {
    memory.rows += folder.rows.size();
    memory.indexes += folder.rows.index_bytes();
    for (const auto& [name, row] : folder.rows) {
      memory.indexes += allocated_bytes(node) + text_bytes(name);
      record(row);
    }
    // The capacity counts rather than the size, as a vector keeps the room it has allocated after
    // its changes are trimmed.
    memory.changes += folder.changes.capacity() * sizeof(CachedFolder::RowChange);
    for (const auto& change : folder.changes) {
      memory.changes += text_bytes(change.key);
      // The helper adds to `records`, so what it added is moved over to `changes`. From 1000, a
      // record of 200 bytes raises it to 1200; the 200 go to `changes` and `records` returns to
      // 1000. A record met before adds nothing.
      const std::size_t before = memory.records;
      record(change.before);
      memory.changes += memory.records - before;
      memory.records = before;
    }
  }
  return memory;
}

std::optional<std::vector<std::pair<Bytes, RowRef>>> cached_rows(const CacheRef& cache,
                                                                 BytesView key) {
  Work work(*cache);
  const CachedFolder* folder = find_folder(work, key);
  if (!folder) return std::nullopt;
  return std::vector<std::pair<Bytes, RowRef>>(folder->rows.begin(), folder->rows.end());
}

void make_search_folder(const CacheRef& cache, BytesView key) {
  Work work(*cache);
  CachedFolder& folder = find_or_make_folder(work, Bytes(key));
  // put_search_row, end_search and fail_search do nothing on a folder without this flag, so this
  // call must come before them.
  folder.search = true;
}

void put_search_row(const CacheRef& cache, BytesView key, BytesView location, sftp::Entry entry) {
  Work work(*cache);
  CachedFolder* folder = find_folder(work, key);
  if (!folder || !folder->search) return;
  const Before was = before(*folder);
  // The full path is the key, so "a.txt" found in two folders makes two rows. It is joined before
  // the entry is moved into its record, which would take the name along.
  Bytes path = paths::join(location, entry.name);
  auto at = folder->rows.find(path);
  RowRef record;
  if (at != folder->rows.end()) {
    record = row_from_entry(*at->second, std::move(entry));
  } else {
    record = std::make_shared<RowRecord>(entry, cache->next_row_id(), location);
  }
  // Noted before the insertion, while the iterator still gives the replaced record and `path` has
  // not been moved into the map.
  note_row(*folder, path, at == folder->rows.end() ? nullptr : at->second);
  folder->rows.insert_or_assign(std::move(path), std::move(record));
  ring_if_changed(work, *folder, was);
}

KnownNames known_names(const CacheRef& cache, std::optional<std::uint32_t> uid,
                       std::optional<std::uint32_t> gid) {
  KnownNames known;
  if (!uid && !gid) return known;
  Work work(*cache);
  for (const auto& [key, folder] : work.folders()) {
    for (const auto& [name, row] : folder.rows) {
      const auto names = row->owner_group();
      if (!names) continue;
      if (!known.owner && uid && row->uid() == uid) known.owner = std::string(names->first);
      if (!known.group && gid && row->gid() == gid) known.group = std::string(names->second);
      // The walk ends once each number asked for has its name; one that was not given counts as
      // settled. A number that no row names costs a walk through every cached row under the lock.
      if ((known.owner || !uid) && (known.group || !gid)) return known;
    }
  }
  return known;
}

void end_search(const CacheRef& cache, BytesView key, SearchCounts counts) {
  Work work(*cache);
  CachedFolder* folder = find_folder(work, key);
  if (!folder || !folder->search) return;
  const Before was = before(*folder);
  folder->search_ended = counts;
  // Setting `listed` also lets cached_listing answer for this folder. The steady clock serves to
  // measure age, as it is unaffected by changes to the system's time; the system clock gives the
  // seconds since 1970.
  folder->listed = MonoClock::now();
  folder->listed_at = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  ring_if_changed(work, *folder, was);
}

std::optional<FolderState> state_of(const CacheRef& cache, BytesView key) {
  Work work(*cache);
  const CachedFolder* folder = find_folder(work, key);
  if (!folder) return std::nullopt;
  return folder_state(*folder);
}

void fail_search(const CacheRef& cache, BytesView key, Problem problem) {
  Work work(*cache);
  CachedFolder* folder = find_folder(work, key);
  if (!folder || !folder->search) return;
  const Before was = before(*folder);
  folder->status = FolderStatus::Failed;
  folder->problem = std::move(problem);
  ring_if_changed(work, *folder, was);
}

}  // namespace tessaly::browse
