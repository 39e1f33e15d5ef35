// A folder view: paging and lookups over the rows as last read, and
// take_changes, which moves the view to what the cache holds now.
#include "browse/folder_view.h"

#include <algorithm>
#include <utility>

#include "browse/cache_work.h"
#include "browse/diff.h"

namespace tessaly::browse {

namespace detail {

ShownList build_shown(FolderSnapshot snapshot, const NameFilter& filter, const Order& order) {
  ShownList list;
  std::vector<ShownRow> kept;
  kept.reserve(snapshot.rows.size());
  for (auto& shown : snapshot.rows) {
    const RowRecord& r = *shown.record;
    const Bytes& name = r.entry.name;
    // Neither the markers nor the names the session hides are counted.
    if (never_shown(name) || snapshot.hidden_names.contains(name)) continue;
    if (!name.empty() && name.front() == '.' && !snapshot.show_hidden) {
      ++list.hidden;
      continue;
    }
    if (!matches_folded(filter, r.folded.key)) continue;
    kept.push_back(std::move(shown));
  }
  std::vector<std::pair<OrderFields, std::size_t>> keys;
  keys.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) keys.emplace_back(order_fields(*kept[i].record), i);
  std::sort(keys.begin(), keys.end(),
            [&order](const auto& a, const auto& b) { return order_less(order, a.first, b.first); });
  list.rows.reserve(kept.size());
  for (const auto& [fields, i] : keys) list.rows.push_back(std::move(kept[i]));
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
  {
    std::lock_guard cache_lock(cache_->mutex);
    std::lock_guard view_lock(mutex_);
    snapshot = detail::snapshot_folder(*cache_, path_);
    filter = filter_;
    order = order_;
    reset = reset_pending_;
    reset_pending_ = false;
    rung_ = false;
  }
  FolderState state = snapshot.state;
  detail::ShownList list = detail::build_shown(std::move(snapshot), filter, order);

  FolderChanges changes;
  std::lock_guard view_lock(mutex_);
  if (reset) {
    changes.reset = true;
  } else {
    ListDiff diff = diff_listing(shown_, list.rows);
    changes.removed = std::move(diff.removed);
    changes.inserted = std::move(diff.inserted);
    changes.changed = std::move(diff.changed);
  }
  shown_ = std::move(list.rows);
  state_ = state;
  hidden_ = list.hidden;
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

void FolderView::adopt(std::vector<ShownRow> rows, std::uint32_t hidden, FolderState state) {
  std::lock_guard lock(mutex_);
  shown_ = std::move(rows);
  hidden_ = hidden;
  state_ = std::move(state);
}

bool FolderView::reset_locked() {
  reset_pending_ = true;
  if (rung_) return false;
  rung_ = true;
  return true;
}

}  // namespace tessaly::browse
