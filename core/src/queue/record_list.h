// A list of records shared by its copies: copying the list copies one
// pointer, and a record once in a list is never changed, so two lists that
// hold the same record at a place hold the same value there. Changing a
// place gives it a record of its own and leaves the other copies as they
// were. The queue's snapshots and the windows' copies of them are such
// lists: a snapshot costs what changed in it, and what a reader compares
// between two of them is what changed.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessaly {

template <class T>
class RecordList {
 public:
  using Record = std::shared_ptr<const T>;
  using Records = std::vector<Record>;
  using value_type = T;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    explicit const_iterator(typename Records::const_iterator at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return at_->get(); }
    reference operator[](difference_type n) const { return *at_[n]; }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { auto was = *this; ++at_; return was; }
    const_iterator& operator--() { --at_; return *this; }
    const_iterator operator--(int) { auto was = *this; --at_; return was; }
    const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

   private:
    typename Records::const_iterator at_;
  };
  using iterator = const_iterator;

  RecordList() = default;
  // A copy shares the records: both lists are marked, so that either copies
  // them before it changes a place. The mark, not the count of holders,
  // says so: a holder letting go on another thread is no order for the
  // writer's next change.
  RecordList(const RecordList& other) : records_(other.records_), lent_(true) { other.lent_.store(true, std::memory_order_relaxed); }
  RecordList(RecordList&& other) noexcept
      : records_(std::move(other.records_)), lent_(other.lent_.load(std::memory_order_relaxed)) {}
  RecordList& operator=(const RecordList& other) {
    if (this == &other) return *this;
    records_ = other.records_;
    other.lent_.store(true, std::memory_order_relaxed);
    lent_.store(true, std::memory_order_relaxed);
    return *this;
  }
  RecordList& operator=(RecordList&& other) noexcept {
    records_ = std::move(other.records_);
    lent_.store(other.lent_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  RecordList(std::initializer_list<T> values) {
    Records& made = own();
    made.reserve(values.size());
    for (const T& value : values) made.push_back(std::make_shared<const T>(value));
  }
  RecordList(std::vector<T> values) {  // NOLINT: a vector of values is a list
    Records& made = own();
    made.reserve(values.size());
    for (T& value : values) made.push_back(std::make_shared<const T>(std::move(value)));
  }
  static RecordList of(Records records) {
    RecordList list;
    list.records_ = std::make_shared<Records>(std::move(records));
    return list;
  }

  std::size_t size() const { return records_ ? records_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t at) const { return *(*records_)[at]; }
  const T& at(std::size_t at) const { return *records_->at(at); }
  const T& front() const { return *records_->front(); }
  const T& back() const { return *records_->back(); }
  const_iterator begin() const { return const_iterator(records().begin()); }
  const_iterator end() const { return const_iterator(records().end()); }

  // The record at a place, and all of them.
  const Record& record(std::size_t at) const { return (*records_)[at]; }
  const Records& records() const {
    static const Records none;
    return records_ ? *records_ : none;
  }

  void reserve(std::size_t count) { own().reserve(count); }
  void push_back(T value) { own().push_back(std::make_shared<const T>(std::move(value))); }
  void push_record(Record record) { own().push_back(std::move(record)); }
  void set(std::size_t at, Record record) { own()[at] = std::move(record); }
  // The value at a place, to change: a record of its own from now on.
  T& edit(std::size_t at) {
    Records& records = own();
    auto mine = std::make_shared<T>(*records[at]);
    T& value = *mine;
    records[at] = std::move(mine);
    return value;
  }
  void clear() {
    records_.reset();
    lent_.store(false, std::memory_order_relaxed);
  }

  // Whether both lists are the very same, without a look at any value.
  bool same(const RecordList& other) const { return records_ == other.records_ || (empty() && other.empty()); }
  friend bool operator==(const RecordList& a, const RecordList& b) {
    if (a.same(b)) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t at = 0; at < a.size(); ++at) {
      const Record& x = a.record(at);
      const Record& y = b.record(at);
      if (x != y && !(*x == *y)) return false;
    }
    return true;
  }

 private:
  // The list's own records, copied first when another list shares them.
  Records& own() {
    if (!records_) records_ = std::make_shared<Records>();
    else if (lent_.load(std::memory_order_relaxed)) records_ = std::make_shared<Records>(*records_);
    lent_.store(false, std::memory_order_relaxed);
    return *records_;
  }

  std::shared_ptr<Records> records_;
  // Whether another list may hold these records. Copies of a list that
  // changes are made on the thread that changes it, or under its lock.
  mutable std::atomic<bool> lent_ = false;
};

// What changed from `before` to `after`, two lists of records numbered by
// their `id`: `changed(was, now)` for each record of `after` that `before`
// did not hold, `was` the record `before` held for that number instead (or
// null), in the order of `after`; `left(was)` for each record of `before`
// that `after` does not hold and no `changed` named. Each record of
// `before` that `after` lacks is thus told once, and each new one of
// `after` once. Two lists of the same numbers at the same places (most
// changes: a few lines moved on) are compared place by place, by their
// records' addresses; others by their records and numbers.
template <class T, class Changed, class Left>
void for_each_change(const RecordList<T>& before, const RecordList<T>& after, Changed&& changed, Left&& left) {
  if (before.same(after)) return;
  const auto& was = before.records();
  const auto& now = after.records();
  bool aligned = was.size() == now.size();
  for (std::size_t at = 0; aligned && at < now.size(); ++at) aligned = was[at] == now[at] || was[at]->id == now[at]->id;
  if (aligned) {
    for (std::size_t at = 0; at < now.size(); ++at)
      if (was[at] != now[at]) changed(was[at].get(), *now[at]);
    return;
  }
  std::unordered_set<const T*> kept;
  kept.reserve(now.size());
  for (const auto& record : now) kept.insert(record.get());
  std::unordered_set<const T*> had;
  had.reserve(was.size());
  std::unordered_multimap<decltype(T::id), const T*> gone;
  for (const auto& record : was) {
    had.insert(record.get());
    if (!kept.contains(record.get())) gone.emplace(record->id, record.get());
  }
  for (const auto& record : now) {
    if (had.contains(record.get())) continue;
    const T* previous = nullptr;
    if (const auto found = gone.find(record->id); found != gone.end()) {
      previous = found->second;
      gone.erase(found);
    }
    changed(previous, *record);
  }
  if (gone.empty()) return;
  for (const auto& record : was)
    if (!kept.contains(record.get())) {
      const auto range = gone.equal_range(record->id);
      for (auto it = range.first; it != range.second; ++it)
        if (it->second == record.get()) {
          left(*record);
          break;
        }
    }
}

}  // namespace tessaly
