// What stands behind a server window's folder outline: one FolderNode per
// listed folder (or search) it shows, reading its rows from the core's view
// in pages of 64, and one RowItem per row the outline asked for, reused by
// the core's row id through the listing's changes. Plain C++; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "models/bridge/listing_records.h"
#include "models/folders/row_slots.h"

namespace tessaly::app {

class FolderNode;

// The outline's item of one row: the same object for the same row id as
// long as a node holds it, so that what the outline keeps of a row (open,
// selected) follows the row and not its place.
struct RowItem {
  RowItem(std::uint64_t id, std::weak_ptr<FolderNode> node, FolderRow row, Bytes path, bool isRoot = false)
      : id(id), node(std::move(node)), row(std::move(row)), path(std::move(path)), isRoot(isRoot) {}

  std::uint64_t id;
  std::weak_ptr<FolderNode> node;  // the node whose slot holds it
  FolderRow row;                   // as last read from the listing
  Bytes path;                      // the row's full server path
  // The folder's own listing while it is open in the outline.
  std::shared_ptr<FolderNode> children;
  // The one item of the folder shown at the top of the outline.
  bool isRoot = false;
  // Where its slot stood when last looked for: spares a search.
  mutable std::uint32_t slotHint = 0;
};

// Rows chosen or acted on, each item held. A node lets go only of the items
// nobody else holds, so a list of any length stays whole while it is read,
// however many items its reading makes.
using HeldItems = std::vector<std::shared_ptr<RowItem>>;

// Where the rows of a node went in one batch: the rows removed, by their
// former indexes, and the places the new rows took, each ascending.
struct RowMoves {
  std::vector<std::uint32_t> removed;
  std::vector<std::uint32_t> inserted;
  // The index now of the row that stood at `before`; none when removed.
  std::optional<std::uint32_t> after(std::uint32_t before) const;
};

// What a node tells the outline as its slots change: each run of slots that
// goes or comes, before and after the slots change. Removals come from the
// highest run down, insertions from the lowest up, so that every index
// given stays valid; a rebuild is the removal of all, then the insertion of
// all. A batch of many runs is told as one move of the node's rows instead,
// with where each went, so that its cost to the views does not grow with
// the number of runs.
class NodeOutline {
 public:
  virtual ~NodeOutline() = default;
  virtual void beginRemove(const FolderNode& node, std::uint32_t first, std::uint32_t last) = 0;
  virtual void endRemove(const FolderNode& node) = 0;
  virtual void beginInsert(const FolderNode& node, std::uint32_t first, std::uint32_t last) = 0;
  virtual void endInsert(const FolderNode& node) = 0;
  virtual void beginMoves(const FolderNode& node) = 0;
  virtual void endMoves(const FolderNode& node, const RowMoves& moves) = 0;
};

class FolderNode : public std::enable_shared_from_this<FolderNode> {
 public:
  // Rows are read from the listing this many at a time.
  static constexpr std::uint32_t PAGE = 64;
  // The items it keeps of rows nobody else holds, around the last rows
  // asked for: farther ones are let go and made again when asked, so that a
  // scroll through a large folder does not keep an item for every row.
  static constexpr std::uint32_t KEPT_ITEMS = 2048;
  // Up to this many runs in a batch are told to the outline one by one.
  static constexpr std::size_t RUNS_TOLD_ONE_BY_ONE = 64;
  // A row's path from its name and, for a search's result, its folder.
  using PathOf = std::function<Bytes(BytesView name, std::optional<BytesView> location)>;
  using IsExpanded = std::function<bool(const RowItem&)>;

  // One empty slot per row the listing holds now.
  static std::shared_ptr<FolderNode> make(std::shared_ptr<FolderListing> listing,
                                          std::weak_ptr<RowItem> parentItem, PathOf pathOf);

  const std::shared_ptr<FolderListing>& listing() const { return listing_; }
  // The item its rows hang under; none at the outline's top level.
  std::shared_ptr<RowItem> parentItem() const { return parentItem_.lock(); }
  // The root node hangs under the top row made after it.
  void setParentItem(std::weak_ptr<RowItem> item) { parentItem_ = std::move(item); }
  std::uint32_t slotCount() const { return slots_.size(); }
  // The slot's item when the outline asked for it already.
  RowItem* filled(std::uint32_t index) const {
    return index < slots_.size() ? slots_[index].get() : nullptr;
  }

  // The item of that slot (index below slotCount), made or reused by id.
  const std::shared_ptr<RowItem>& item(std::uint32_t index);
  // The row at that index through the one cached page; past what the
  // listing gives, a placeholder whose id is the index's bits inverted.
  FolderRow row(std::uint32_t index);
  // The kind of that row (index below slotCount), kept with its slot as the
  // listing's changes come: the outline asks it of every row it lays out.
  FolderRowKind kind(std::uint32_t index);
  // The rows from `first` to `last` (below slotCount) in order, each as
  // its item holds it or as read from the listing, with its path; no item
  // is made, so a reading of every row of a large folder costs no more
  // than the rows themselves.
  void readRows(std::uint32_t first, std::uint32_t last,
                const std::function<void(const FolderRow&, const Bytes& path)>& read);
  // The same rows glanced at, each with its path: what the commands and
  // the summary of a whole folder chosen read, no row copied whole.
  // `visit` must not call the listing.
  void glanceRows(std::uint32_t first, std::uint32_t last,
                  const std::function<void(const FolderRowGlance&, Bytes path)>& visit);
  // The same without their paths: what the facts of a whole folder chosen
  // read.
  void glanceFacts(std::uint32_t first, std::uint32_t last, const std::function<void(const FolderRowGlance&)>& visit);
  std::optional<std::uint32_t> indexOf(const RowItem& item) const;
  // The outline rows it takes when its parent is open, and the rows from
  // its first to the slot at `index`, counting the open folders between.
  std::uint32_t visibleRowCount(const IsExpanded& expanded) const;
  std::uint32_t rowsBefore(std::uint32_t index, const IsExpanded& expanded) const;
  // The ids of its items whose folders are open.
  std::vector<std::uint64_t> expandedIds() const;
  // The item it still holds for that row id, slotted or kept by a rebuild.
  std::shared_ptr<RowItem> itemWithId(std::uint64_t id) const;
  // Applies one batch of the listing's changes to the slots and the
  // outline; gives the items whose rows changed, for their cells to be
  // drawn again.
  std::vector<std::shared_ptr<RowItem>> apply(const FolderChangeSet& changes, NodeOutline& outline);

  // The row of a slot past what the listing gives.
  static FolderRow placeholder(std::uint32_t index);

 private:
  FolderNode(std::shared_ptr<FolderListing> listing, std::weak_ptr<RowItem> parentItem, PathOf pathOf);
  Bytes pathOf(const FolderRow& row) const;
  // What glanceRows and glanceFacts share: each row's glance, its item when
  // made, and its placeholder when the listing gives no row there.
  using GlanceVisit = std::function<void(const FolderRowGlance&, const RowItem* item, const FolderRow* placeholder)>;
  void glanceStretches(std::uint32_t first, std::uint32_t last, const GlanceVisit& visit);
  // The kinds of the new rows, when given for each, spare reading them.
  void rebuild(std::uint32_t count, const std::vector<FolderRowKind>& kinds, NodeOutline& outline);
  // Each run told to the outline.
  void removeSlots(const std::vector<std::uint32_t>& removed, NodeOutline& outline);
  void insertSlots(const std::vector<std::uint32_t>& places, NodeOutline& outline);
  // The slot's item, when made, leaves the node with its open folder.
  void letGo(std::uint32_t index);
  void placeItemsAgain(const RowMoves& moves);
  // The kinds of those rows, from the listing.
  void readKinds(const std::vector<std::uint32_t>& indexes);
  void readAllKinds();
  // Lets go of the items far from `index` that only this node holds.
  void letGoAround(std::uint32_t index);

  const std::shared_ptr<FolderListing> listing_;
  std::weak_ptr<RowItem> parentItem_;
  const PathOf pathOf_;
  RowSlots slots_;
  std::unordered_map<std::uint64_t, std::shared_ptr<RowItem>> byId_;
  std::optional<std::pair<std::uint32_t, std::vector<FolderRow>>> page_;
  // Items made since the last letting go, and how many it waits for.
  std::uint32_t made_ = 0;
  std::uint32_t letGoAfter_ = KEPT_ITEMS / 2;
};

}  // namespace tessaly::app
