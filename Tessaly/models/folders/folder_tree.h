// The folder outline's tree as a server window keeps it: rooted on a
// folder (one top row, the folder itself, with its rows under it) or on a
// search (the results at the top level); folder rows that open in place
// with a listing of their own; the core's changes of any of its listings
// applied so that the selection, the open folders and the rows on screen
// stay; the rows a command acts on, the listing the filter and typing go
// to (the one the selection designates), the reveal of a path and the
// closing of every open folder; and the mapping between the core's order
// and the column headers. Plain C++ over the outline's item model; the view
// answers what only it knows through TreeOutline. Main thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "models/folders/folder_outline_model.h"

namespace tessaly::app {

// Runs of neighbouring rows of one listing, by their first and last
// index, ascending and apart.
using RowRuns = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The runs those rows make once a new order or filter moved each row at
// index i to movedTo[i] (GONE: left out) in a listing of `count` rows: what
// was chosen stays chosen, read and written as runs, never row by row
// through the view.
RowRuns movedRuns(const RowRuns& runs, const std::vector<std::uint32_t>& movedTo, std::uint32_t count);

// What only the view knows of the tree: which rows are open and selected.
class TreeOutline {
 public:
  virtual ~TreeOutline() = default;
  virtual bool isExpanded(const RowItem& item) const = 0;
  // Opening a row asks the model for its children, which makes its node.
  virtual void expand(const RowItem& item) = 0;
  virtual void collapse(const RowItem& item) = 0;
  // The selected items from the top; the row right-clicked, if any.
  virtual const HeldItems& selectedItems() const = 0;
  // The first of them, which a view may give without making the others.
  virtual std::shared_ptr<RowItem> firstSelectedItem() const {
    const HeldItems& items = selectedItems();
    return items.empty() ? nullptr : items.front();
  }
  virtual std::shared_ptr<RowItem> clickedItem() const = 0;
  // Whether the row right-clicked is one the selection does not hold: the
  // commands then act on it alone.
  virtual bool clickedOutsideSelection() const {
    const std::shared_ptr<RowItem> clicked = clickedItem();
    const HeldItems& selected = selectedItems();
    return clicked && std::find(selected.begin(), selected.end(), clicked) == selected.end();
  }
  // Selects exactly these rows; shows the first, in the middle with centre.
  virtual void select(const HeldItems& items, bool centre) = 0;
  // The rows of that node's listing in the selection, and the current row
  // when it is one of them.
  virtual RowRuns chosenRunsOf(const FolderNode& node) const = 0;
  virtual std::optional<std::uint32_t> currentRowOf(const FolderNode& node) const = 0;
  // Adds those rows of the node's listing to the selection, in one change,
  // and makes `current` (when given) the current row without scrolling.
  virtual void chooseRunsOf(const FolderNode& node, const RowRuns& runs, std::optional<std::uint32_t> current) = 0;
  virtual void beginRename(RowItem& item) = 0;
};

struct RevealOutcome {
  struct Shown {
    bool operator==(const Shown&) const = default;
  };
  // A folder on the way is still being listed: try after its next changes.
  struct Waiting {
    bool operator==(const Waiting&) const = default;
  };
  // The walk stopped at that path, not (yet) listed.
  struct Missing {
    Bytes path;
    // The folder that should list it could not be read (its listing
    // failed): nothing is known of the path from this top.
    bool unlisted = false;
    bool operator==(const Missing&) const = default;
  };
  std::variant<Shown, Waiting, Missing> value;
  bool operator==(const RevealOutcome&) const = default;
};

// The paths below `top` down to `path`, `path` last; empty when `path` is
// `top` or not under it.
std::vector<Bytes> pathChain(const Bytes& top, const Bytes& path);

// The header a core's order shows, and the order a header click asks for:
// the folders-first flag stays the core's.
struct HeaderSort {
  FolderColumn column = FolderColumn::name;
  bool ascending = true;
  bool operator==(const HeaderSort&) const = default;
};
HeaderSort headerOfOrder(const browse::Order& order);
std::optional<browse::Order> orderOfHeader(FolderColumn column, bool ascending, const browse::Order& current);

class FolderTree {
 public:
  struct Hooks {
    // A listing of that folder, held as long as its node; none when the
    // window cannot list (not connected).
    std::function<std::shared_ptr<FolderListing>(const Bytes&)> listFolder;
    // The top row of a folder shown.
    std::function<FolderRow(const Bytes&)> rootRow;
  };

  // Folder rows of the model open through this tree.
  FolderTree(FolderOutlineModel& model, Hooks hooks);
  void setOutline(TreeOutline* outline) { outline_ = outline; }

  void setRoot(std::shared_ptr<FolderListing> listing, bool isSearch);
  const std::shared_ptr<FolderNode>& root() const { return root_; }
  const std::shared_ptr<RowItem>& rootItem() const { return rootItem_; }
  bool isSearch() const { return isSearch_; }

  // The node of a folder row open in place, made on first need.
  FolderNode* childNode(RowItem& item);
  bool canOpen(FolderRowKind kind) const;
  // Its row closed: its listing goes.
  void closed(RowItem& item);
  // The node listing that view, when it still exists.
  std::shared_ptr<FolderNode> nodeOfView(std::uint64_t view) const;
  bool isAttached(const FolderNode& node) const;

  // The rows at these paths are about to go (they are being deleted): when
  // a change takes away every row chosen and all of them were among these,
  // the row that takes the place of the first is chosen, as the desktop's
  // file managers do. Other changes leave a removed row out of the
  // selection and choose nothing in its place.
  void choosePlaceOfGoing(std::vector<Bytes> paths);

  // Pulls and applies the changes of those views, keeping the selection
  // and, unless a reset came, the rows on screen (the view keeps those);
  // gives each batch applied with its node. A reset that says where its
  // rows went (a new order or filter) keeps the rows chosen by runs; the
  // other batches that move rows keep them by items.
  std::vector<std::pair<std::shared_ptr<FolderNode>, FolderChangeSet>> applyChanges(const std::set<std::uint64_t>& views);

  // The outline row of an item, from the tree alone.
  std::optional<std::uint32_t> rowIndex(const RowItem& item) const;
  bool isShown(const RowItem& item) const;
  HeldItems actionItems() const;
  FolderNode* insertionNode() const;
  // Filters the one listing the selection designates as the text changes
  // (insertionNode: the folder shown, or the open folder that is or holds
  // the first selected row); the listing filtered before, when another,
  // shows all its rows again. An empty text, or a new rooting, ends it.
  void setFilterText(const std::string& text);
  // The listing the filter lies on; none without a filter.
  FolderNode* filteredNode() const { return filtered_.lock().get(); }
  void typeSelect(const std::string& typed, bool continuing);
  RevealOutcome reveal(const Bytes& path, bool select, bool rename);
  void collapseAll();
  bool canCollapseAll() const;
  // The folders open under the root, depth first in row order.
  std::vector<Bytes> expandedPaths() const;

 private:
  std::shared_ptr<FolderNode> makeNode(std::shared_ptr<FolderListing> listing, std::weak_ptr<RowItem> parent);
  // The items selected before, found again by identity or by id.
  HeldItems foundAgain(const HeldItems& items) const;
  // A reset, the open folders among its rows opened again.
  void applyReset(FolderNode& node, const FolderChangeSet& changes);
  std::vector<RowItem*> expandedTopItems() const;

  FolderOutlineModel& model_;
  const Hooks hooks_;
  TreeOutline* outline_ = nullptr;
  std::shared_ptr<FolderNode> root_;
  std::shared_ptr<RowItem> rootItem_;
  std::map<std::uint64_t, std::weak_ptr<FolderNode>> nodes_;
  bool isSearch_ = false;
  std::weak_ptr<FolderNode> filtered_;
  std::weak_ptr<FolderNode> typing_;
  std::set<Bytes> going_;
};

}  // namespace tessaly::app
