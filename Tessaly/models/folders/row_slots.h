// The slots of a folder node, one a row: the row's item once made, and the
// row's kind once known (what the outline asks of every row it lays out).
// A batch's runs of removed or inserted rows are taken in one pass: while
// a batch is applied the slots hold a gap that moves down (removals, the
// highest run first) or up (insertions, the lowest first), so that each
// slot moves at most twice whatever the number of runs, and between any
// two runs the slots read as the rows stand after the runs told so far.
// Plain C++; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "models/bridge/listing_records.h"

namespace tessaly::app {

struct RowItem;

class RowSlots {
 public:
  using Slot = std::shared_ptr<RowItem>;

  std::uint32_t size() const { return std::uint32_t(items_.size() - gapSize_); }
  bool empty() const { return size() == 0; }
  Slot& operator[](std::uint32_t index) { return items_[at(index)]; }
  const Slot& operator[](std::uint32_t index) const { return items_[at(index)]; }
  // None until told.
  std::optional<FolderRowKind> kind(std::uint32_t index) const {
    const std::uint8_t kind = kinds_[at(index)];
    return kind == UNKNOWN ? std::nullopt : std::optional<FolderRowKind>(FolderRowKind(kind));
  }
  void setKind(std::uint32_t index, FolderRowKind kind) { kinds_[at(index)] = std::uint8_t(kind); }
  // Empty slots of unknown kinds, none of the former kept; not while a
  // batch is applied.
  void assign(std::uint32_t count);

  // Removals: each run, from the highest down, lies below the one before.
  // The run's slots are emptied; after the last, the slots close up.
  void beginRemovals();
  void removeRun(std::uint32_t first, std::uint32_t last);
  void endRemovals();
  // Insertions of `count` empty slots in all, the first run at `first`:
  // each run, from the lowest up, at or above the end of the one before, in
  // the rows as they stand with the earlier runs in. The runs fill exactly
  // `count` slots, of unknown kinds.
  void beginInsertions(std::uint32_t first, std::uint32_t count);
  void insertRun(std::uint32_t first, std::uint32_t count);
  void endInsertions();
  // A whole batch at once, when nobody reads the slots between its runs:
  // the slots at `removed` (former indexes, ascending) go, then empty slots
  // of unknown kinds take the places `inserted` (new indexes, ascending).
  // Each slot moves at most once for each.
  void move(const std::vector<std::uint32_t>& removed, const std::vector<std::uint32_t>& inserted);

 private:
  static constexpr std::uint8_t UNKNOWN = 0xFF;
  std::size_t at(std::uint32_t index) const { return index < gapAt_ ? index : std::size_t(index) + gapSize_; }

  std::vector<Slot> items_;
  std::vector<std::uint8_t> kinds_;
  // The places [gapAt_, gapAt_ + gapSize_) of both vectors are no rows.
  std::uint32_t gapAt_ = 0;
  std::uint32_t gapSize_ = 0;
};

}  // namespace tessaly::app
