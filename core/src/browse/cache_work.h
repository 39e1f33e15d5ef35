// Private to the browse module: a hold of the cache's lock that defers
// what must happen without it (ringing views, spawning listing tasks), and
// the steps that run under that hold.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "browse/cache.h"
#include "browse/filter.h"
#include "browse/order.h"

namespace tessaly::browse::detail {

// Holds the cache lock from construction until release() or destruction;
// then, with no lock held, starts the listings and rings the views that the
// work under the lock asked for. The cache's tables are reached only through
// it, so only while the lock is held.
class Work {
 public:
  explicit Work(BrowserCache& cache);
  ~Work();
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  void release();
  // Between two holds of a work done in slices: the threads that wait for
  // the lock have it first.
  static void let_waiters_in(const BrowserCache& cache) { cache.mutex_.let_waiters_in(); }
  void ring(std::uint64_t window, std::uint64_t view) { rings_.emplace_back(window, view); }
  void spawn(Bytes key, std::uint64_t number, signals::Node abort);

  BrowserCache& cache;

  // The cache's tables, while the lock is held.
  std::unordered_map<Bytes, CachedFolder>& folders() { return cache.folders_; }
  const std::unordered_map<Bytes, CachedFolder>& folders() const { return cache.folders_; }
  std::map<std::pair<Bytes, Bytes>, std::uint64_t>& hidden_names() { return cache.hidden_names_; }
  const std::map<std::pair<Bytes, Bytes>, std::uint64_t>& hidden_names() const {
    return cache.hidden_names_;
  }
  std::unordered_map<Bytes, TransferMark>& transfer_marks() { return cache.transfer_marks_; }
  const std::unordered_map<Bytes, TransferMark>& transfer_marks() const {
    return cache.transfer_marks_;
  }
  std::set<Bytes>& edited() { return cache.edited_; }
  const std::set<Bytes>& edited() const { return cache.edited_; }
  std::unordered_map<Bytes, std::vector<Bytes>>& marked_places() { return cache.marked_places_; }
  const std::unordered_map<Bytes, std::vector<Bytes>>& marked_places() const {
    return cache.marked_places_;
  }
  std::optional<CacheConnection>& connection() { return cache.sftp_; }
  bool show_hidden() const { return cache.show_hidden_.load(std::memory_order_relaxed); }
  void set_show_hidden(bool show) { cache.show_hidden_.store(show, std::memory_order_relaxed); }
  ListingHook& listing_hook() { return cache.listing_hook_; }

 private:
  struct Spawn {
    Bytes key;
    std::uint64_t number;
    signals::Node abort;
  };
  std::unique_lock<CountedMutex> lock_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> rings_;
  std::vector<Spawn> spawns_;
};

// A folder's state and version, taken before a change.
struct Before {
  FolderState state;
  std::uint64_t version = 0;
};

CachedFolder* find_folder(Work& work, BytesView key);
CachedFolder& find_or_make_folder(Work& work, const Bytes& key);
FolderState folder_state(const CachedFolder& folder);
Before before(const CachedFolder& folder);
// Removes the references of ended views; true when a live one remains.
bool prune_views(CachedFolder& folder);
// The row at `key` changes, its record having been `before` (null when
// new): raises the version and notes the change for the views.
void note_row(CachedFolder& folder, const Bytes& key, RowRef before);
// The same for a row new to the folder, with the record it now holds.
void note_new_row(CachedFolder& folder, const Bytes& key, RowRef now);
// The same as part of a change already counted in `version`; `after`, when
// given, is the record the row now holds, and `marks` the marks it has.
void note_row_at(CachedFolder& folder, std::uint64_t version, const Bytes& key, RowRef before,
                 RowRef after = nullptr, std::optional<CachedFolder::Marks> marks = std::nullopt);
// The row at `row_key` (its name, or in a search its full path) of the
// folder at `key` keeps its record and takes the marks it now has: raises
// the version and notes both for the views.
void note_marked_row(const Work& work, CachedFolder& folder, const Bytes& key, const Bytes& row_key,
                     RowRef row);
// A change not known row by row: raises the version, and the views rebuild.
void raise_all(CachedFolder& folder);
// Rings every live view of the folder when its state or version moved.
void ring_if_changed(Work& work, CachedFolder& folder, const Before& before);
// Rings every live view of the folder (its version already raised).
void ring_views(Work& work, CachedFolder& folder);
void start_listing(Work& work, const Bytes& key, bool user_asked);
// A round of the folder's listing task begins: a first listing of a folder
// with no rows notes that its pages alone will make them.
void begin_round(CachedFolder& folder);
// Fresh: not stale, listed, and younger than the cache's max age.
bool fresh(const BrowserCache& cache, const CachedFolder& folder);
// Drops the folder's rows (raising its version when it had any) and forgets
// when it was listed.
void clear_rows(CachedFolder& folder);
void abort_listing(CachedFolder& folder);

FolderInputs folder_inputs(const Work& work, const Bytes& key);
// The rows the cache holds of the folder; 0 when it is not cached.
std::size_t folder_rows(const Work& work, const Bytes& key);
// The state a view reads; Loading for a folder not cached.
FolderState state_of(const Work& work, const Bytes& key);

// What a view copies of its folder under the cache lock.
struct FolderSnapshot {
  std::vector<ShownRow> rows;  // in the map's order, marks filled
  FolderState state;
  FolderInputs inputs;
};
FolderSnapshot snapshot_folder(const Work& work, const Bytes& key);
// The same into `snap`, whose rows may hold default rows made beforehand
// outside the lock (the room a large folder needs, its pages written):
// the copy under the lock then only fills them.
void snapshot_folder(const Work& work, const Bytes& key, FolderSnapshot& snap);
// The same, copied a slice of rows at a time, the cache's lock let go
// between slices: no other thread waits for it longer than a slice's copy.
// The slices make the folder as it stood at one version: where it changed
// between them the copy starts again, and after a few starts it is copied
// whole. `wanted` is asked, with no lock held, before each slice; false
// when it said the copy is no longer wanted.
bool snapshot_folder_in_slices(BrowserCache& cache, const Bytes& key, FolderSnapshot& snap,
                               const std::function<bool()>& wanted);

// Where the row a marked path names lies in a listed folder: the folder's
// key and the row's name, as one key (no path holds a NUL byte).
Bytes mark_place(BytesView path);
// The path's marks changed (a transfer mark or being edited, come or
// gone): the places of the marked rows follow.
void place_marks(Work& work, const Bytes& path);

// One row that changed since a view's list was built: its record then
// (null when it was not there) and the row now (a null record when it is
// gone), marks filled.
struct RowPatch {
  RowRef before;
  ShownRow now;
};
// The rows of the folder at `key` changed after `version`, each once; none
// when the folder is no longer the one of that serial, or when its changes
// are no longer known row by row from that version. However many changed,
// moving a list by them costs no more than building it anew: the kept
// changes are bounded by the folder's rows.
//
// With `upto`, where more than `most` changes are noted and the first of
// them only marked rows whose records stayed, only those are taken: `upto`
// is then the version the patch brings the list to, otherwise the folder's.
std::optional<std::vector<RowPatch>> changes_since(const Work& work, const Bytes& key,
                                                   std::uint64_t serial, std::uint64_t version,
                                                   std::uint64_t* upto = nullptr,
                                                   std::size_t most = 0);

// Once no listing fills the folder at `key`, forgets the changes every view
// of it has taken, and gives them to be let go of outside the lock.
std::vector<CachedFolder::RowChange> let_go_taken_changes(Work& work, const Bytes& key);

// How a view's visibility rules take a record: shown, counted as hidden,
// or left out uncounted.
enum class Visibility { Shown, Hidden, Left };
Visibility visibility(const RowRecord& record, const FolderInputs& inputs, const NameFilter& filter);

// The place of each of `rows`, sorted by the order, among `shown`, sorted
// the same: the count of shown rows that do not go after it. The windows of
// both are from the same start.
std::vector<std::uint32_t> upper_places(std::span<const ShownRow> shown,
                                        std::span<const ShownRow> rows, const Order& order);

// The rows new to a list, sorted by the order, with their windows; the
// list's windows start earlier when the new keys share fewer bits, and
// the `shown` rows' windows then move with them.
std::vector<ShownRow> sort_new_rows(std::vector<ShownRow> rows, const Order& order,
                                    KeyWindows& windows, std::span<ShownRow> shown);

// The shown list built from a snapshot, outside every lock.
struct ShownList {
  std::vector<ShownRow> rows;  // with their windows
  std::uint32_t hidden = 0;
  KeyWindows windows;
};
// `before`, when given, is a list sorted by the same order (the view's
// last): the records it shares with the new list keep their relative
// places, and only the others are sorted and merged in.
ShownList build_shown(FolderSnapshot snapshot, const NameFilter& filter, const Order& order,
                      std::span<const ShownRow> before = {});

}  // namespace tessaly::browse::detail
