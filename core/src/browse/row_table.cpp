#include "browse/row_table.h"

#include <algorithm>

namespace tessaly::browse {

RowTable::RowTable(RowTable&& other) noexcept
    : moving_(std::move(other.moving_)), rows_(std::move(other.rows_)), edits_(other.edits_ + 1) {
  ++other.edits_;
}

RowTable& RowTable::operator=(RowTable&& other) noexcept {
  moving_ = std::move(other.moving_);
  rows_ = std::move(other.rows_);
  // Past what either read, so that no iterator of either table passes.
  edits_ = std::max(edits_, other.edits_) + 1;
  other.edits_ = edits_;
  return *this;
}

void RowTable::clear() {
  ++edits_;
  Map().swap(moving_);
  rows_.clear();
}

void RowTable::reserve(std::size_t count) {
  ++edits_;
  if (empty()) rows_.reserve(count);
}

RowTable::iterator RowTable::begin() {
  if (!moving_.empty()) return {this, true, moving_.begin()};
  return {this, false, rows_.begin()};
}

RowTable::const_iterator RowTable::begin() const {
  if (!moving_.empty()) return {this, true, moving_.begin()};
  return {this, false, rows_.begin()};
}

RowTable::iterator RowTable::find(const Bytes& key) {
  if (!moving_.empty())
    if (auto at = moving_.find(key); at != moving_.end()) return {this, true, at};
  return {this, false, rows_.find(key)};
}

RowTable::const_iterator RowTable::find(const Bytes& key) const {
  if (!moving_.empty())
    if (auto at = moving_.find(key); at != moving_.end()) return {this, true, at};
  return {this, false, rows_.find(key)};
}

// An insertion first makes its room, which may start a growth (every row
// then moves to the old table) or move a few rows; then it looks the key
// up in the old table while rows move from it, and lets the larger one's
// own insertion look it up there: a key is in one table only.
RowTable::iterator RowTable::moving_row(const Bytes& key) {
  if (moving_.empty()) return end();
  auto at = moving_.find(key);
  if (at == moving_.end()) return end();
  return {this, true, at};
}

std::pair<RowTable::iterator, bool> RowTable::try_emplace(const Bytes& key) {
  ++edits_;
  make_room();
  if (auto at = moving_row(key); at != end()) return {at, false};
  auto [at, placed] = rows_.try_emplace(key);
  return {{this, false, at}, placed};
}

std::pair<RowTable::iterator, bool> RowTable::emplace(Bytes key, RowRef row) {
  ++edits_;
  make_room();
  if (auto at = moving_row(key); at != end()) return {at, false};
  auto [at, placed] = rows_.try_emplace(std::move(key), std::move(row));
  return {{this, false, at}, placed};
}

std::pair<RowTable::iterator, bool> RowTable::insert_or_assign(Bytes key, RowRef row) {
  ++edits_;
  make_room();
  if (auto at = moving_row(key); at != end()) {
    at->second = std::move(row);
    return {at, false};
  }
  auto [at, placed] = rows_.insert_or_assign(std::move(key), std::move(row));
  return {{this, false, at}, placed};
}

RowTable::iterator RowTable::erase(const_iterator at) {
  ++edits_;
  if (!at.moving_) return {this, false, rows_.erase(at.at_)};
  auto next = moving_.erase(at.at_);
  if (next != moving_.end()) return {this, true, next};
  // Every other row is in rows_: no iterator into the old table is left.
  if (moving_.empty()) Map().swap(moving_);
  return {this, false, rows_.begin()};
}

std::size_t RowTable::index_bytes() const {
  return (moving_.bucket_count() + rows_.bucket_count()) * sizeof(void*);
}

void RowTable::make_room() {
  if (moving_.empty()) {
    const bool grows = static_cast<double>(rows_.size() + 1) >
                       static_cast<double>(rows_.bucket_count()) * rows_.max_load_factor();
    if (!grows || rows_.size() < SPREAD_FROM) return;
    // The new index is allocated whole (the allocator hands pages it has
    // not touched); the rows follow a few at a time.
    moving_.swap(rows_);
    rows_.reserve(2 * moving_.size());
  }
  for (std::size_t n = 0; n < MOVED_PER_INSERTION && !moving_.empty(); ++n)
    rows_.insert(moving_.extract(moving_.begin()));
  if (moving_.empty()) Map().swap(moving_);
}

}  // namespace tessaly::browse
