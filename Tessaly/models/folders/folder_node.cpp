#include "models/folders/folder_node.h"

#include <algorithm>
#include <functional>

namespace tessaly::app {

std::shared_ptr<FolderNode> FolderNode::make(std::shared_ptr<FolderListing> listing,
                                             std::weak_ptr<RowItem> parentItem, PathOf pathOf) {
  return std::shared_ptr<FolderNode>(new FolderNode(std::move(listing), std::move(parentItem), std::move(pathOf)));
}

FolderNode::FolderNode(std::shared_ptr<FolderListing> listing, std::weak_ptr<RowItem> parentItem, PathOf pathOf)
    : listing_(std::move(listing)), parentItem_(std::move(parentItem)), pathOf_(std::move(pathOf)) {
  slots_.resize(listing_->count());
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
  std::shared_ptr<RowItem>& slot = slots_.at(index);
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

void FolderNode::glanceRows(std::uint32_t first, std::uint32_t last,
                            const std::function<void(const FolderRowGlance&, Bytes path)>& visit) {
  constexpr std::uint32_t STRETCH = 16 * PAGE;
  if (slotCount() == 0) return;
  last = std::min(last, slotCount() - 1);
  for (std::uint32_t start = first; start <= last;) {
    const std::uint32_t length = std::min(STRETCH, last - start + 1);
    std::uint32_t index = start;
    listing_->glance(start, length, [&](const FolderRowGlance& glance) {
      if (const RowItem* item = filled(index)) {
        visit(FolderRowGlance::of(item->row), item->path);
      } else {
        visit(glance, pathOf_(glance.name, glance.location));
      }
      ++index;
    });
    for (; index < start + length; ++index) {
      if (const RowItem* item = filled(index)) {
        visit(FolderRowGlance::of(item->row), item->path);
      } else {
        const FolderRow none = placeholder(index);
        visit(FolderRowGlance::of(none), pathOf(none));
      }
    }
    start += length;
  }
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
  const auto found = std::find_if(slots_.begin(), slots_.end(),
                                  [&](const std::shared_ptr<RowItem>& slot) { return slot.get() == &item; });
  if (found == slots_.end()) return std::nullopt;
  item.slotHint = std::uint32_t(found - slots_.begin());
  return item.slotHint;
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

std::vector<std::shared_ptr<RowItem>> FolderNode::apply(const FolderChangeSet& changes, NodeOutline& outline) {
  page_.reset();
  const std::size_t expected = slots_.size() + changes.inserted.size();
  if (changes.reset || expected < changes.removed.size() || expected - changes.removed.size() != changes.count) {
    rebuild(changes.count, outline);
    return {};
  }
  removeSlots(changes.removed, outline);
  insertSlots(changes.inserted, outline);
  // The items past a change moved: each finds its slot again at once, as a
  // whole folder's items chosen are looked for after every change.
  if (!changes.removed.empty() || !changes.inserted.empty()) {
    for (std::uint32_t index = 0; index < slots_.size(); ++index) {
      if (slots_[index]) slots_[index]->slotHint = index;
    }
  }
  std::vector<std::shared_ptr<RowItem>> refreshed;
  for (const std::uint32_t index : changes.changed) {
    if (index >= slots_.size() || !slots_[index]) continue;
    const std::shared_ptr<RowItem>& item = slots_[index];
    item->row = row(index);
    item->path = pathOf(item->row);
    refreshed.push_back(item);
  }
  return refreshed;
}

// Everything reloads; the open folders stay by id, for the outline to find
// them again when it asks for their rows.
void FolderNode::rebuild(std::uint32_t count, NodeOutline& outline) {
  if (!slots_.empty()) {
    outline.beginRemove(*this, 0, slotCount() - 1);
    slots_.clear();
    outline.endRemove(*this);
  }
  std::erase_if(byId_, [](const auto& entry) { return !entry.second->children; });
  if (count > 0) {
    outline.beginInsert(*this, 0, count - 1);
    slots_.resize(count);
    outline.endInsert(*this);
  }
}

void FolderNode::removeSlots(std::vector<std::uint32_t> removed, NodeOutline& outline) {
  std::sort(removed.begin(), removed.end(), std::greater<>());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  std::erase_if(removed, [&](std::uint32_t index) { return index >= slots_.size(); });
  // Runs of neighbouring slots, the highest first.
  for (std::size_t at = 0; at < removed.size();) {
    std::size_t end = at + 1;
    while (end < removed.size() && removed[end] + 1 == removed[end - 1]) ++end;
    const std::uint32_t last = removed[at];
    const std::uint32_t first = removed[end - 1];
    outline.beginRemove(*this, first, last);
    for (std::uint32_t index = first; index <= last; ++index) {
      if (const auto& item = slots_[index]) {
        item->children.reset();
        byId_.erase(item->id);
      }
    }
    slots_.erase(slots_.begin() + first, slots_.begin() + last + 1);
    outline.endRemove(*this);
    at = end;
  }
}

void FolderNode::insertSlots(std::vector<std::uint32_t> inserted, NodeOutline& outline) {
  std::sort(inserted.begin(), inserted.end());
  inserted.erase(std::unique(inserted.begin(), inserted.end()), inserted.end());
  // Where each goes: an index past the end goes at the end.
  std::vector<std::uint32_t> places;
  places.reserve(inserted.size());
  for (const std::uint32_t index : inserted) {
    const auto end = std::uint32_t(slots_.size() + places.size());
    places.push_back(std::min(index, end));
  }
  // Runs of neighbouring places, the lowest first.
  for (std::size_t at = 0; at < places.size();) {
    std::size_t end = at + 1;
    while (end < places.size() && places[end] == places[end - 1] + 1) ++end;
    const std::uint32_t first = places[at];
    const std::uint32_t last = places[end - 1];
    outline.beginInsert(*this, first, last);
    slots_.insert(slots_.begin() + first, last - first + 1, nullptr);
    outline.endInsert(*this);
    at = end;
  }
}

}  // namespace tessaly::app
