/*
 * Decides what a drag over the sidebar would do, and carries it out on release. The row under the
 * pointer and the zone within it become a proposal, either a gap among a section's children or the
 * row itself; validation turns that into a SidebarDrop, which dragActionOf maps to the action
 * shown and acceptSidebarDrop performs through the window's actions. No state is kept between
 * these steps: the window's facts and the mime data are passed in each time, so a drop should be
 * accepted with the data and window it was validated against.
 */
#include "models/server/sidebar_drops.h"

#include <algorithm>
#include <limits>
#include <set>

#include "models/folders/server_items.h"
#include "models/folders/trash_items.h"

namespace tessaly::app {
namespace {

bool isBookmarksSection(const SidebarItem* item) {
  auto section = item ? std::get_if<SidebarItem::Section>(&item->kind) : nullptr;
  return section && section->section == SidebarSection::bookmarks;
}

bool isBookmarksInvitation(const SidebarItem* item) {
  auto none = item ? std::get_if<SidebarItem::None>(&item->kind) : nullptr;
  return none && none->section == SidebarSection::bookmarks;
}

// Gives 0 both for an item without a parent and for one its parent does not list.
int rowInParent(const SidebarItem& item) {
  if (!item.parent) return 0;
  const auto& siblings = item.parent->children;
  for (std::size_t row = 0; row < siblings.size(); ++row) {
    if (siblings[row].get() == &item) return int(row);
  }
  return 0;
}

// Bookmarks are reordered by drags of this very sidebar: another one's
// index counts in another list.
bool fromThisSidebar(const QMimeData& data, const std::string& origin) {
  // An empty origin matches nothing, so two sidebars without one are not taken for the same.
  return !origin.empty() && data.hasFormat(BOOKMARK_ORIGIN_TYPE) &&
         data.data(BOOKMARK_ORIGIN_TYPE).toStdString() == origin;
}

}  // namespace

// A first look at the formats only: a bookmark of another sidebar passes here and is refused as a
// reorder in validateSidebarDrop.
bool sidebarTakesTypes(const QMimeData& data) {
  return data.hasUrls() || data.hasFormat(SERVER_ITEMS_TYPE) || data.hasFormat(TRASH_ITEMS_TYPE) ||
         data.hasFormat(BOOKMARK_TYPE);
}

std::unique_ptr<QMimeData> bookmarkDragData(std::size_t index, const std::string& origin) {
  auto data = std::make_unique<QMimeData>();
  data->setData(BOOKMARK_TYPE, QByteArray::number(qulonglong(index)));
  data->setData(BOOKMARK_ORIGIN_TYPE, QByteArray::fromStdString(origin));
  return data;
}

// The whole text must be digits after at most one sign; empty text, a lone sign or a number out of
// range gives none.
std::optional<std::int64_t> readDecimal(const QByteArray& text) {
  qsizetype at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  // Counted towards the negative end, which holds one more than the other.
  std::int64_t value = 0;
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. The division rounds towards
    // zero: at -922337203685477580 a digit 8 still fits and gives exactly the lowest value, while
    // a 9 is refused.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The lowest value has no positive counterpart, so negating it would overflow.
  if (value == lowest) return std::nullopt;
  return -value;
}

std::optional<std::int64_t> draggedBookmark(const QMimeData& data) {
  if (!data.hasFormat(BOOKMARK_TYPE)) return std::nullopt;
  return readDecimal(data.data(BOOKMARK_TYPE));
}

SidebarProposal proposalAt(const SidebarItem* under, RowZone zone) {
  if (!under) return {};
  if (std::holds_alternative<SidebarItem::Section>(under->kind)) {
    // Above a header lies the end of the section before it.
    if (zone == RowZone::above) return {nullptr, 0};
    return {under, 0};
  }
  // Child index -1 means the row itself, 0 or more a gap between children. For a place at row 2,
  // above gives gap 2 and below gives gap 3.
  if (!isPlace(under->kind) || zone == RowZone::on) return {under, -1};
  const int row = rowInParent(*under);
  return {under->parent, zone == RowZone::above ? row : row + 1};
}

SidebarDragAction dragActionOf(const SidebarDrop& drop) {
  switch (drop.kind) {
    case SidebarDrop::Kind::none: return SidebarDragAction::none;
    case SidebarDrop::Kind::moveBookmark: return SidebarDragAction::move;
    case SidebarDrop::Kind::addBookmarks: return SidebarDragAction::link;
    case SidebarDrop::Kind::intoFolder:
      switch (dropActionOf(drop.operation)) {
        case DropAction::none: return SidebarDragAction::none;
        case DropAction::copy: return SidebarDragAction::copy;
        case DropAction::move: return SidebarDragAction::move;
      }
  }
  return SidebarDragAction::none;
}

SidebarDrop validateSidebarDrop(const SidebarDropWindow& window, const QMimeData& data, SidebarProposal proposal) {
  SidebarDrop drop;
  if (!window.hasSession || !window.ready) return drop;
  // The invitation row stands for the section's first gap, wherever on it the pointer is.
  if (isBookmarksInvitation(proposal.item)) proposal = {proposal.item->parent, 0};
  if (isBookmarksSection(proposal.item) && proposal.childIndex >= 0) {
    drop.target = proposal;
    // Refused before the server items are looked at, so a foreign bookmark drag cannot be taken as
    // paths to add.
    if (data.hasFormat(BOOKMARK_TYPE) && !fromThisSidebar(data, window.origin)) return drop;
    if (const auto from = draggedBookmark(data)) {
      if (*from >= 0 && std::uint64_t(*from) < window.bookmarks.size()) drop.kind = SidebarDrop::Kind::moveBookmark;
      return drop;
    }
    const std::optional<ServerItems> items = readServerItems(data);
    if (items && items->connection == window.connection) drop.kind = SidebarDrop::Kind::addBookmarks;
    return drop;
  }
  const SidebarItem* place = proposal.item;
  // Must come before placePath is dereferenced below: only a row that is a place, hit on itself,
  // gets that far.
  if (proposal.childIndex != -1 || !place || !isPlace(place->kind) || place->is<SidebarItem::Trash>() ||
      place->is<SidebarItem::Edit>() || !window.intoFolder) {
    return drop;
  }
  drop.target = proposal;
  drop.folder = *placePath(place->kind);
  drop.operation = window.intoFolder(data, window.copyHeld, drop.folder);
  if (drop.operation != DropOperation::none) drop.kind = SidebarDrop::Kind::intoFolder;
  return drop;
}

SidebarDrop validateSidebarDropAt(const SidebarDropWindow& window, const QMimeData& data, const SidebarItem* under,
                                  RowZone zone) {
  SidebarDrop drop = validateSidebarDrop(window, data, proposalAt(under, zone));
  // The edges of a place row fall back to the row itself when the gap takes nothing, so a drag
  // that cannot go between bookmarks may still go into the folder under it.
  if (drop.kind == SidebarDrop::Kind::none && zone != RowZone::on && under && isPlace(under->kind)) {
    drop = validateSidebarDrop(window, data, proposalAt(under, RowZone::on));
  }
  return drop;
}

bool acceptSidebarDrop(const SidebarDropWindow& window, const QMimeData& data, const SidebarDrop& drop,
                       SidebarDropActions& actions) {
  switch (drop.kind) {
    case SidebarDrop::Kind::none: return false;
    case SidebarDrop::Kind::moveBookmark: {
      const std::optional<std::int64_t> from = draggedBookmark(data);
      if (!from || *from < 0 || drop.target.childIndex < 0) return false;
      // The target gap is counted with the dragged bookmark still in the list: dragging row 0
      // below row 2 passes 0 and 3.
      actions.moveBookmark(std::size_t(*from), std::size_t(drop.target.childIndex));
      return true;
    }
    case SidebarDrop::Kind::addBookmarks: {
      const std::optional<ServerItems> items = readServerItems(data);
      if (!items || drop.target.childIndex < 0) return false;
      const std::size_t start = std::min(std::size_t(drop.target.childIndex), window.bookmarks.size());
      std::set<Bytes> kept(window.bookmarks.begin(), window.bookmarks.end());
      // Only what is added takes a position, so that the new ones stay
      // together in their order.
      std::size_t added = 0;
      for (const Bytes& path : items->paths) {
        // Skips paths already bookmarked and repeats within the drag. With bookmarks A, B and
        // paths B, C, D, C dropped at gap 1, C goes to 1 and D to 2. When nothing is new, the drop
        // still counts as accepted.
        if (!kept.insert(path).second) continue;
        actions.addBookmark(path, start + added);
        ++added;
      }
      return true;
    }
    case SidebarDrop::Kind::intoFolder: return actions.dropIntoFolder(data, window.copyHeld, drop.folder);
  }
  return false;
}

}  // namespace tessaly::app
