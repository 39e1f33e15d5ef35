// A folder view: paging and lookups over the rows as last read, and
// take_changes, which moves the view to what the cache holds now.
#include "browse/folder_view.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "browse/cache_work.h"
#include "browse/diff.h"

namespace tessaly::browse {

namespace detail {

namespace {

// The places of the given rows, sorted by the order. The sort works on
// small items that name the rows by their places, each with its folded name
// inline in one buffer: the comparisons then read contiguous memory instead
// of reaching into records spread over the heap.
std::vector<std::uint32_t> sorted_places(const std::vector<ShownRow>& rows,
                                         std::span<const std::uint32_t> places,
                                         const Order& order) {
  std::vector<SortItem> items;
  items.reserve(places.size());
  std::string folded;
  for (const std::uint32_t i : places) {
    const RowRecord& r = *rows[i].record;
    items.push_back(sort_item(order, order_fields(r), i));
    folded += r.folded.key;
  }
  // Each item borrowed its record's folded name: it now reads the copy.
  std::size_t at = 0;
  for (auto& item : items) {
    item.folded = std::string_view(folded).substr(at, item.folded.size());
    at += item.folded.size();
  }
  sort_items(order, std::span<SortItem>(items),
             [&rows](std::uint32_t i) { return order_fields(*rows[i].record); });
  std::vector<std::uint32_t> sorted;
  sorted.reserve(items.size());
  for (const auto& item : items) sorted.push_back(item.index);
  return sorted;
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
  if (fresh.size() > visible.size() / MERGE_AT_MOST) return sorted_places(rows, visible, order);

  fresh = sorted_places(rows, fresh, order);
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

}  // namespace

ShownList build_shown(FolderSnapshot snapshot, const NameFilter& filter, const Order& order,
                      std::span<const ShownRow> before) {
  ShownList list;
  const FolderInputs& inputs = snapshot.inputs;
  auto& rows = snapshot.rows;
  std::vector<std::uint32_t> visible;
  visible.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowRecord& r = *rows[i].record;
    const Bytes& name = r.entry.name;
    // Neither the markers nor the names the session hides are counted.
    if (never_shown(name) || inputs.hidden_names.contains(name)) continue;
    if (!name.empty() && name.front() == '.' && !inputs.show_hidden) {
      ++list.hidden;
      continue;
    }
    if (!matches_folded(filter, r.folded.key)) continue;
    visible.push_back(static_cast<std::uint32_t>(i));
  }
  const std::vector<std::uint32_t> places = before.empty()
                                                ? sorted_places(rows, visible, order)
                                                : merged_places(rows, visible, before, order);
  // No row moved until the order was known.
  list.rows.reserve(places.size());
  for (const std::uint32_t i : places) list.rows.push_back(std::move(rows[i]));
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
    if (shown_[i].record->entry.name == name) return u32(i);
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
    if (shown_[i].record->folded.key.starts_with(folded)) return u32(i);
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

FolderChanges FolderView::take_changes() {
  std::lock_guard take(take_mutex_);
  detail::FolderSnapshot snapshot;
  NameFilter filter;
  Order order;
  bool reset = false;
  bool sorted_alike = false;  // the shown rows are sorted by the order
  {
    detail::Work work(*cache_);
    std::lock_guard view_lock(mutex_);
    reset = reset_pending_;
    reset_pending_ = false;
    rung_ = false;
    FolderInputs inputs = detail::folder_inputs(work, path_);
    if (!reset && built_ && built_->inputs == inputs && built_->filter == filter_ &&
        built_->order == order_) {
      // Nothing the list was built from moved: the rows hold, only the
      // state may have.
      state_ = detail::state_of(work, path_);
      FolderChanges same;
      same.count = u32(shown_.size());
      same.hidden = hidden_;
      same.state = state_;
      return same;
    }
    snapshot = detail::snapshot_folder(work, path_);
    filter = filter_;
    order = order_;
    sorted_alike = built_ && built_->order == order_;
  }
  FolderState state = snapshot.state;
  Built built{snapshot.inputs, filter, order};
  // The shown rows change only under the take lock, which this call holds:
  // they are read here without the view lock.
  std::span<const ShownRow> before;
  if (sorted_alike) before = shown_;
  detail::ShownList list = detail::build_shown(std::move(snapshot), filter, order, before);

  FolderChanges changes;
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
  state_ = state;
  hidden_ = list.hidden;
  built_ = std::move(built);
  changes.count = u32(shown_.size());
  changes.hidden = hidden_;
  changes.state = std::move(state);
  return changes;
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
                       FolderInputs inputs) {
  std::lock_guard take(take_mutex_);
  std::lock_guard lock(mutex_);
  shown_ = std::move(rows);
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
