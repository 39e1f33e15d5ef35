#include "models/folders/folder_node.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <stdexcept>

namespace tessaly::app {

std::shared_ptr<FolderNode> FolderNode::make(std::shared_ptr<FolderListing> listing,
                                             std::weak_ptr<RowItem> parentItem, PathOf pathOf) {
  return std::shared_ptr<FolderNode>(new FolderNode(std::move(listing), std::move(parentItem), std::move(pathOf)));
}

FolderNode::FolderNode(std::shared_ptr<FolderListing> listing, std::weak_ptr<RowItem> parentItem, PathOf pathOf)
    : listing_(std::move(listing)), parentItem_(std::move(parentItem)), pathOf_(std::move(pathOf)) {
  slots_.assign(listing_->count());
  readAllKinds();
}

FolderRow FolderNode::placeholder(std::uint32_t index) {
  FolderRow row;
  row.id = ~std::uint64_t(index);
  row.kind = FolderRowKind::other;
  return row;
}

Bytes FolderNode::pathOf(const FolderRow& row) const {
  const FolderRowGlance glance = FolderRowGlance::of(row);
  return pathOf_(glance.name, glance.location);
}

FolderRow FolderNode::row(std::uint32_t index) {
  if (!page_ || index < page_->first || index - page_->first >= page_->second.size()) {
    const std::uint32_t start = index - index % PAGE;
    page_.emplace(start, listing_->rows(start, PAGE));
  }
  const std::uint32_t at = index - page_->first;
  if (at < page_->second.size()) return page_->second[at];
  return placeholder(index);
}

const std::shared_ptr<RowItem>& FolderNode::item(std::uint32_t index) {
  if (index >= slots_.size()) throw std::out_of_range("no slot at that index");
  std::shared_ptr<RowItem>& slot = slots_[index];
  if (!slot) {
    FolderRow read = row(index);
    if (auto kept = byId_.find(read.id); kept != byId_.end()) {
      slot = kept->second;
      slot->path = pathOf(read);
      slot->row = std::move(read);
    } else {
      Bytes path = pathOf(read);
      const std::uint64_t id = read.id;
      slot = std::make_shared<RowItem>(id, weak_from_this(), std::move(read), std::move(path));
      byId_.emplace(id, slot);
      if (++made_ > letGoAfter_ && byId_.size() > KEPT_ITEMS) letGoAround(index);
    }
  }
  slot->slotHint = index;
  return slot;
}

void FolderNode::readRows(std::uint32_t first, std::uint32_t last,
                          const std::function<void(const FolderRow&, const Bytes& path)>& read) {
  // Whole stretches at a time, and not through the page the outline draws
  // from, which stays as it was.
  constexpr std::uint32_t STRETCH = 16 * PAGE;
  if (slotCount() == 0) return;
  last = std::min(last, slotCount() - 1);
  for (std::uint32_t start = first; start <= last && start < slotCount();) {
    const std::uint32_t length = std::min(STRETCH, last - start + 1);
    const std::vector<FolderRow> rows = listing_->rows(start, length);
    for (std::uint32_t at = 0; at < length; ++at) {
      const std::uint32_t index = start + at;
      if (const RowItem* item = filled(index)) {
        read(item->row, item->path);
      } else if (at < rows.size()) {
        read(rows[at], pathOf(rows[at]));
      } else {
        const FolderRow none = placeholder(index);
        read(none, pathOf(none));
      }
    }
    start += length;
  }
}

// Each row a stretch at a time: its glance, read off its item when made,
// else as the listing gives it, else off its placeholder, given too.
void FolderNode::glanceStretches(std::uint32_t first, std::uint32_t last, const GlanceVisit& visit) {
  constexpr std::uint32_t STRETCH = 16 * PAGE;
  if (slotCount() == 0) return;
  last = std::min(last, slotCount() - 1);
  for (std::uint32_t start = first; start <= last;) {
    const std::uint32_t length = std::min(STRETCH, last - start + 1);
    std::uint32_t index = start;
    listing_->glance(start, length, [&](const FolderRowGlance& glance) {
      const RowItem* item = filled(index);
      visit(item ? FolderRowGlance::of(item->row) : glance, item, nullptr);
      ++index;
    });
    for (; index < start + length; ++index) {
      if (const RowItem* item = filled(index)) {
        visit(FolderRowGlance::of(item->row), item, nullptr);
        continue;
      }
      const FolderRow none = placeholder(index);
      visit(FolderRowGlance::of(none), nullptr, &none);
    }
    start += length;
  }
}

void FolderNode::glanceRows(std::uint32_t first, std::uint32_t last,
                            const std::function<void(const FolderRowGlance&, Bytes path)>& visit) {
  glanceStretches(first, last, [&](const FolderRowGlance& glance, const RowItem* item, const FolderRow* none) {
    if (item) visit(glance, item->path);
    else if (none) visit(glance, pathOf(*none));
    else visit(glance, pathOf_(glance.name, glance.location));
  });
}

void FolderNode::glanceFacts(std::uint32_t first, std::uint32_t last,
                             const std::function<void(const FolderRowGlance&)>& visit) {
  glanceStretches(first, last, [&](const FolderRowGlance& glance, const RowItem*, const FolderRow*) { visit(glance); });
}

void FolderNode::letGoAround(std::uint32_t index) {
  made_ = 0;
  const std::uint32_t reach = KEPT_ITEMS / 2;
  for (std::uint32_t at = 0; at < slots_.size(); ++at) {
    std::shared_ptr<RowItem>& slot = slots_[at];
    const std::uint32_t distance = at > index ? at - index : index - at;
    // Held by the slot and byId alone: no open folder, nobody looking.
    if (!slot || distance <= reach || slot->children || slot.use_count() > 2) continue;
    byId_.erase(slot->id);
    slot.reset();
  }
  // What others hold stays: the next pass waits for as many new items as
  // are left, so that making the items of a whole folder held (a selection
  // of every row) costs passes that add up to a few walks of the slots.
  letGoAfter_ = std::max<std::uint32_t>(KEPT_ITEMS / 2, std::uint32_t(byId_.size() / 2));
}

std::optional<std::uint32_t> FolderNode::indexOf(const RowItem& item) const {
  if (item.slotHint < slots_.size() && slots_[item.slotHint].get() == &item) return item.slotHint;
  for (std::uint32_t at = 0; at < slots_.size(); ++at) {
    if (slots_[at].get() != &item) continue;
    item.slotHint = at;
    return at;
  }
  return std::nullopt;
}

std::uint32_t FolderNode::visibleRowCount(const IsExpanded& expanded) const {
  return rowsBefore(slotCount(), expanded);
}

std::uint32_t FolderNode::rowsBefore(std::uint32_t index, const IsExpanded& expanded) const {
  std::uint32_t rows = std::min(index, slotCount());
  // Only items with a listing of their own can be open: the few of byId.
  for (const auto& [id, item] : byId_) {
    if (!item->children || !expanded(*item)) continue;
    const std::optional<std::uint32_t> at = indexOf(*item);
    if (at && *at < index) rows += item->children->visibleRowCount(expanded);
  }
  return rows;
}

std::vector<std::uint64_t> FolderNode::expandedIds() const {
  std::vector<std::uint64_t> ids;
  for (const auto& [id, item] : byId_) {
    if (item->children) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::shared_ptr<RowItem> FolderNode::itemWithId(std::uint64_t id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

namespace {

// How many runs of neighbouring indexes an ascending list holds.
std::size_t runsIn(const std::vector<std::uint32_t>& indexes) {
  std::size_t runs = 0;
  for (std::size_t at = 0; at < indexes.size(); ++at) runs += at == 0 || indexes[at] != indexes[at - 1] + 1;
  return runs;
}

}  // namespace

std::optional<std::uint32_t> RowMoves::after(std::uint32_t before) const {
  const auto gone = std::lower_bound(removed.begin(), removed.end(), before);
  if (gone != removed.end() && *gone == before) return std::nullopt;
  // Its index among the rows that stayed, then past the new rows before it:
  // the new row at inserted[k] has inserted[k] - k rows that stayed before it.
  const auto kept = std::uint32_t(before - std::uint32_t(gone - removed.begin()));
  std::size_t low = 0;
  std::size_t high = inserted.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (inserted[middle] - middle <= kept) low = middle + 1;
    else high = middle;
  }
  return kept + std::uint32_t(low);
}

std::vector<std::shared_ptr<RowItem>> FolderNode::apply(const FolderChangeSet& changes, NodeOutline& outline) {
  page_.reset();
  const std::size_t expected = slots_.size() + changes.inserted.size();
  if (changes.reset || expected < changes.removed.size() || expected - changes.removed.size() != changes.count) {
    rebuild(changes.count, changes.kinds, outline);
    return {};
  }
  RowMoves moves;
  moves.removed = changes.removed;
  std::sort(moves.removed.begin(), moves.removed.end());
  moves.removed.erase(std::unique(moves.removed.begin(), moves.removed.end()), moves.removed.end());
  std::erase_if(moves.removed, [&](std::uint32_t index) { return index >= slots_.size(); });
  std::vector<std::uint32_t> inserted = changes.inserted;
  std::sort(inserted.begin(), inserted.end());
  inserted.erase(std::unique(inserted.begin(), inserted.end()), inserted.end());
  // Where each goes: an index past the end goes at the end.
  const auto left = std::uint32_t(slots_.size() - moves.removed.size());
  moves.inserted.reserve(inserted.size());
  for (const std::uint32_t index : inserted) {
    moves.inserted.push_back(std::min(index, left + std::uint32_t(moves.inserted.size())));
  }
  if (runsIn(moves.removed) + runsIn(moves.inserted) > RUNS_TOLD_ONE_BY_ONE) {
    outline.beginMoves(*this);
    for (const std::uint32_t index : moves.removed) letGo(index);
    slots_.move(moves.removed, moves.inserted);
    outline.endMoves(*this, moves);
  } else {
    removeSlots(moves.removed, outline);
    insertSlots(moves.inserted, outline);
  }
  readKinds(moves.inserted);
  if (!moves.removed.empty() || !moves.inserted.empty()) placeItemsAgain(moves);
  std::vector<std::uint32_t> changed;
  for (const std::uint32_t index : changes.changed) {
    if (index < slots_.size()) changed.push_back(index);
  }
  readKinds(changed);
  std::vector<std::shared_ptr<RowItem>> refreshed;
  for (const std::uint32_t index : changed) {
    if (!slots_[index]) continue;
    const std::shared_ptr<RowItem>& item = slots_[index];
    item->row = row(index);
    item->path = pathOf(item->row);
    refreshed.push_back(item);
  }
  return refreshed;
}

// Everything reloads; the open folders stay by id, for the outline to find
// them again when it asks for their rows.
void FolderNode::rebuild(std::uint32_t count, const std::vector<FolderRowKind>& kinds, NodeOutline& outline) {
  if (!slots_.empty()) {
    outline.beginRemove(*this, 0, slotCount() - 1);
    slots_.assign(0);
    outline.endRemove(*this);
  }
  std::erase_if(byId_, [](const auto& entry) { return !entry.second->children; });
  const bool given = kinds.size() == count;
  if (count > 0) {
    outline.beginInsert(*this, 0, count - 1);
    slots_.assign(count);
    for (std::uint32_t at = 0; given && at < count; ++at) slots_.setKind(at, kinds[at]);
    outline.endInsert(*this);
  }
  if (!given) readAllKinds();
}

// The items past a change moved: each finds its slot again at once, as a
// whole folder's items chosen are looked for after every change. A few
// items among many rows go where the batch moved their slots; an item made
// while the batch was told, whose slot the batch does not say, sends the
// node through every slot, as do many items.
void FolderNode::placeItemsAgain(const RowMoves& moves) {
  constexpr std::size_t SLOTS_AN_ITEM = 16;
  bool lost = byId_.size() * SLOTS_AN_ITEM > slots_.size();
  for (auto at = byId_.begin(); !lost && at != byId_.end(); ++at) {
    RowItem& item = *at->second;
    const std::optional<std::uint32_t> now = moves.after(item.slotHint);
    if (now && *now < slots_.size() && slots_[*now].get() == &item) item.slotHint = *now;
    else lost = true;
  }
  if (!lost) return;
  for (std::uint32_t index = 0; index < slots_.size(); ++index) {
    if (slots_[index]) slots_[index]->slotHint = index;
  }
}

void FolderNode::letGo(std::uint32_t index) {
  if (const auto& item = slots_[index]) {
    item->children.reset();
    byId_.erase(item->id);
  }
}

// Runs of neighbouring slots, the highest first, each slot moved at most
// twice however many runs the batch holds.
void FolderNode::removeSlots(const std::vector<std::uint32_t>& removed, NodeOutline& outline) {
  if (removed.empty()) return;
  slots_.beginRemovals();
  for (std::size_t end = removed.size(); end > 0;) {
    std::size_t start = end - 1;
    while (start > 0 && removed[start - 1] + 1 == removed[start]) --start;
    const std::uint32_t first = removed[start];
    const std::uint32_t last = removed[end - 1];
    outline.beginRemove(*this, first, last);
    for (std::uint32_t index = first; index <= last; ++index) letGo(index);
    slots_.removeRun(first, last);
    outline.endRemove(*this);
    end = start;
  }
  slots_.endRemovals();
}

// Runs of neighbouring places, the lowest first, each slot moved at most
// twice however many runs the batch holds.
void FolderNode::insertSlots(const std::vector<std::uint32_t>& places, NodeOutline& outline) {
  if (places.empty()) return;
  slots_.beginInsertions(places.front(), std::uint32_t(places.size()));
  for (std::size_t at = 0; at < places.size();) {
    std::size_t end = at + 1;
    while (end < places.size() && places[end] == places[end - 1] + 1) ++end;
    const std::uint32_t first = places[at];
    const std::uint32_t last = places[end - 1];
    outline.beginInsert(*this, first, last);
    slots_.insertRun(first, last - first + 1);
    outline.endInsert(*this);
    at = end;
  }
  slots_.endInsertions();
}

void FolderNode::readKinds(const std::vector<std::uint32_t>& indexes) {
  if (indexes.empty()) return;
  const std::vector<FolderRowKind> kinds = listing_->kindsAt(indexes);
  for (std::size_t at = 0; at < indexes.size() && at < kinds.size(); ++at) slots_.setKind(indexes[at], kinds[at]);
}

void FolderNode::readAllKinds() {
  std::vector<std::uint32_t> every(slots_.size());
  std::iota(every.begin(), every.end(), 0u);
  readKinds(every);
}

FolderRowKind FolderNode::kind(std::uint32_t index) {
  if (const std::optional<FolderRowKind> known = slots_.kind(index)) return *known;
  const FolderRowKind read = row(index).kind;
  slots_.setKind(index, read);
  return read;
}

}  // namespace tessaly::app
