// The browser cache: its folders and their states, the connection events,
// the listing task and the merges of its pages and results, and trimming.
#include "browse/cache.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <variant>

#include "runtime/runtime.h"
#include "browse/cache_work.h"
#include "browse/folder_key.h"
#include "browse/folder_view.h"
#include "paths/paths.h"
#include "sftp/client.h"

namespace tessaly::browse {

using namespace asio::experimental::awaitable_operators;

namespace {

std::int64_t seconds_since_1970() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}



}  // namespace

BrowserCache::BrowserCache(api::Runtime& runtime, std::shared_ptr<CacheNotifier> notifier,
                           CacheSettings settings)
    : runtime_(&runtime),
      notifier_(std::move(notifier)),
      settings_(settings),
      show_hidden_(settings.show_hidden) {}

std::shared_ptr<BrowserCache> BrowserCache::make(api::Runtime& runtime,
                                                 std::shared_ptr<CacheNotifier> notifier,
                                                 CacheSettings settings) {
  return std::shared_ptr<BrowserCache>(new BrowserCache(runtime, std::move(notifier), settings));
}

namespace detail {

Work::Work(BrowserCache& c) : cache(c), lock_(c.mutex_) {}

Work::~Work() { release(); }

void Work::spawn(Bytes key, std::uint64_t number, signals::Node abort) {
  spawns_.push_back({std::move(key), number, std::move(abort)});
}

asio::awaitable<void> listing_task(CacheRef cache, Bytes key, std::uint64_t number,
                                   signals::Node abort);

void Work::release() {
  if (!lock_.owns_lock()) return;
  lock_.unlock();
  auto spawns = std::move(spawns_);
  auto rings = std::move(rings_);
  // The doorbells first: a window then reads the state a listing starts in
  // before that listing can end.
  for (const auto& [window, view] : rings) cache.notifier().ring(window, view);
  CacheRef holder = spawns.empty() ? nullptr : cache.shared_from_this();
  for (auto& s : spawns) {
    auto task = [holder, key = s.key, number = s.number, abort = s.abort]() {
      return listing_task(holder, key, number, abort);
    };
    if (cache.runtime().spawn(std::move(task), [](std::exception_ptr) {})) continue;
    // The runtime has stopped: no listing will run for that folder.
    Work again(cache);
    CachedFolder* folder = find_folder(again, s.key);
    if (!folder || folder->listing != s.abort) continue;
    const Before was = before(*folder);
    folder->listing = nullptr;
    folder->again = folder->user_asked = false;
    folder->status = FolderStatus::Waiting;
    folder->problem.reset();
    ring_if_changed(again, *folder, was);
  }
}

CachedFolder* find_folder(Work& work, BytesView key) {
  auto found = work.folders().find(Bytes(key));
  return found == work.folders().end() ? nullptr : &found->second;
}

CachedFolder& find_or_make_folder(Work& work, const Bytes& key) {
  auto [at, made] = work.folders().try_emplace(key);
  if (made) {
    at->second.serial = work.cache.next_folder_serial();
    at->second.shown_at = MonoClock::now();
  }
  return at->second;
}

FolderState folder_state(const CachedFolder& folder) {
  switch (folder.status) {
    case FolderStatus::Waiting:
      return FolderState::WaitingForConnection{};
    case FolderStatus::Failed:
      if (folder.problem) return FolderState::Failed{*folder.problem};
      return FolderState::Failed{Problem::lost("")};
    case FolderStatus::Gone:
      return FolderState::Gone{};
    case FolderStatus::Unlisted:
    case FolderStatus::Listed:
      break;
  }
  if (folder.search) {
    if (!folder.search_ended) return FolderState::Loading{};
    const auto& c = *folder.search_ended;
    return FolderState::Searched{c.found, c.limit_reached, c.unreadable, c.stopped};
  }
  if (!folder.listed) return FolderState::Loading{};
  if (folder.user_asked) return FolderState::Refreshing{};
  return FolderState::Ready{folder.listed_at};
}

Before before(const CachedFolder& folder) { return {folder_state(folder), folder.version}; }

bool prune_views(CachedFolder& folder) {
  std::erase_if(folder.views, [](const std::weak_ptr<FolderView>& v) { return v.expired(); });
  return !folder.views.empty();
}

void ring_views(Work& work, CachedFolder& folder) {
  auto& views = folder.views;
  for (auto it = views.begin(); it != views.end();) {
    auto view = it->lock();
    if (!view) {
      it = views.erase(it);
      continue;
    }
    if (view->mark_rung()) work.ring(view->window(), view->id());
    ++it;
  }
}

void ring_if_changed(Work& work, CachedFolder& folder, const Before& was) {
  if (folder.version == was.version && folder_state(folder) == was.state) return;
  ring_views(work, folder);
}

bool fresh(const BrowserCache& cache, const CachedFolder& folder) {
  return !folder.stale && folder.status == FolderStatus::Listed && folder.listed &&
         MonoClock::now() - *folder.listed < cache.settings().max_age;
}

void clear_rows(CachedFolder& folder) {
  if (!folder.rows.empty()) {
    folder.rows.clear();
    raise_all(folder);
  }
  folder.listed.reset();
}

namespace {

// Forgets the changes every live view of the folder has taken; when the
// rest still outgrows the rows (a view that does not take), forgets them
// all, and such a view rebuilds its list at its next take. `now` is the
// version the change being noted counts in.
void trim_changes(CachedFolder& folder, std::uint64_t now,
                  std::vector<CachedFolder::RowChange>* forgotten = nullptr) {
  std::uint64_t taken = folder.version;
  for (const auto& weak : folder.views) {
    auto view = weak.lock();
    if (!view) continue;
    // A view built from another folder rebuilds anyway.
    if (auto built = view->built_at(); built && built->first == folder.serial)
      taken = std::min(taken, built->second);
  }
  auto& changes = folder.changes;
  auto kept = std::find_if(changes.begin(), changes.end(),
                           [taken](const CachedFolder::RowChange& c) { return c.version > taken; });
  if (forgotten && kept == changes.end()) {
    forgotten->swap(changes);
    changes.clear();
  } else {
    if (forgotten)
      forgotten->insert(forgotten->end(), std::make_move_iterator(changes.begin()),
                        std::make_move_iterator(kept));
    changes.erase(changes.begin(), kept);
  }
  folder.changes_from = std::max(folder.changes_from, taken);
  if (changes.size() > folder.rows.size() + 1024) {
    changes.clear();
    folder.changes_from = now;
  }
  folder.trim_changes_at = std::max<std::size_t>(256, changes.size() * 2);
}

}  // namespace

std::vector<CachedFolder::RowChange> let_go_taken_changes(Work& work, const Bytes& key) {
  std::vector<CachedFolder::RowChange> forgotten;
  auto found = work.folders().find(key);
  if (found == work.folders().end()) return forgotten;
  CachedFolder& folder = found->second;
  // While a listing fills the folder its notes trim the changes as they
  // grow; once none does, the last changes would stay until the next note.
  if (folder.listing || folder.changes.empty()) return forgotten;
  // A view that lags keeps what it has yet to take, and the notes' own
  // trimming goes on at the length it had reached.
  const std::size_t trim_at = folder.trim_changes_at;
  trim_changes(folder, folder.version, &forgotten);
  if (folder.changes.empty())
    std::vector<CachedFolder::RowChange>().swap(folder.changes);
  else
    folder.trim_changes_at = trim_at;
  return forgotten;
}

void note_row_at(CachedFolder& folder, std::uint64_t version, const Bytes& key, RowRef before,
                 RowRef after, std::optional<CachedFolder::Marks> marks) {
  folder.pages_alone = false;
  if (version <= folder.changes_from) return;  // forgotten with the rest of its version
  folder.changes.push_back({version, key, std::move(before), std::move(after), marks});
  if (folder.changes.size() >= folder.trim_changes_at) trim_changes(folder, version);
}

void note_row(CachedFolder& folder, const Bytes& key, RowRef before) {
  ++folder.version;
  note_row_at(folder, folder.version, key, std::move(before));
}

void note_new_row(CachedFolder& folder, const Bytes& key, RowRef now) {
  ++folder.version;
  note_row_at(folder, folder.version, key, nullptr, std::move(now));
}

void raise_all(CachedFolder& folder) {
  folder.pages_alone = false;
  ++folder.version;
  folder.changes.clear();
  folder.changes_from = folder.version;
}

void abort_listing(CachedFolder& folder) {
  if (folder.listing) folder.listing->cancel();
  folder.listing = nullptr;
}

void begin_round(CachedFolder& folder) { folder.pages_alone = !folder.listed && folder.rows.empty(); }

void start_listing(Work& work, const Bytes& key, bool user_asked) {
  CachedFolder* folder = find_folder(work, key);
  if (!folder || folder->search) return;
  const Before was = before(*folder);
  // A first listing asked by the user stays Loading.
  if (user_asked && folder->listed) folder->user_asked = true;
  if (folder->listing) {
    folder->again = true;
  } else if (work.connection()) {
    folder->status = folder->listed ? FolderStatus::Listed : FolderStatus::Unlisted;
    folder->problem.reset();
    folder->stale = false;
    folder->listing = signals::CancelNode::make();
    folder->listing_id = work.cache.next_listing_id();
    work.spawn(key, folder->listing_id, folder->listing);
  } else {
    folder->status = FolderStatus::Waiting;
    folder->problem.reset();
  }
  ring_if_changed(work, *folder, was);
}

namespace {

// Forgets folders nobody shows and no listing fills, the least recently
// shown first, until the rows fit the limit again.
void trim(Work& work) {
  auto& folders = work.folders();
  std::size_t total = 0;
  for (const auto& [key, folder] : folders) total += folder.rows.size();
  const std::size_t limit = work.cache.settings().row_limit;
  if (total <= limit) return;
  std::vector<std::pair<MonoClock::time_point, const Bytes*>> candidates;
  for (auto& [key, folder] : folders) {
    const bool shown = prune_views(folder);
    if (!folder.listing && !shown) candidates.emplace_back(folder.shown_at, &key);
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) {
              if (a.first != b.first) return a.first < b.first;
              return *a.second < *b.second;
            });
  std::vector<Bytes> forgotten;
  for (const auto& [shown_at, key] : candidates) {
    if (total <= limit) break;
    total -= folders.at(*key).rows.size();
    forgotten.push_back(*key);
  }
  for (const auto& key : forgotten) folders.erase(key);
}

ListingRecord listing_record(const Bytes& key, const std::vector<sftp::Entry>& entries) {
  ListingRecord record;
  record.folder = key;
  for (const auto& e : entries) {
    if (e.name == names::DOMAIN_MARKER) record.has_domain_marker = true;
    if (e.type == sftp::ItemType::Folder && !never_shown(e.name)) record.subfolders.push_back(e.name);
  }
  return record;
}

// The same, of a listing whose pages the folder took, from the places of
// its folders alone: no entry nor row is read.
ListingRecord listing_record(const Bytes& key, const sftp::TakenListing& taken) {
  ListingRecord record;
  record.folder = key;
  for (const auto& name : taken.names)
    if (name == names::DOMAIN_MARKER) record.has_domain_marker = true;
  for (const std::size_t place : taken.folders) {
    const Bytes& name = taken.names.at(place);
    if (!never_shown(name)) record.subfolders.push_back(name);
  }
  return record;
}

ListingHook hook_of(BrowserCache& cache) {
  Work work(cache);
  return work.listing_hook();
}

}  // namespace

namespace {

// The folder's listing, or none when the abort switch went first; the
// listing's requests then stop. A first listing offers its pages to the
// folder as they come, and ends with what they left.
using TaskListing = std::variant<Result<std::vector<sftp::Entry>>, Result<sftp::TakenListing>>;
asio::awaitable<std::optional<TaskListing>> list_unless_aborted(
    std::shared_ptr<sftp::SftpClient> client, Bytes folder, sftp::EntryTaker take,
    signals::Node abort) {
  if (auto refused = refused_path(folder))
    co_return TaskListing(Result<std::vector<sftp::Entry>>(fail(*refused)));
  if (take) {
    auto raced = co_await (client->list_folder_taking(std::move(folder), std::move(take)) ||
                           signals::cancelled(abort));
    if (raced.index() != 0) co_return std::nullopt;
    co_return TaskListing(std::move(std::get<0>(raced)));
  }
  auto raced = co_await (client->list_folder(std::move(folder)) || signals::cancelled(abort));
  if (raced.index() != 0) co_return std::nullopt;
  co_return TaskListing(std::move(std::get<0>(raced)));
}

}  // namespace

asio::awaitable<void> listing_task(CacheRef cache, Bytes key, std::uint64_t number,
                                   signals::Node abort) {
  // Each round is one listing; a change that came while it ran makes one
  // more, so the rounds are bounded by the changes the app makes.
  for (;;) {
    std::optional<CacheConnection> connection;
    bool first = false;
    {
      Work work(*cache);
      CachedFolder* folder = find_folder(work, key);
      if (!folder || folder->listing != abort) co_return;
      connection = work.connection();
      first = !folder->listed;
      begin_round(*folder);
    }
    if (!connection) {
      merge_listing(cache, key, fail(Problem::reconnecting()), true, number);
      co_return;
    }
    sftp::EntryTaker take;
    if (first) {
      take = [cache, key, number](const std::vector<sftp::Entry>& page) {
        return merge_page(cache, key, page, number);
      };
    }
    // On a strand of its own: the race against the abort switch cancels
    // the listing's coroutine from the switch's side, which must never run
    // beside that coroutine on another thread.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto listing = list_unless_aborted(connection->client, key, std::move(take), abort);
    auto listed = co_await asio::co_spawn(strand, std::move(listing), asio::use_awaitable);
    // Aborted: the folder was removed or moved, or the connection lost.
    if (!listed) co_return;
    MergeOutcome outcome =
        listed->index() == 0
            ? merge_listing(cache, key, std::move(std::get<0>(*listed)), true, number)
            : merge_taken_listing(cache, key, std::move(std::get<1>(*listed)), true, number);
    if (outcome.record) {
      if (auto hook = hook_of(*cache)) hook(*outcome.record);
    }
    if (outcome.connection_problem)
      cache->notifier().connection_failed(std::move(*outcome.connection_problem),
                                          connection->generation);
    if (!outcome.again) co_return;
  }
}

FolderInputs folder_inputs(const Work& work, const Bytes& key) {
  FolderInputs inputs;
  inputs.key = key;
  inputs.show_hidden = work.show_hidden();
  auto found = work.folders().find(key);
  if (found == work.folders().end()) return inputs;
  inputs.serial = found->second.serial;
  inputs.version = found->second.version;
  const auto& hidden = work.hidden_names();
  for (auto it = hidden.lower_bound({key, Bytes()}); it != hidden.end() && it->first.first == key;
       ++it)
    inputs.hidden_names.insert(it->first.second);
  return inputs;
}

std::size_t folder_rows(const Work& work, const Bytes& key) {
  auto found = work.folders().find(key);
  return found == work.folders().end() ? 0 : found->second.rows.size();
}

FolderState state_of(const Work& work, const Bytes& key) {
  auto found = work.folders().find(key);
  return found == work.folders().end() ? FolderState{} : folder_state(found->second);
}

namespace {

using Marks = CachedFolder::Marks;

// The marks of the folder's rows, by record. The tables are few beside the
// rows, so each marked path is looked up in the folder's own map: by its
// full path in a search folder, by its name in a listed one.
std::unordered_map<const RowRecord*, Marks> marks_of(const Work& work, const CachedFolder& folder,
                                                     const Bytes& key) {
  std::unordered_map<const RowRecord*, Marks> marks;
  auto row_at = [&](const Bytes& path) -> const RowRecord* {
    auto at = folder.rows.end();
    if (folder.search) {
      at = folder.rows.find(path);
    } else {
      auto parent = paths::parent_folder(path);
      if (folder_key(parent.value_or(Bytes())) != key) return nullptr;
      at = folder.rows.find(paths::last_name(path));
    }
    return at == folder.rows.end() ? nullptr : at->second.get();
  };
  for (const auto& path : work.edited())
    if (const RowRecord* row = row_at(path)) marks[row].edited = true;
  for (const auto& [path, mark] : work.transfer_marks())
    if (const RowRecord* row = row_at(path)) marks[row].transfer = mark;
  return marks;
}

Bytes place_in(BytesView key, BytesView name) {
  Bytes place;
  place.reserve(key.size() + 1 + name.size());
  place.append(key);
  place.push_back('\0');
  place.append(name);
  return place;
}

// The marks of the one row at `row_key` (its name, or in a search its full
// path), as marks_of gives them: looked up where the row lies, whatever
// the number of marks.
Marks marks_of_row(const Work& work, const CachedFolder& folder, const Bytes& key,
                   const Bytes& row_key) {
  Marks marks;
  const auto read = [&](const Bytes& path) {
    if (work.edited().contains(path)) marks.edited = true;
    if (auto at = work.transfer_marks().find(path); at != work.transfer_marks().end())
      marks.transfer = at->second;
  };
  if (folder.search) {
    read(row_key);
  } else if (auto at = work.marked_places().find(place_in(key, row_key));
             at != work.marked_places().end()) {
    for (const Bytes& path : at->second) read(path);
  }
  return marks;
}

}  // namespace

void note_marked_row(const Work& work, CachedFolder& folder, const Bytes& key, const Bytes& row_key,
                     RowRef row) {
  ++folder.version;
  note_row_at(folder, folder.version, row_key, row, row, marks_of_row(work, folder, key, row_key));
}

Bytes mark_place(BytesView path) {
  return place_in(folder_key(paths::parent_folder(path).value_or(Bytes())), paths::last_name(path));
}

void place_marks(Work& work, const Bytes& path) {
  const bool marked = work.transfer_marks().contains(path) || work.edited().contains(path);
  const Bytes place = mark_place(path);
  auto at = work.marked_places().find(place);
  if (at == work.marked_places().end()) {
    if (marked) work.marked_places().emplace(place, std::vector<Bytes>{path});
    return;
  }
  std::vector<Bytes>& paths = at->second;
  const auto held = std::find(paths.begin(), paths.end(), path);
  if (marked && held == paths.end()) paths.push_back(path);
  if (!marked && held != paths.end()) paths.erase(held);
  if (paths.empty()) work.marked_places().erase(at);
  if (work.marked_places().empty()) std::unordered_map<Bytes, std::vector<Bytes>>().swap(work.marked_places());
}

FolderSnapshot snapshot_folder(const Work& work, const Bytes& key) {
  FolderSnapshot snap;
  snapshot_folder(work, key, snap);
  return snap;
}

namespace {

// Copies the folder's rows from `from` on into `snap` from its place `at`
// (filling rows made beforehand first), at most `most` of them; the
// iterator and the place move past what was copied.
void copy_rows(const CachedFolder& folder, RowTable::const_iterator& from, std::size_t& at,
               std::size_t most, FolderSnapshot& snap) {
  const std::size_t made = snap.rows.size();
  for (std::size_t copied = 0; from != folder.rows.end() && copied < most; ++from, ++copied, ++at) {
    if (at < made) snap.rows[at] = {from->second, false, std::nullopt};
    else snap.rows.push_back({from->second, false, std::nullopt});
  }
}

// The rows' marks, once every row is copied.
void mark_snapshot(const Work& work, const CachedFolder& folder, const Bytes& key, FolderSnapshot& snap) {
  if (work.transfer_marks().empty() && work.edited().empty()) return;
  const auto marks = marks_of(work, folder, key);
  if (marks.empty()) return;
  for (auto& shown : snap.rows) {
    auto found_mark = marks.find(shown.record.get());
    if (found_mark == marks.end()) continue;
    shown.edited = found_mark->second.edited;
    shown.transfer = found_mark->second.transfer;
  }
}

}  // namespace

void snapshot_folder(const Work& work, const Bytes& key, FolderSnapshot& snap) {
  snap.inputs = folder_inputs(work, key);
  auto found = work.folders().find(key);
  if (found == work.folders().end()) {
    snap.rows.clear();
    return;
  }
  const CachedFolder& folder = found->second;
  snap.state = folder_state(folder);

  snap.rows.reserve(folder.rows.size());
  std::size_t at = 0;
  auto from = folder.rows.begin();
  copy_rows(folder, from, at, folder.rows.size(), snap);
  snap.rows.resize(at);
  mark_snapshot(work, folder, key, snap);
}

bool snapshot_folder_in_slices(BrowserCache& cache, const Bytes& key, FolderSnapshot& snap,
                               const std::function<bool()>& wanted) {
  // A slice is copied in a millisecond or two.
  constexpr std::size_t SLICE = 8192;
  // A folder that keeps changing beneath the copy is copied whole after
  // this many starts.
  constexpr int STARTS = 3;
  for (int start = 0;; ++start) {
    std::size_t at = 0;
    RowTable::const_iterator from;
    const CachedFolder* folder = nullptr;
    std::uint64_t serial = 0, version = 0, edits = 0;
    for (bool first = true;; first = false) {
      if (!wanted()) return false;
      if (!first) Work::let_waiters_in(cache);
      Work work(cache);
      auto found = work.folders().find(key);
      if (first) {
        if (start == STARTS || found == work.folders().end() || found->second.rows.size() <= SLICE) {
          snapshot_folder(work, key, snap);
          return true;
        }
        folder = &found->second;
        serial = folder->serial;
        version = folder->version;
        edits = folder->rows.edits();
        snap.inputs = folder_inputs(work, key);
        snap.state = folder_state(*folder);
        snap.rows.reserve(folder->rows.size());
        from = folder->rows.begin();
      } else if (found == work.folders().end() || &found->second != folder || folder->serial != serial ||
                 folder->version != version || folder->rows.edits() != edits) {
        // The folder moved since the first slice: the iterator may no
        // longer stand where the last slice left it.
        break;
      }
      copy_rows(*folder, from, at, SLICE, snap);
      if (from == folder->rows.end()) {
        snap.rows.resize(at);
        mark_snapshot(work, *folder, key, snap);
        return true;
      }
    }
  }
}

std::optional<std::vector<RowPatch>> changes_since(const Work& work, const Bytes& key,
                                                   std::uint64_t serial, std::uint64_t version,
                                                   std::uint64_t* upto, std::size_t most) {
  auto found = work.folders().find(key);
  if (found == work.folders().end()) return std::nullopt;
  const CachedFolder& folder = found->second;
  if (folder.serial != serial || folder.changes_from > version) return std::nullopt;
  const auto& changes = folder.changes;
  auto from = std::partition_point(changes.begin(), changes.end(),
                                   [version](const auto& c) { return c.version <= version; });
  // Sized for the changes at once: this runs under the cache lock, which a
  // listing's pages wait for.
  auto noted = static_cast<std::size_t>(changes.end() - from);
  if (upto) *upto = folder.version;
  if (upto && most > 0 && noted > most) {
    // A version's changes are taken together. The list stands as it stood
    // at a version only where no record moved: each row keeps its place,
    // and its marks are those its change noted.
    std::size_t cut = most;
    const std::uint64_t last = from[static_cast<std::ptrdiff_t>(cut - 1)].version;
    while (cut < noted && from[static_cast<std::ptrdiff_t>(cut)].version == last) ++cut;
    const bool marks_alone = std::all_of(from, from + static_cast<std::ptrdiff_t>(cut), [](const auto& c) {
      return c.marks && c.before && c.before == c.after;
    });
    if (marks_alone && cut < noted) {
      noted = cut;
      *upto = last;
    }
  }
  // Every change of a part taken kept its record: each row's record is the
  // one its change noted.
  const bool part = noted < static_cast<std::size_t>(changes.end() - from);
  std::vector<RowPatch> patch;
  patch.reserve(noted);
  std::vector<const Bytes*> keys;  // of each row of the patch
  keys.reserve(noted);
  // The first change of a row after the version holds its record then:
  // the later ones of the same row are told by sorting the changes by the
  // hashes of their keys, which allocates nothing per change.
  std::vector<std::pair<std::size_t, std::uint32_t>> hashed;  // (hash, change)
  hashed.reserve(noted);
  const std::hash<BytesView> hash;
  for (std::size_t i = 0; i < noted; ++i)
    hashed.emplace_back(hash(from[static_cast<std::ptrdiff_t>(i)].key), static_cast<std::uint32_t>(i));
  std::sort(hashed.begin(), hashed.end());
  std::vector<bool> later(noted, false);
  std::vector<bool> alone(noted, false);  // the only change of its hash
  for (std::size_t a = 0, b = 0; a < hashed.size(); a = b) {
    if (a + 1 == hashed.size() || hashed[a + 1].first != hashed[a].first) alone[hashed[a].second] = true;
    for (b = a + 1; b < hashed.size() && hashed[b].first == hashed[a].first; ++b) {
      // The same hash, in the order of the changes: a key seen before is a later change.
      for (std::size_t c = a; c < b; ++c)
        if (!later[hashed[c].second] && from[hashed[c].second].key == from[hashed[b].second].key) {
          later[hashed[b].second] = true;
          break;
        }
    }
  }
  std::vector<bool> marked;  // of each row of the patch: its marks taken from its change
  marked.reserve(noted);
  for (std::size_t i = 0; i < noted; ++i) {
    if (later[i]) continue;
    const auto it = from + static_cast<std::ptrdiff_t>(i);
    RowPatch row{it->before, {}};
    const bool told = (alone[i] || part) && it->after;
    if (told)
      row.now.record = it->after;
    else if (auto at = folder.rows.find(it->key); at != folder.rows.end())
      row.now.record = at->second;
    const bool marks_told = alone[i] && told && it->marks;
    if (marks_told) {
      row.now.edited = it->marks->edited;
      row.now.transfer = it->marks->transfer;
    }
    marked.push_back(marks_told);
    patch.push_back(std::move(row));
    keys.push_back(&it->key);
  }
  if (patch.empty() || (work.transfer_marks().empty() && work.edited().empty())) return patch;
  // Only the rows that changed are looked up: a change of a few rows costs
  // the same beside a queue of thousands of marks.
  for (std::size_t i = 0; i < patch.size(); ++i) {
    RowPatch& row = patch[i];
    if (!row.now.record || marked[i]) continue;
    Marks marks = marks_of_row(work, folder, key, *keys[i]);
    row.now.edited = marks.edited;
    row.now.transfer = std::move(marks.transfer);
  }
  return patch;
}

}  // namespace detail

using namespace detail;

void connection_back(const CacheRef& cache, std::shared_ptr<sftp::SftpClient> client,
                     std::uint64_t generation) {
  Work work(*cache);
  work.connection() = CacheConnection{std::move(client), generation};
  std::vector<Bytes> shown;
  for (auto& [key, folder] : work.folders()) {
    if (prune_views(folder))
      shown.push_back(key);
    else
      folder.stale = true;
  }
  for (const auto& key : shown) start_listing(work, key, false);
}

void wait_for_connection(const CacheRef& cache) {
  Work work(*cache);
  work.connection().reset();
  for (auto& [key, folder] : work.folders()) {
    if (!folder.listing) continue;
    const Before was = before(folder);
    abort_listing(folder);
    folder.again = folder.user_asked = false;
    folder.status = FolderStatus::Waiting;
    folder.problem.reset();
    ring_if_changed(work, folder, was);
  }
}

void set_listing_hook(const CacheRef& cache, ListingHook hook) {
  Work work(*cache);
  work.listing_hook() = std::move(hook);
}

std::vector<bool> merge_page(const CacheRef& cache, const Bytes& key,
                             const std::vector<sftp::Entry>& page, std::uint64_t listing) {
  std::vector<bool> taken(page.size(), false);
  // The records are made before the lock is taken, which the views' takes
  // wait for; each draws its id once it has its place. Links wait for the
  // complete listing, in which their targets are known. Those left unused
  // go after the lock.
  std::vector<std::shared_ptr<RowRecord>> made(page.size());
  for (std::size_t i = 0; i < page.size(); ++i)
    if (page[i].type != sftp::ItemType::Link) made[i] = std::make_shared<RowRecord>(page[i], 0);
  Work work(*cache);
  CachedFolder* folder = find_folder(work, key);
  // A page of a listing aborted or replaced meanwhile changes nothing.
  if (!folder || !folder->listing || folder->listing_id != listing) return taken;
  // A listing that ended meanwhile holds every row already.
  if (folder->listed) return taken;
  const Before was = before(*folder);
  // The page's own rows leave the folder as its pages alone made it.
  const bool pages_alone = folder->pages_alone;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (!made[i]) continue;
    const sftp::Entry& entry = page[i];
    // One look-up of the name: its place is made when it is new. A name
    // the folder holds already is merged by the complete listing.
    auto [at, placed] = folder->rows.try_emplace(entry.name);
    if (!placed) continue;
    made[i]->id = cache->next_row_id();
    at->second = std::move(made[i]);
    note_new_row(*folder, entry.name, at->second);
    taken[i] = true;
  }
  folder->pages_alone = pages_alone;
  ring_if_changed(work, *folder, was);
  return taken;
}

namespace {

// The rows of a complete listing being merged into a folder, all counted in
// the one version the merge raises.
class ListingMerge {
 public:
  ListingMerge(BrowserCache& cache, CachedFolder& folder, std::size_t count)
      : cache_(cache), folder_(folder), version_(folder.version + 1) {
    rows_.reserve(count);
  }

  // A listed entry: the row it was, kept when it holds the same.
  void entry(sftp::Entry entry) {
    RowRef old = take_old(entry.name);
    RowRef record;
    if (old && old->holds(entry)) {
      record = std::move(old);
    } else {
      note_row_at(folder_, version_, entry.name, old);
      record = old ? row_from_entry(*old, entry) : row_names(entry, cache_.next_row_id());
      changed_ = true;
    }
    Bytes name(record->name());
    rows_.insert_or_assign(std::move(name), std::move(record));
  }
  // A name whose row a page of this listing made: kept as it is. A row gone
  // meanwhile stays gone (what removed it lists the folder again).
  void taken(const Bytes& name) {
    if (rows_.contains(name)) return;
    auto at = folder_.rows.find(name);
    if (at == folder_.rows.end()) return;
    RowRef record = std::move(at->second);
    folder_.rows.erase(at);
    rows_.emplace(name, std::move(record));
  }
  // The names no longer listed go; the listed rows become the folder's.
  void finish() {
    for (auto& [name, old] : folder_.rows) note_row_at(folder_, version_, name, std::move(old));
    if (!folder_.rows.empty()) changed_ = true;
    if (changed_) folder_.version = version_;
    folder_.rows = std::move(rows_);
  }

 private:
  RowRef take_old(const Bytes& name) {
    if (auto at = folder_.rows.find(name); at != folder_.rows.end()) {
      RowRef old = std::move(at->second);
      folder_.rows.erase(at);
      return old;
    }
    // A name listed twice keeps its id and its last entry.
    if (auto twice = rows_.find(name); twice != rows_.end()) return twice->second;
    return nullptr;
  }

  BrowserCache& cache_;
  CachedFolder& folder_;
  const std::uint64_t version_;
  RowTable rows_;
  bool changed_ = false;
};

// The end of a first listing whose pages made every row the folder holds:
// those rows are all listed and stay as they are, so only the entries the
// pages left (links, a name listed twice) are merged, each as a complete
// listing merges it, in listing order. The folder's rows are not built anew.
void merge_left_in_place(BrowserCache& cache, CachedFolder& folder, sftp::TakenListing taken) {
  const std::uint64_t version = folder.version + 1;
  bool changed = false;
  for (auto& [place, entry] : taken.left) {
    auto at = folder.rows.find(entry.name);
    RowRef old = at == folder.rows.end() ? nullptr : at->second;
    if (old && old->holds(entry)) continue;
    note_row_at(folder, version, entry.name, old);
    RowRef record = old ? row_from_entry(*old, entry) : row_names(entry, cache.next_row_id());
    if (at != folder.rows.end())
      at->second = std::move(record);
    else
      folder.rows.emplace(entry.name, std::move(record));
    changed = true;
  }
  if (changed) folder.version = version;
}

// What a complete listing's end does to the folder besides its rows, once
// they are merged (`listed`) or its problem is known.
void end_listing(CachedFolder& folder, std::optional<Problem> problem, bool from_task,
                 MergeOutcome& outcome) {
  if (!problem) {
    folder.status = FolderStatus::Listed;
    folder.problem.reset();
    folder.listed = MonoClock::now();
    folder.listed_at = seconds_since_1970();
  } else if (problem->connection_gone()) {
    folder.status = FolderStatus::Waiting;
    folder.problem.reset();
    outcome.connection_problem = std::move(*problem);
  } else if (problem->is<Problem::Missing>()) {
    clear_rows(folder);
    folder.status = FolderStatus::Gone;
    folder.problem.reset();
  } else {
    folder.status = FolderStatus::Failed;
    folder.problem = std::move(*problem);
  }
  if (from_task) {
    if (folder.again && !outcome.connection_problem) {
      folder.again = false;
      outcome.again = true;
    } else {
      folder.listing = nullptr;
      folder.again = folder.user_asked = false;
    }
  }
}

}  // namespace

namespace {

// A complete listing's merge under the cache's lock: `rows` merges a good
// listing's rows into the folder and gives the domains' record; the rest
// is the same for every kind of listing.
template <class Listed, class MergeRows>
MergeOutcome merge_complete(const CacheRef& cache, const Bytes& key, Result<Listed> result,
                            bool from_task, std::uint64_t listing, MergeRows rows) {
  MergeOutcome outcome;
  Work work(*cache);
  CachedFolder* folder = find_folder(work, key);
  if (!folder) return outcome;
  if (from_task && (!folder->listing || folder->listing_id != listing)) return outcome;
  const Before was = before(*folder);
  std::optional<Problem> problem;
  if (result) {
    outcome.record = rows(*folder, std::move(*result));
  } else {
    problem = std::move(result.error());
  }
  end_listing(*folder, std::move(problem), from_task, outcome);
  ring_if_changed(work, *folder, was);
  trim(work);
  return outcome;
}

}  // namespace

// The domains' record of a listing reads the listing alone, and is made
// before the lock that the views' takes wait for.
MergeOutcome merge_listing(const CacheRef& cache, const Bytes& key,
                           Result<std::vector<sftp::Entry>> result, bool from_task,
                           std::uint64_t listing) {
  std::optional<ListingRecord> record;
  if (result) record = listing_record(key, *result);
  return merge_complete(cache, key, std::move(result), from_task, listing,
                        [&](CachedFolder& folder, std::vector<sftp::Entry> entries) {
                          ListingMerge merge(*cache, folder, entries.size());
                          for (auto& entry : entries) merge.entry(std::move(entry));
                          merge.finish();
                          return std::move(*record);
                        });
}

MergeOutcome merge_taken_listing(const CacheRef& cache, const Bytes& key,
                                 Result<sftp::TakenListing> result, bool from_task,
                                 std::uint64_t listing) {
  std::optional<ListingRecord> record;
  if (result) record = listing_record(key, *result);
  return merge_complete(cache, key, std::move(result), from_task, listing,
                        [&](CachedFolder& folder, sftp::TakenListing taken) {
                          if (folder.pages_alone) {
                            merge_left_in_place(*cache, folder, std::move(taken));
                            return std::move(*record);
                          }
                          ListingMerge merge(*cache, folder, taken.names.size());
                          auto left = taken.left.begin();
                          for (std::size_t place = 0; place < taken.names.size(); ++place) {
                            if (left != taken.left.end() && left->first == place) {
                              merge.entry(std::move(left->second));
                              ++left;
                            } else {
                              merge.taken(taken.names[place]);
                            }
                          }
                          merge.finish();
                          return std::move(*record);
                        });
}

asio::awaitable<Result<void>> ensure_listed(CacheRef cache, Bytes path) {
  const Bytes key = folder_key(path);
  if (auto refused = refused_path(key)) co_return fail(std::move(*refused));
  std::optional<CacheConnection> connection;
  {
    Work work(*cache);
    CachedFolder& folder = find_or_make_folder(work, key);
    folder.shown_at = MonoClock::now();
    if (folder.status == FolderStatus::Listed) co_return Result<void>{};
    connection = work.connection();
  }
  if (!connection) co_return fail(Problem::reconnecting());

  Bytes folder = key;
  std::shared_ptr<sftp::SftpClient> client = connection->client;
  auto listed = co_await client->list_folder(std::move(folder));
  std::optional<Problem> problem;
  if (!listed) problem = listed.error();
  MergeOutcome outcome = merge_listing(cache, key, std::move(listed), false, 0);
  if (outcome.record) {
    if (auto hook = hook_of(*cache)) hook(*outcome.record);
  }
  if (outcome.connection_problem)
    cache->notifier().connection_failed(std::move(*outcome.connection_problem),
                                        connection->generation);
  if (problem) co_return fail(std::move(*problem));
  co_return Result<void>{};
}

void refresh(const CacheRef& cache, BytesView path) {
  Work work(*cache);
  start_listing(work, folder_key(path), true);
}

std::optional<std::int64_t> listed_at(const CacheRef& cache, BytesView path) {
  Work work(*cache);
  const CachedFolder* folder = find_folder(work, folder_key(path));
  if (!folder || !folder->listed) return std::nullopt;
  return folder->listed_at;
}

bool show_hidden(const CacheRef& cache) { return cache->show_hidden(); }

bool set_show_hidden(const CacheRef& cache, bool show) {
  Work work(*cache);
  if (work.show_hidden() == show) return false;
  work.set_show_hidden(show);
  for (auto& [key, folder] : work.folders()) {
    const bool dotted = std::any_of(folder.rows.begin(), folder.rows.end(), [](const auto& row) {
      return row.second->name().starts_with('.');
    });
    if (!dotted) continue;
    const Before was = before(folder);
    raise_all(folder);
    ring_if_changed(work, folder, was);
  }
  return true;
}

}  // namespace tessaly::browse
