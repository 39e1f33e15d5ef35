// A folder view: paging and lookups over the rows as last read, and
// take_changes, which moves the view to what the cache holds now.
#include "browse/folder_view.h"

#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "browse/cache_work.h"
#include "browse/diff.h"
#include "runtime/runtime.h"

namespace tessaly::browse {

namespace detail {

namespace {

// Rows sorted by the order: each one's sort key, one after another in
// `keys`, and its place in the caller's list. The comparisons read the
// keys, in contiguous memory, rather than records spread over the heap.
struct SortedRows {
  std::string keys;
  std::vector<SortItem> items;
};
SortedRows sorted_rows(const std::vector<ShownRow>& rows, std::span<const std::uint32_t> places,
                       const Order& order) {
  SortedRows sorted;
  std::vector<std::size_t> ends;
  ends.reserve(places.size());
  sorted.items.reserve(places.size());
  sorted.keys.reserve(places.size() * 24);
  for (const std::uint32_t i : places) {
    const RowRecord& r = *rows[i].record;
    append_sort_key(order, order_fields(r), sorted.keys);
    ends.push_back(sorted.keys.size());
    sorted.items.push_back({.index = i, .folder_like = folder_like(r.kind)});
  }
  // The buffer is whole: each item now reads its part of it, and holds
  // the first bits past those every key shares.
  std::size_t at = 0;
  std::size_t shared = std::string::npos;
  for (std::size_t n = 0; n < ends.size(); ++n) {
    sorted.items[n].key = std::string_view(sorted.keys).substr(at, ends[n] - at);
    at = ends[n];
    shared = std::min(shared, common_bits(sorted.items[0].key, sorted.items[n].key));
  }
  for (auto& item : sorted.items) item.head = key_head(item.key, shared);
  sort_items(order, std::span<SortItem>(sorted.items),
             [&rows](std::uint32_t i) { return order_fields(*rows[i].record); });
  return sorted;
}

// Where the windows of rows with the given keys start: at the bits they
// all share, with those of the list's reference when it has one.
void share_windows(KeyWindows& windows, std::span<const SortItem> items) {
  for (const auto& item : items) {
    if (!windows.known) {
      windows = {true, item.key.size() * 8, std::string(item.key)};
      continue;
    }
    windows.from_bit = std::min(windows.from_bit, common_bits(windows.reference, item.key));
  }
}

// The windows of a whole list, from its rows' keys.
KeyWindows window_all(std::vector<ShownRow>& rows, const Order& order) {
  SortedRows keyed;
  std::vector<std::size_t> ends;
  ends.reserve(rows.size());
  for (const auto& row : rows) {
    append_sort_key(order, order_fields(*row.record), keyed.keys);
    ends.push_back(keyed.keys.size());
  }
  std::size_t at = 0;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    keyed.items.push_back({.key = std::string_view(keyed.keys).substr(at, ends[n] - at),
                           .index = static_cast<std::uint32_t>(n),
                           .folder_like = folder_like(rows[n].record->kind)});
    at = ends[n];
  }
  KeyWindows windows;
  share_windows(windows, keyed.items);
  for (const auto& item : keyed.items)
    rows[item.index].window = key_window(order, item.key, windows.from_bit, item.folder_like);
  return windows;
}

// Beyond this share of new rows, sorting them all costs less than merging.
constexpr std::size_t MERGE_AT_MOST = 4;  // one in four

// The places of the visible rows in order, those that `before` holds in
// its order and the others merged in.
std::vector<std::uint32_t> merged_places(const std::vector<ShownRow>& rows,
                                         std::span<const std::uint32_t> visible,
                                         std::span<const ShownRow> before, const Order& order) {
  std::unordered_map<const RowRecord*, std::uint32_t> place;
  place.reserve(visible.size());
  for (const std::uint32_t i : visible) place.emplace(rows[i].record.get(), i);
  std::vector<std::uint32_t> kept;
  kept.reserve(std::min(before.size(), visible.size()));
  std::vector<bool> is_kept(rows.size(), false);
  for (const auto& old : before) {
    auto found = place.find(old.record.get());
    if (found == place.end() || is_kept[found->second]) continue;
    kept.push_back(found->second);
    is_kept[found->second] = true;
  }
  std::vector<std::uint32_t> fresh;
  for (const std::uint32_t i : visible)
    if (!is_kept[i]) fresh.push_back(i);
  auto indexes = [](const SortedRows& sorted) {
    std::vector<std::uint32_t> out;
    out.reserve(sorted.items.size());
    for (const auto& item : sorted.items) out.push_back(item.index);
    return out;
  };
  if (fresh.size() > visible.size() / MERGE_AT_MOST) return indexes(sorted_rows(rows, visible, order));

  fresh = indexes(sorted_rows(rows, fresh, order));
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    return order_less(order, order_fields(*rows[a].record), order_fields(*rows[b].record));
  };
  std::vector<std::uint32_t> merged;
  merged.reserve(visible.size());
  auto from = kept.begin();
  for (const std::uint32_t i : fresh) {
    auto to = std::upper_bound(from, kept.end(), i, less);
    merged.insert(merged.end(), from, to);
    merged.push_back(i);
    from = to;
  }
  merged.insert(merged.end(), from, kept.end());
  return merged;
}

// One search of the shown rows: the place looked for is in [base, base + length].
struct Search {
  std::uint32_t base = 0;
  std::uint32_t length = 0;
};

// What a search compares with the shown rows: the row's window, and its
// fields for the rows whose windows cannot tell.
struct Sought {
  std::uint32_t window = 0;
  OrderFields fields;
};

// Runs the searches side by side, a step of each in turn, until each has
// its place: the place of row q is the count of shown rows that do not go
// after it. Most steps read the shown row's window alone; a large list is
// larger than the processor's caches, so each step asks early for the
// shown row a step a little further on reads, and the memory then answers
// many at once rather than one after another.
void run_searches(std::span<const ShownRow> shown, std::span<const Sought> rows,
                  std::span<const std::uint32_t> which, std::span<Search> searches,
                  const Order& order) {
  constexpr std::size_t AHEAD = 16;  // searches between asking for a row and reading it
  const std::size_t m = which.size();
  for (bool more = true; more;) {
    more = false;
    for (std::size_t q = 0; q < m; ++q) {
      if (q + AHEAD < m) {
        const Search& ahead = searches[q + AHEAD];
        if (ahead.length != 0) __builtin_prefetch(&shown[ahead.base + ahead.length / 2]);
      }
      Search& s = searches[q];
      if (s.length == 0) continue;
      const std::uint32_t half = s.length / 2;
      const ShownRow& probe = shown[s.base + half];
      const Sought& row = rows[which[q]];
      int cmp = window_cmp(order, row.window, probe.window);
      if (cmp == 0) cmp = order_less(order, row.fields, order_fields(*probe.record)) ? -1 : 1;
      if (cmp > 0) {
        s.base += half + 1;
        s.length -= half + 1;
      } else {
        s.length = half;
      }
      more = more || s.length > 0;
    }
  }
}

}  // namespace

std::vector<std::uint32_t> upper_places(std::span<const ShownRow> shown,
                                        std::span<const ShownRow> rows, const Order& order) {
  const std::size_t k = rows.size();
  std::vector<std::uint32_t> places(k, 0);
  if (k == 0 || shown.empty()) return places;
  std::vector<Sought> sought;
  sought.reserve(k);
  for (const auto& row : rows) sought.push_back({row.window, order_fields(*row.record)});
  // The first and the last row are placed among all the shown rows; then,
  // by halving steps, each row between two placed ones only between their
  // places, which the order of the rows bounds it to. A row then takes
  // about as many comparisons as the shown rows between two new ones
  // need, not as many as the whole list needs.
  std::vector<std::uint32_t> which;
  std::vector<Search> searches;
  which.push_back(0);
  if (k > 1) which.push_back(static_cast<std::uint32_t>(k - 1));
  searches.assign(which.size(), Search{0, static_cast<std::uint32_t>(shown.size())});
  run_searches(shown, sought, which, searches, order);
  for (std::size_t q = 0; q < which.size(); ++q) places[which[q]] = searches[q].base;
  std::size_t step = 1;
  while (step * 2 < k) step *= 2;
  for (; step >= 1 && k > 2; step /= 2) {
    // The rows at odd multiples of the step: those at even ones are placed.
    which.clear();
    searches.clear();
    for (std::size_t j = step; j < k - 1; j += 2 * step) {
      const std::size_t after = std::min(j + step, k - 1);
      which.push_back(static_cast<std::uint32_t>(j));
      searches.push_back({places[j - step], places[after] - places[j - step]});
    }
    run_searches(shown, sought, which, searches, order);
    for (std::size_t q = 0; q < which.size(); ++q) places[which[q]] = searches[q].base;
  }
  return places;
}

std::vector<ShownRow> sort_new_rows(std::vector<ShownRow> rows, const Order& order,
                                    KeyWindows& windows, std::span<ShownRow> shown) {
  std::vector<std::uint32_t> all(rows.size());
  std::iota(all.begin(), all.end(), 0u);
  const SortedRows sorted = sorted_rows(rows, all, order);
  const KeyWindows was = windows;
  share_windows(windows, sorted.items);
  // The shown rows' windows move to where the new rows' keys let them
  // start: from what they hold and the bits every key shares.
  if (was.known && windows.from_bit < was.from_bit)
    for (auto& row : shown)
      row.window = widen_window(row.window, windows.reference, windows.from_bit, was.from_bit);
  std::vector<ShownRow> in_order;
  in_order.reserve(rows.size());
  for (const auto& item : sorted.items) {
    in_order.push_back(std::move(rows[item.index]));
    in_order.back().window = key_window(order, item.key, windows.from_bit, item.folder_like);
  }
  return in_order;
}

Visibility visibility(const RowRecord& r, const FolderInputs& inputs, const NameFilter& filter) {
  const BytesView name = r.name();
  // Neither the markers nor the names the session hides are counted.
  if (never_shown(name) || (!inputs.hidden_names.empty() && inputs.hidden_names.contains(Bytes(name))))
    return Visibility::Left;
  if (!name.empty() && name.front() == '.' && !inputs.show_hidden) return Visibility::Hidden;
  if (!matches_folded(filter, r.folded_key())) return Visibility::Left;
  return Visibility::Shown;
}

ShownList build_shown(FolderSnapshot snapshot, const NameFilter& filter, const Order& order,
                      std::span<const ShownRow> before) {
  ShownList list;
  const FolderInputs& inputs = snapshot.inputs;
  auto& rows = snapshot.rows;
  std::vector<std::uint32_t> visible;
  visible.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    switch (visibility(*rows[i].record, inputs, filter)) {
      case Visibility::Shown:
        visible.push_back(static_cast<std::uint32_t>(i));
        break;
      case Visibility::Hidden:
        ++list.hidden;
        break;
      case Visibility::Left:
        break;
    }
  }
  if (before.empty()) {
    // The keys that sorted the rows give their windows.
    const SortedRows sorted = sorted_rows(rows, visible, order);
    share_windows(list.windows, sorted.items);
    list.rows.reserve(sorted.items.size());
    for (const auto& item : sorted.items) {
      list.rows.push_back(std::move(rows[item.index]));
      list.rows.back().window = key_window(order, item.key, list.windows.from_bit, item.folder_like);
    }
    return list;
  }
  const std::vector<std::uint32_t> places = merged_places(rows, visible, before, order);
  // No row moved until the order was known.
  list.rows.reserve(places.size());
  for (const std::uint32_t i : places) list.rows.push_back(std::move(rows[i]));
  list.windows = window_all(list.rows, order);
  return list;
}

}  // namespace detail

namespace {
std::uint32_t u32(std::size_t n) { return static_cast<std::uint32_t>(n); }
}  // namespace

FolderView::FolderView(CacheRef cache, std::uint64_t id, std::uint64_t window, Bytes path,
                       Order order)
    : cache_(std::move(cache)), id_(id), window_(window), path_(std::move(path)), order_(order) {}

Bytes FolderView::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

std::vector<Row> FolderView::rows(std::uint32_t start, std::uint32_t length) const {
  std::lock_guard lock(mutex_);
  const std::uint64_t count = shown_.size();
  const std::uint64_t first = std::min<std::uint64_t>(start, count);
  const std::uint64_t last = std::min<std::uint64_t>(first + length, count);
  std::vector<Row> out;
  out.reserve(last - first);
  for (std::uint64_t i = first; i < last; ++i) out.push_back(make_row(shown_[i]));
  return out;
}

void FolderView::glance(std::uint32_t start, std::uint32_t length,
                        const std::function<void(const RowGlance&)>& visit) const {
  // The records of a large list lie all over the heap, in no order of the
  // list's: each is asked for some rows before it is read, its texts a few
  // rows later, so that the memory's answers come in together rather than
  // one after the other.
  constexpr std::size_t RECORD_AHEAD = 16;
  constexpr std::size_t TEXTS_AHEAD = 8;
  // The records are taken a slice at a time under the lock and visited
  // without it: the visitor may take the cache's lock, which comes first.
  constexpr std::size_t A_SLICE = 4096;
  std::vector<RowRef> records;
  for (std::size_t from = start;;) {
    records.clear();
    {
      std::lock_guard lock(mutex_);
      const std::size_t count = shown_.size();
      const std::size_t end = std::min<std::size_t>(std::uint64_t(start) + length, count);
      if (from >= end) return;
      const std::size_t last = std::min(end, from + A_SLICE);
      records.reserve(last - from);
      for (std::size_t at = from; at < last; ++at) records.push_back(shown_[at].record);
      from = last;
    }
    const std::size_t taken = records.size();
    for (std::size_t at = 0; at < taken; ++at) {
      if (at + RECORD_AHEAD < taken) __builtin_prefetch(records[at + RECORD_AHEAD].get());
      if (at + TEXTS_AHEAD < taken) records[at + TEXTS_AHEAD]->prefetch_texts();
      const RowRecord& r = *records[at];
      visit(RowGlance{r.id, r.name(), r.display(), r.kind, r.size(), r.mode(), r.location()});
    }
  }
}

std::vector<RowKind> FolderView::kinds_at(std::span<const std::uint32_t> indexes) const {
  // As a glance: the records of rows some places on are asked for first.
  constexpr std::size_t AHEAD = 16;
  std::vector<RowKind> kinds;
  kinds.reserve(indexes.size());
  std::lock_guard lock(mutex_);
  const std::size_t count = shown_.size();
  for (std::size_t at = 0; at < indexes.size(); ++at) {
    if (at + AHEAD < indexes.size() && indexes[at + AHEAD] < count) __builtin_prefetch(shown_[indexes[at + AHEAD]].record.get());
    kinds.push_back(indexes[at] < count ? shown_[indexes[at]].record->kind : RowKind::Other);
  }
  return kinds;
}

std::uint32_t FolderView::count() const {
  std::lock_guard lock(mutex_);
  return u32(shown_.size());
}

std::uint32_t FolderView::hidden() const {
  std::lock_guard lock(mutex_);
  return hidden_;
}

FolderState FolderView::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<std::int64_t> FolderView::listed_at() const { return browse::listed_at(cache_, path()); }

std::optional<std::uint32_t> FolderView::index_of(BytesView name) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].record->name() == name) return u32(i);
  return std::nullopt;
}

std::optional<std::uint32_t> FolderView::index_of_id(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].record->id == id) return u32(i);
  return std::nullopt;
}

std::optional<std::uint32_t> FolderView::first_starting_with(std::string_view typed) const {
  const std::string folded = names::fold(typed).key;
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].record->folded_key().starts_with(folded)) return u32(i);
  return std::nullopt;
}

void FolderView::set_filter(std::string_view text) {
  NameFilter filter = fold_filter(text);
  bool ring = false;
  {
    std::lock_guard lock(mutex_);
    if (filter == filter_) return;
    filter_ = std::move(filter);
    ring = reset_locked();
  }
  if (ring) cache_->notifier().ring(window_, id_);
}

namespace detail {
// An empty list with the capacity a growing list will need next, whose
// pages a thread of the blocking pool has written once: the first write of
// a page is what a growth of a large list spends most of its time on, and
// the window's thread is then spared it.
struct SpareRows {
  std::vector<ShownRow> rows;
  std::atomic<bool> ready{false};
};
}  // namespace detail

namespace detail {
// A new order or filter's list, built off the thread that asked for it.
struct BuiltAhead {
  NameFilter filter;
  Order order;
  // Set on the pool once built, under the view lock.
  bool ready = false;
  ShownList list;
  FolderState state;
  FolderInputs inputs;
  std::vector<std::uint32_t> moved_to;
  std::vector<RowKind> kinds;
};
}  // namespace detail

namespace {
// Where each of `before`'s rows stands in `after`, by its index before;
// GONE for the rows `after` does not hold. Rows are told by their ids.
std::vector<std::uint32_t> moved_to(std::span<const std::uint64_t> before, const std::vector<ShownRow>& after) {
  std::unordered_map<std::uint64_t, std::uint32_t> now;
  now.reserve(after.size());
  for (std::size_t at = 0; at < after.size(); ++at) now.emplace(after[at].record->id, static_cast<std::uint32_t>(at));
  std::vector<std::uint32_t> moved;
  moved.reserve(before.size());
  for (const std::uint64_t id : before) {
    const auto found = now.find(id);
    moved.push_back(found == now.end() ? FolderChanges::GONE : found->second);
  }
  return moved;
}

std::vector<RowKind> kinds_of(std::span<const ShownRow> rows) {
  std::vector<RowKind> kinds;
  kinds.reserve(rows.size());
  for (const auto& row : rows) kinds.push_back(row.record->kind);
  return kinds;
}

// Where the shown rows, sorted by `less`, hold that record: among those of
// its sort keys, by its identity.
template <typename Less>
std::optional<std::uint32_t> place_of(const std::vector<ShownRow>& shown, const RowRef& record,
                                      const Less& less) {
  const ShownRow probe{record, false, std::nullopt};
  auto at = std::lower_bound(shown.begin(), shown.end(), probe, less);
  for (; at != shown.end() && !less(probe, *at); ++at)
    if (at->record == record) return u32(at - shown.begin());
  return std::nullopt;
}

std::vector<std::uint64_t> ids_of(std::span<const ShownRow> rows) {
  std::vector<std::uint64_t> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(row.record->id);
  return ids;
}

// A listing runs, and its notes trim the changes the views took.
bool being_listed(const FolderState& state) {
  return state.is<FolderState::Loading>() || state.is<FolderState::Refreshing>();
}

// Smaller lists grow in far less than a frame.
constexpr std::size_t SPARE_FROM = 65'536;

// Room for `capacity` rows, of which the pages of the first `written` are
// written: those the rows held now move into. The rest are written as rows
// come, a take's worth at a time.
std::shared_ptr<detail::SpareRows> ready_spare(api::Runtime& runtime, std::size_t capacity,
                                               std::size_t written) {
  // Allocated here, as the list's own growth would: only the writing goes
  // to the pool.
  auto spare = std::make_shared<detail::SpareRows>();
  spare->rows.reserve(capacity);
  asio::post(runtime.blocking_executor(), [spare, written] {
    // Bytes of storage no row lives in yet: one written per page.
    auto* bytes = reinterpret_cast<volatile unsigned char*>(spare->rows.data());
    for (std::size_t at = 0; at < written * sizeof(ShownRow); at += 4096) bytes[at] = 0;
    spare->ready.store(true, std::memory_order_release);
  });
  return spare;
}
}  // namespace

FolderChanges FolderView::take_changes() {
  std::lock_guard take(take_mutex_);
  const bool was_listed = being_listed(state());
  FolderChanges changes = take_held();
  const bool moved = changes.reset || !changes.removed.empty() || !changes.inserted.empty() ||
                     !changes.changed.empty();
  // A buffer readied for a listing's growth goes once no listing runs,
  // whether the last take patched the list or built it anew.
  if (!being_listed(changes.state)) spare_ = nullptr;
  if (!being_listed(changes.state) && (moved || was_listed)) {
    // The changes just taken may be the last this view needs of the
    // cache's log: once every view has them they go.
    const Bytes at = path();
    std::vector<CachedFolder::RowChange> forgotten;
    {
      detail::Work work(*cache_);
      forgotten = detail::let_go_taken_changes(work, at);
    }
    // Thousands of them (a queue's marks) go on the pool, as the rows a
    // rebuild lets go of do.
    constexpr std::size_t LET_GO_ON_THE_POOL_FROM = 1024;
    if (forgotten.size() >= LET_GO_ON_THE_POOL_FROM)
      asio::post(cache_->runtime().blocking_executor(), [gone = std::move(forgotten)]() mutable { gone.clear(); });
  }
  return changes;
}

FolderChanges FolderView::take_held() {
  detail::FolderSnapshot snapshot;
  NameFilter filter;
  Order order;
  bool reset = false;
  bool sorted_alike = false;  // the shown rows are sorted by the order
  // What the take gives when the shown rows stay as they are.
  const auto unchanged = [this] {
    FolderChanges same;
    same.count = u32(shown_.size());
    same.hidden = hidden_;
    same.state = state_;
    return same;
  };
  // A list being built ahead keeps the rows as they stand, and is left for
  // a newer one when the order or the filter changed again; one built is
  // taken. Neither asks the cache, whose lock the building may hold.
  std::shared_ptr<detail::BuiltAhead> ready;
  std::shared_ptr<detail::BuiltAhead> start;  // to build
  {
    std::lock_guard view_lock(mutex_);
    if (ahead_) {
      const bool again = std::exchange(reset_pending_, false);
      rung_ = false;
      if (again) {
        ahead_ = start = std::make_shared<detail::BuiltAhead>();
        ahead_->filter = filter_;
        ahead_->order = order_;
      } else if (ahead_->ready) {
        ready = std::exchange(ahead_, nullptr);
      } else {
        return unchanged();
      }
    }
  }
  if (ready) {
    FolderInputs now;
    {
      detail::Work work(*cache_);
      std::lock_guard view_lock(mutex_);
      now = detail::folder_inputs(work, path_);
    }
    return adopt_ahead(*ready, now);
  }
  if (start) {
    build_ahead(std::move(start));
    return unchanged();
  }
  bool more = false;  // changes are left for the next take
  for (bool patching = true;; patching = false) {
    std::optional<std::vector<detail::RowPatch>> patch;
    FolderState now;
    FolderInputs inputs;
    {
      detail::Work work(*cache_);
      std::lock_guard view_lock(mutex_);
      reset = reset_pending_;
      reset_pending_ = false;
      rung_ = false;
      inputs = detail::folder_inputs(work, path_);
      if (reset && detail::folder_rows(work, path_) >= BUILT_AHEAD_FROM) {
        ahead_ = start = std::make_shared<detail::BuiltAhead>();
        ahead_->filter = filter_;
        ahead_->order = order_;
        state_ = detail::state_of(work, path_);
      } else {
        const bool same_list = !reset && built_ && built_->filter == filter_ && built_->order == order_;
        if (same_list && built_->inputs == inputs) {
          // Nothing the list was built from moved: the rows hold, only the
          // state may have.
          state_ = detail::state_of(work, path_);
          return unchanged();
        }
        const FolderInputs& was = built_ ? built_->inputs : inputs;
        if (patching && same_list && inputs.serial != 0 && was.key == inputs.key &&
            was.serial == inputs.serial && was.show_hidden == inputs.show_hidden &&
            was.hidden_names == inputs.hidden_names) {
          std::uint64_t upto = 0;
          patch = detail::changes_since(work, path_, inputs.serial, was.version, &upto, MARKS_A_TAKE);
          if (patch) now = detail::state_of(work, path_);
          // The rest is the next take's: the list stands as it stood then.
          more = patch && upto < inputs.version;
          if (more) inputs.version = upto;
        }
        if (!patch) {
          snapshot = detail::snapshot_folder(work, path_);
          filter = filter_;
          order = order_;
          sorted_alike = built_ && built_->order == order_;
        }
      }
    }
    if (start) {
      // Only a take, under the take lock, sets the list to build.
      build_ahead(std::move(start));
      return unchanged();
    }
    if (!patch) break;
    if (auto changes = take_patch(*patch, std::move(now), std::move(inputs))) {
      if (more) ring_again();
      return *changes;
    }
    more = false;
  }
  FolderState state = snapshot.state;
  Built built{snapshot.inputs, filter, order};
  // The shown rows change only under the take lock, which this call holds:
  // they are read here without the view lock.
  std::span<const ShownRow> before;
  if (sorted_alike) before = shown_;
  detail::ShownList list = detail::build_shown(std::move(snapshot), filter, order, before);

  FolderChanges changes;
  if (reset) {
    changes.moved_to = moved_to(ids_of(shown_), list.rows);
    changes.kinds = kinds_of(list.rows);
  }
  std::vector<ShownRow> old;  // let go of after the view lock
  std::lock_guard view_lock(mutex_);
  if (reset) {
    changes.reset = true;
  } else {
    ListDiff diff = diff_listing(shown_, list.rows);
    changes.removed = std::move(diff.removed);
    changes.inserted = std::move(diff.inserted);
    changes.changed = std::move(diff.changed);
  }
  old = std::exchange(shown_, std::move(list.rows));
  windows_ = std::move(list.windows);
  state_ = state;
  hidden_ = list.hidden;
  built_ = std::move(built);
  changes.count = u32(shown_.size());
  changes.hidden = hidden_;
  changes.state = std::move(state);
  return changes;
}

void FolderView::build_ahead(std::shared_ptr<detail::BuiltAhead> ahead) {
  asio::post(cache_->runtime().blocking_executor(), [weak = weak_from_this(), ahead = std::move(ahead)] {
    if (const auto view = weak.lock()) view->fill_ahead(*ahead);
  });
}

// The snapshot is taken here too: copying a large folder's rows out of the
// cache is the first part of the work. The window's thread takes the locks
// this reads under (the view's to draw the rows, the cache's to take
// changes), so each is held a slice of rows at a time; a list no longer
// wanted stops at the next slice.
void FolderView::fill_ahead(detail::BuiltAhead& ahead) {
  constexpr std::size_t IDS_A_SLICE = 16384;
  const auto wanted = [&] {
    std::lock_guard view_lock(mutex_);
    return ahead_.get() == &ahead;
  };
  Bytes path;
  std::size_t shown = 0;
  {
    std::lock_guard view_lock(mutex_);
    if (ahead_.get() != &ahead) return;
    path = path_;
    shown = shown_.size();
  }
  // No take changes the shown rows while this list is wanted and not
  // built: the slices read one list.
  std::vector<std::uint64_t> before;
  before.reserve(shown);
  while (before.size() < shown) {
    mutex_.let_waiters_in();
    std::lock_guard view_lock(mutex_);
    if (ahead_.get() != &ahead) return;
    const std::size_t last = std::min(shown, before.size() + IDS_A_SLICE);
    for (std::size_t at = before.size(); at < last; ++at) before.push_back(shown_[at].record->id);
  }
  // The room for the rows is made before the cache's lock is taken: under
  // it the rows are only copied.
  detail::FolderSnapshot snapshot;
  std::size_t rows = 0;
  {
    detail::Work work(*cache_);
    rows = detail::folder_rows(work, path);
  }
  if (!wanted()) return;
  snapshot.rows.resize(rows);
  if (!detail::snapshot_folder_in_slices(*cache_, path, snapshot, wanted)) return;
  FolderState state = snapshot.state;
  FolderInputs inputs = snapshot.inputs;
  detail::ShownList list = detail::build_shown(std::move(snapshot), ahead.filter, ahead.order);
  std::vector<std::uint32_t> moved = moved_to(before, list.rows);
  std::vector<RowKind> kinds = kinds_of(list.rows);
  bool ring = false;
  {
    std::lock_guard view_lock(mutex_);
    if (ahead_.get() != &ahead) return;
    ahead.list = std::move(list);
    ahead.state = std::move(state);
    ahead.inputs = std::move(inputs);
    ahead.moved_to = std::move(moved);
    ahead.kinds = std::move(kinds);
    ahead.ready = true;
    ring = !std::exchange(rung_, true);
  }
  if (ring) cache_->notifier().ring(window_, id_);
}

FolderChanges FolderView::adopt_ahead(detail::BuiltAhead& ahead, const FolderInputs& now) {
  FolderChanges changes;
  changes.reset = true;
  changes.moved_to = std::move(ahead.moved_to);
  changes.kinds = std::move(ahead.kinds);
  auto old = std::make_shared<std::vector<ShownRow>>();
  bool ring = false;
  {
    std::lock_guard view_lock(mutex_);
    *old = std::exchange(shown_, std::move(ahead.list.rows));
    windows_ = std::move(ahead.list.windows);
    state_ = std::move(ahead.state);
    hidden_ = ahead.list.hidden;
    built_ = Built{ahead.inputs, std::move(ahead.filter), ahead.order};
    changes.count = u32(shown_.size());
    changes.hidden = hidden_;
    changes.state = state_;
    // The cache moved while the list was built: the next take brings the
    // list up to it.
    if (!(built_->inputs == now)) ring = !std::exchange(rung_, true);
  }
  // The former rows go on the pool: letting go of a large list is no
  // work for the window's thread.
  asio::post(cache_->runtime().blocking_executor(), [old = std::move(old)]() mutable { old.reset(); });
  if (ring) cache_->notifier().ring(window_, id_);
  return changes;
}

std::optional<FolderChanges> FolderView::take_patch(std::vector<detail::RowPatch>& patch,
                                                    FolderState state, FolderInputs inputs) {
  // From this many rows whose records stayed, finding each where it stands
  // costs less than placing each again.
  constexpr std::size_t MARKED_FROM = 512;
  if (patch.size() >= MARKED_FROM &&
      std::all_of(patch.begin(), patch.end(),
                  [](const detail::RowPatch& row) { return row.before && row.before == row.now.record; }))
    return take_marks(patch, std::move(state), std::move(inputs));
  // The take lock is held and the list was built with this filter and
  // order, which only a reset changes: the shown rows, the filter and the
  // order are read without the view lock.
  const Order order = built_->order;
  const NameFilter& filter = built_->filter;
  const FolderInputs& was = built_->inputs;
  auto fields = [](const ShownRow& row) { return order_fields(*row.record); };
  auto less = [&](const ShownRow& a, const ShownRow& b) {
    return order_less(order, fields(a), fields(b));
  };

  // Where each changed row was shown and where it is shown now.
  struct Gone {
    std::uint32_t at;
    std::uint64_t id;
  };
  std::vector<Gone> gone;
  std::vector<ShownRow> came;
  std::int64_t hidden = hidden_;
  for (auto& row : patch) {
    if (row.before) {
      const auto kind = detail::visibility(*row.before, was, filter);
      if (kind == detail::Visibility::Hidden) --hidden;
      if (kind == detail::Visibility::Shown) {
        const std::optional<std::uint32_t> at = place_of(shown_, row.before, less);
        if (!at) return std::nullopt;
        gone.push_back({*at, row.before->id});
      }
    }
    if (row.now.record) {
      const auto kind = detail::visibility(*row.now.record, inputs, filter);
      if (kind == detail::Visibility::Hidden) ++hidden;
      if (kind == detail::Visibility::Shown) came.push_back(std::move(row.now));
    }
  }
  std::sort(gone.begin(), gone.end(), [](const Gone& a, const Gone& b) { return a.at < b.at; });
  // Sorted as a whole list is, on their sort keys, which give their windows.
  came = detail::sort_new_rows(std::move(came), order, windows_, shown_);
  // The rows that did not change keep their order: each new row goes after
  // those of them that do not go after it.
  const std::vector<std::uint32_t> places = detail::upper_places(shown_, came, order);
  std::vector<std::uint32_t> came_at;
  came_at.reserve(came.size());
  auto gone_before = gone.begin();
  for (std::size_t j = 0; j < came.size(); ++j) {
    // The places grow with j: the gone rows before one are counted on.
    while (gone_before != gone.end() && gone_before->at < places[j]) ++gone_before;
    came_at.push_back(u32(places[j] - (gone_before - gone.begin()) + j));
  }

  // A row in both lists is neither removed nor inserted as long as it kept
  // its place among the rows in both; then the comparison of the two whole
  // lists keeps every such row, and its changes are these. A row that moved
  // leaves the choice of the rows kept to that comparison.
  std::unordered_map<std::uint64_t, std::uint32_t> old_at;  // id to its old place
  for (const auto& g : gone) old_at.emplace(g.id, g.at);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;  // (old, new) places
  FolderChanges changes;
  for (std::size_t j = 0; j < came.size(); ++j) {
    auto found = old_at.find(came[j].record->id);
    if (found == old_at.end()) {
      changes.inserted.push_back(came_at[j]);
    } else {
      kept.emplace_back(found->second, came_at[j]);
      old_at.erase(found);
    }
  }
  for (const auto& g : gone)
    if (old_at.contains(g.id)) changes.removed.push_back(g.at);
  auto below = [](const std::vector<std::uint32_t>& sorted, std::uint32_t at) {
    return std::lower_bound(sorted.begin(), sorted.end(), at) - sorted.begin();
  };
  for (const auto& [o, n] : kept)
    if (o - below(changes.removed, o) != n - below(changes.inserted, n)) return std::nullopt;
  for (std::size_t j = 0, k = 0; j < came.size(); ++j) {
    if (k == kept.size() || kept[k].second != came_at[j]) continue;
    if (!same_row(shown_[kept[k].first], came[j])) changes.changed.push_back(came_at[j]);
    ++k;
  }
  std::reverse(changes.removed.begin(), changes.removed.end());

  // While a listing grows a large list, its next buffer is readied once
  // the list fills three quarters of this one, which at the rate pages
  // come leaves the pool a take or more to write it; a growth takes it
  // when it is ready.
  const std::size_t count = shown_.size() - gone.size() + came.size();
  std::vector<ShownRow> outgrown;  // let go of after the view lock
  std::shared_ptr<detail::SpareRows> outgrown_spare;
  if (being_listed(state) && !spare_ && count >= SPARE_FROM && count * 4 >= shown_.capacity() * 3)
    spare_ = ready_spare(cache_->runtime(), 2 * shown_.capacity(), shown_.capacity());
  std::vector<ShownRow> old;  // let go of after the view lock
  std::lock_guard view_lock(mutex_);
  if (count > shown_.capacity() && spare_) {
    // One not ready yet is left to its thread: the list grows as it would.
    if (spare_->ready.load(std::memory_order_acquire) && spare_->rows.capacity() >= count) {
      std::vector<ShownRow>& grown = spare_->rows;
      grown.insert(grown.end(), std::make_move_iterator(shown_.begin()),
                   std::make_move_iterator(shown_.end()));
      outgrown = std::exchange(shown_, std::move(grown));
    }
    outgrown_spare = std::move(spare_);
  }
  constexpr std::size_t IN_PLACE_AT_MOST = 16;
  const bool same_places =
      gone.size() == came.size() &&
      std::equal(gone.begin(), gone.end(), came_at.begin(),
                 [](const Gone& g, std::uint32_t at) { return g.at == at; });
  if (same_places) {
    // Each new row takes the place of one that left (a row that changed
    // and kept its place): no other row moves.
    for (std::size_t j = 0; j < came.size(); ++j)
      old.push_back(std::exchange(shown_[came_at[j]], std::move(came[j])));
  } else if (gone.size() + came.size() <= IN_PLACE_AT_MOST) {
    for (auto g = gone.rbegin(); g != gone.rend(); ++g) shown_.erase(shown_.begin() + g->at);
    for (std::size_t j = 0; j < came.size(); ++j)
      shown_.insert(shown_.begin() + came_at[j], std::move(came[j]));
  } else {
    // In place: the gone rows leave, from the front, then the new rows go
    // in from the back, each kept row moved once at most per pass; the list
    // is not made again beside itself.
    std::size_t to = gone.empty() ? shown_.size() : 0;
    for (std::size_t from = to, next_gone = 0; from < shown_.size(); ++from) {
      if (next_gone < gone.size() && gone[next_gone].at == from) {
        old.push_back(std::move(shown_[from]));
        ++next_gone;
        continue;
      }
      if (to != from) shown_[to] = std::move(shown_[from]);
      ++to;
    }
    const std::size_t kept = to;
    shown_.resize(kept + came.size());
    std::size_t from = kept;  // one past the last kept row not yet placed
    for (std::size_t j = came.size(); j-- > 0;) {
      // The kept rows that go after new row j: those from came_at[j] - j on.
      const std::size_t target = came_at[j];
      while (from + j > target) {
        --from;
        shown_[from + j + 1] = std::move(shown_[from]);
      }
      shown_[target] = std::move(came[j]);
    }
  }
  state_ = state;
  hidden_ = static_cast<std::uint32_t>(hidden);
  built_->inputs = std::move(inputs);
  changes.count = u32(shown_.size());
  changes.hidden = hidden_;
  changes.state = std::move(state);
  return changes;
}

std::optional<FolderChanges> FolderView::take_marks(std::vector<detail::RowPatch>& patch,
                                                    FolderState state, FolderInputs inputs) {
  // A record that stayed is shown or not as it was: the patch is taken only
  // with the same hidden names and filter, and the rows not found among
  // the shown ones are those not shown. The records themselves are not
  // read: each is a reach into memory far from the others.
  std::vector<std::pair<std::uint32_t, std::size_t>> found;  // (place, row of the patch)
  found.reserve(std::min(patch.size(), shown_.size()));
  // Beside a list many times longer, each row is found by its sort keys.
  constexpr std::size_t WALKED_UP_TO = 8;  // rows of the list a row of the patch
  if (shown_.size() > patch.size() * WALKED_UP_TO) {
    const Order order = built_->order;
    const NameFilter& filter = built_->filter;
    auto less = [&](const ShownRow& a, const ShownRow& b) {
      return order_less(order, order_fields(*a.record), order_fields(*b.record));
    };
    for (std::size_t i = 0; i < patch.size(); ++i) {
      if (detail::visibility(*patch[i].before, inputs, filter) != detail::Visibility::Shown) continue;
      const std::optional<std::uint32_t> at = place_of(shown_, patch[i].before, less);
      if (!at) return std::nullopt;
      found.emplace_back(*at, i);
    }
    std::sort(found.begin(), found.end());
  } else {
    std::unordered_map<const RowRecord*, std::size_t> wanted;  // record to its row of the patch
    wanted.reserve(patch.size());
    for (std::size_t i = 0; i < patch.size(); ++i) wanted.emplace(patch[i].before.get(), i);
    for (std::size_t at = 0; at < shown_.size() && found.size() < wanted.size(); ++at)
      if (const auto hit = wanted.find(shown_[at].record.get()); hit != wanted.end())
        found.emplace_back(u32(at), hit->second);
  }

  FolderChanges changes;
  std::lock_guard view_lock(mutex_);
  for (const auto& [at, row] : found) {
    ShownRow& shown = shown_[at];
    ShownRow& now = patch[row].now;
    if (shown.edited == now.edited && shown.transfer == now.transfer) continue;
    shown.edited = now.edited;
    shown.transfer = std::move(now.transfer);
    changes.changed.push_back(at);
  }
  state_ = std::move(state);
  built_->inputs = std::move(inputs);
  changes.count = u32(shown_.size());
  changes.hidden = hidden_;
  changes.state = state_;
  return changes;
}

void FolderView::ring_again() {
  bool ring = false;
  {
    std::lock_guard view_lock(mutex_);
    ring = !std::exchange(rung_, true);
  }
  if (ring) cache_->notifier().ring(window_, id_);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> FolderView::built_at() const {
  std::lock_guard lock(mutex_);
  if (!built_) return std::nullopt;
  return std::pair{built_->inputs.serial, built_->inputs.version};
}

Order FolderView::order() const {
  std::lock_guard lock(mutex_);
  return order_;
}

bool FolderView::take_order(const Order& order) {
  std::lock_guard lock(mutex_);
  if (order_ == order) return false;
  order_ = order;
  return reset_locked();
}

bool FolderView::mark_rung() {
  std::lock_guard lock(mutex_);
  if (rung_) return false;
  rung_ = true;
  return true;
}

void FolderView::move_to(Bytes path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

void FolderView::adopt(std::vector<ShownRow> rows, std::uint32_t hidden, FolderState state,
                       FolderInputs inputs, KeyWindows windows) {
  std::lock_guard take(take_mutex_);
  std::lock_guard lock(mutex_);
  shown_ = std::move(rows);
  windows_ = std::move(windows);
  hidden_ = hidden;
  state_ = std::move(state);
  built_ = Built{std::move(inputs), NameFilter{}, order_};
}

bool FolderView::reset_locked() {
  reset_pending_ = true;
  if (rung_) return false;
  rung_ = true;
  return true;
}

}  // namespace tessaly::browse
