// The rows of a cached folder by key, in a hash table that grows without
// ever moving all its rows at once: a page of a listing is merged under the
// cache's lock, which the windows' takes wait for, and a whole rehash of a
// large folder there would stop a window for longer than a frame.
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "browse/rows.h"
#include "bytes/bytes.h"

namespace tessaly::browse {

class RowTable {
  using Map = std::unordered_map<Bytes, RowRef>;

  template <bool Const>
  class Iter {
    using Table = std::conditional_t<Const, const RowTable, RowTable>;
    using Inner = std::conditional_t<Const, Map::const_iterator, Map::iterator>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Map::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;

    Iter() = default;
    Iter(Table* table, bool moving, Inner at) : table_(table), moving_(moving), at_(at) {}
    // The mutable iterator reads as a const one.
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(const Iter<false>& other)
        : table_(other.table_), moving_(other.moving_), at_(other.at_) {}

    reference operator*() const { return *at_; }
    pointer operator->() const { return &*at_; }
    Iter& operator++() {
      ++at_;
      if (moving_ && at_ == table_->moving_.end()) {
        moving_ = false;
        at_ = table_->rows_.begin();
      }
      return *this;
    }
    Iter operator++(int) {
      Iter was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Iter& a, const Iter& b) {
      return a.moving_ == b.moving_ && a.at_ == b.at_;
    }

   private:
    friend class RowTable;
    friend class Iter<!Const>;
    Table* table_ = nullptr;
    bool moving_ = false;  // in the old table, whose rows are being moved
    Inner at_{};
  };

 public:
  using value_type = Map::value_type;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  // Tables this small rehash at once, in far less than a frame.
  static constexpr std::size_t SPREAD_FROM = 8192;
  // Rows moved to the larger table at each insertion while it fills: the
  // old one is then empty before the new one holds twice what it held.
  static constexpr std::size_t MOVED_PER_INSERTION = 8;

  RowTable() = default;
  RowTable(RowTable&& other) noexcept;
  RowTable& operator=(RowTable&& other) noexcept;
  RowTable(const RowTable&) = delete;
  RowTable& operator=(const RowTable&) = delete;

  bool empty() const { return rows_.empty() && moving_.empty(); }
  std::size_t size() const { return rows_.size() + moving_.size(); }
  void clear();
  // Room for `count` rows without a growth; of an empty table only.
  void reserve(std::size_t count);

  iterator begin();
  iterator end() { return {this, false, rows_.end()}; }
  const_iterator begin() const;
  const_iterator end() const { return {this, false, rows_.end()}; }

  iterator find(const Bytes& key);
  const_iterator find(const Bytes& key) const;
  bool contains(const Bytes& key) const { return find(key) != end(); }

  // As std::unordered_map's: an insertion leaves no iterator valid, an
  // erasure all but the erased row's.
  std::pair<iterator, bool> try_emplace(const Bytes& key);
  std::pair<iterator, bool> emplace(Bytes key, RowRef row);
  std::pair<iterator, bool> insert_or_assign(Bytes key, RowRef row);
  iterator erase(const_iterator at);

  // What the tables' indexes take from the allocator.
  std::size_t index_bytes() const;

  // Raised by every call that may add, remove or move rows, a move of the
  // table included: an iterator taken while it read the same is valid.
  std::uint64_t edits() const { return edits_; }

 private:
  // The row of `key` in the old table, or end().
  iterator moving_row(const Bytes& key);
  // Before an insertion into rows_ (which may find the key held there):
  // starts a growth that is due, and moves a few rows of one under way.
  void make_room();

  Map moving_;  // the rows still to move into rows_; empty but while it grows
  Map rows_;
  std::uint64_t edits_ = 0;
};

}  // namespace tessaly::browse
