#include "models/folders/row_slots.h"

#include <algorithm>
#include <cassert>

namespace tessaly::app {
namespace {

// Moves the places [from, to) of both vectors so that they start at `at`.
template <class... Vectors>
void moveRange(std::size_t from, std::size_t to, std::size_t at, Vectors&... vectors) {
  if (at <= from) {
    (std::move(vectors.begin() + std::ptrdiff_t(from), vectors.begin() + std::ptrdiff_t(to),
               vectors.begin() + std::ptrdiff_t(at)),
     ...);
  } else {
    (std::move_backward(vectors.begin() + std::ptrdiff_t(from), vectors.begin() + std::ptrdiff_t(to),
                        vectors.begin() + std::ptrdiff_t(at + (to - from))),
     ...);
  }
}

}  // namespace

void RowSlots::assign(std::uint32_t count) {
  assert(gapSize_ == 0);
  items_.clear();
  items_.resize(count);
  kinds_.assign(count, UNKNOWN);
  gapAt_ = 0;
}

void RowSlots::beginRemovals() {
  assert(gapSize_ == 0);
  gapAt_ = std::uint32_t(items_.size());
}

// The slots between this run and the one removed before go up against the
// rows past that one: each slot moves once, the run's join the gap.
void RowSlots::removeRun(std::uint32_t first, std::uint32_t last) {
  assert(first <= last && last < gapAt_);
  for (std::uint32_t index = first; index <= last; ++index) items_[index].reset();
  moveRange(last + 1, gapAt_, std::size_t(last) + 1 + gapSize_, items_, kinds_);
  gapSize_ += last - first + 1;
  gapAt_ = first;
}

void RowSlots::endRemovals() {
  moveRange(std::size_t(gapAt_) + gapSize_, items_.size(), gapAt_, items_, kinds_);
  items_.erase(items_.end() - std::ptrdiff_t(gapSize_), items_.end());
  kinds_.erase(kinds_.end() - std::ptrdiff_t(gapSize_), kinds_.end());
  gapAt_ = 0;
  gapSize_ = 0;
}

// The slots from `first` up go to the end at once, leaving the room of every
// run before them; each run then brings down the slots that come before it.
void RowSlots::beginInsertions(std::uint32_t first, std::uint32_t count) {
  assert(gapSize_ == 0 && first <= items_.size());
  const std::size_t present = items_.size();
  items_.resize(present + count);
  kinds_.resize(present + count, UNKNOWN);
  moveRange(first, present, std::size_t(first) + count, items_, kinds_);
  gapAt_ = first;
  gapSize_ = count;
}

void RowSlots::insertRun(std::uint32_t first, std::uint32_t count) {
  assert(first >= gapAt_ && count <= gapSize_ && first - gapAt_ <= items_.size() - gapAt_ - gapSize_);
  const std::size_t rest = std::size_t(gapAt_) + gapSize_;
  moveRange(rest, rest + (first - gapAt_), gapAt_, items_, kinds_);
  // The run's places held slots moved away: empty, and their kinds unknown.
  const std::size_t end = std::min(kinds_.size(), std::size_t(first) + count);
  for (std::size_t at = first; at < end; ++at) kinds_[at] = UNKNOWN;
  gapAt_ = first + count;
  gapSize_ -= count;
}

void RowSlots::move(const std::vector<std::uint32_t>& removed, const std::vector<std::uint32_t>& inserted) {
  assert(gapSize_ == 0);
  if (!removed.empty()) {
    // Down over the removed, from the first of them.
    std::size_t gone = 0;
    std::size_t kept = removed.front();
    for (std::size_t at = removed.front(); at < items_.size(); ++at) {
      if (gone < removed.size() && removed[gone] == at) {
        items_[at].reset();
        ++gone;
        continue;
      }
      items_[kept] = std::move(items_[at]);
      kinds_[kept] = kinds_[at];
      ++kept;
    }
    items_.erase(items_.begin() + std::ptrdiff_t(kept), items_.end());
    kinds_.erase(kinds_.begin() + std::ptrdiff_t(kept), kinds_.end());
  }
  if (!inserted.empty()) {
    // Up past the new places, from the end down to the first of them.
    std::size_t from = items_.size();
    items_.resize(items_.size() + inserted.size());
    kinds_.resize(items_.size(), UNKNOWN);
    std::size_t next = inserted.size();
    for (std::size_t at = items_.size(); next > 0;) {
      --at;
      if (inserted[next - 1] == at) {
        items_[at].reset();
        kinds_[at] = UNKNOWN;
        --next;
        continue;
      }
      --from;
      items_[at] = std::move(items_[from]);
      kinds_[at] = kinds_[from];
    }
  }
}

void RowSlots::endInsertions() {
  assert(gapSize_ == 0);
  gapAt_ = 0;
}

}  // namespace tessaly::app
