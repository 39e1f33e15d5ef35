#include "models/folders/folder_tree.h"

#include <algorithm>

#include "api/browse.h"

namespace tessaly::app {
namespace {

bool opensAsFolder(const FolderRow& row) { return isFolderKind(row.kind); }


constexpr std::pair<FolderColumn, browse::OrderKey> SORTED_COLUMNS[] = {
    {FolderColumn::name, browse::OrderKey::Name},       {FolderColumn::size, browse::OrderKey::Size},
    {FolderColumn::modified, browse::OrderKey::Modified}, {FolderColumn::kind, browse::OrderKey::Kind},
    {FolderColumn::rights, browse::OrderKey::Rights}};

}  // namespace

RowRuns movedRuns(const RowRuns& runs, const std::vector<std::uint32_t>& movedTo, std::uint32_t count) {
  std::vector<bool> chosen(count, false);
  for (const auto& [first, last] : runs) {
    for (std::uint64_t at = first; at <= last && at < movedTo.size(); ++at) {
      const std::uint32_t now = movedTo[at];
      if (now != FolderChangeSet::GONE && now < count) chosen[now] = true;
    }
  }
  RowRuns moved;
  for (std::uint32_t at = 0; at < count; ++at) {
    if (!chosen[at]) continue;
    if (!moved.empty() && moved.back().second + 1 == at) moved.back().second = at;
    else moved.emplace_back(at, at);
  }
  return moved;
}

std::vector<Bytes> pathChain(const Bytes& top, const Bytes& path) {
  std::vector<Bytes> chain;
  for (std::optional<Bytes> at = path; at; at = parent_path(*at)) {
    if (*at == top) {
      std::reverse(chain.begin(), chain.end());
      return chain;
    }
    chain.push_back(*at);
  }
  return {};
}

HeaderSort headerOfOrder(const browse::Order& order) {
  for (const auto& [column, key] : SORTED_COLUMNS) {
    if (key == order.key) return {column, order.ascending};
  }
  return {FolderColumn::name, order.ascending};
}

std::optional<browse::Order> orderOfHeader(FolderColumn column, bool ascending, const browse::Order& current) {
  for (const auto& [sorted, key] : SORTED_COLUMNS) {
    if (sorted == column) return browse::Order{key, ascending, current.folders_first};
  }
  return std::nullopt;
}

FolderTree::FolderTree(FolderOutlineModel& model, Hooks hooks) : model_(model), hooks_(std::move(hooks)) {
  model_.setOpening([this](FolderRowKind kind) { return canOpen(kind); },
                    [this](RowItem& item) { return childNode(item); });
}

bool FolderTree::canOpen(FolderRowKind kind) const { return !isSearch_ && isFolderKind(kind); }

std::shared_ptr<FolderNode> FolderTree::makeNode(std::shared_ptr<FolderListing> listing, std::weak_ptr<RowItem> parent) {
  const Bytes folder = listing->path();
  const std::uint64_t view = listing->id();
  auto node = FolderNode::make(std::move(listing), std::move(parent), [folder](BytesView name, std::optional<BytesView> location) {
    return join_path(location.value_or(folder), name);
  });
  nodes_[view] = node;
  return node;
}

void FolderTree::setRoot(std::shared_ptr<FolderListing> listing, bool isSearch) {
  isSearch_ = isSearch;
  std::erase_if(nodes_, [&](const auto& entry) {
    const std::shared_ptr<FolderNode> node = entry.second.lock();
    return !node || node == root_;
  });
  filtered_.reset();
  typing_.reset();
  going_.clear();
  root_ = makeNode(std::move(listing), {});
  rootItem_.reset();
  if (!isSearch) {
    const Bytes path = root_->listing()->path();
    FolderRow row = hooks_.rootRow ? hooks_.rootRow(path) : FolderRow{};
    const std::uint64_t id = row.id;
    rootItem_ = std::make_shared<RowItem>(id, root_, std::move(row), path, true);
    rootItem_->children = root_;
    root_->setParentItem(rootItem_);
  }
  model_.setTop(root_, rootItem_);
  if (rootItem_ && outline_) outline_->expand(*rootItem_);
}

FolderNode* FolderTree::childNode(RowItem& item) {
  if (item.children) return item.children.get();
  if (!canOpen(item.row.kind) || !hooks_.listFolder) return nullptr;
  const std::shared_ptr<FolderNode> holder = item.node.lock();
  std::shared_ptr<RowItem> self = holder ? holder->itemWithId(item.id) : nullptr;
  if (self.get() != &item) return nullptr;
  std::shared_ptr<FolderListing> listing = hooks_.listFolder(item.path);
  if (!listing) return nullptr;
  item.children = makeNode(std::move(listing), self);
  return item.children.get();
}

void FolderTree::closed(RowItem& item) {
  if (!item.isRoot) model_.dropChildren(item);
}

std::shared_ptr<FolderNode> FolderTree::nodeOfView(std::uint64_t view) const {
  const auto found = nodes_.find(view);
  return found == nodes_.end() ? nullptr : found->second.lock();
}

bool FolderTree::isAttached(const FolderNode& node) const {
  const FolderNode* at = &node;
  for (std::shared_ptr<RowItem> above = at->parentItem(); above; above = at->parentItem()) {
    if (above->isRoot) return above == rootItem_;
    const std::shared_ptr<FolderNode> holder = above->node.lock();
    if (!holder || !holder->indexOf(*above)) return false;
    at = holder.get();
  }
  return at == root_.get();
}

std::optional<std::uint32_t> FolderTree::rowIndex(const RowItem& item) const {
  if (item.isRoot) return &item == rootItem_.get() ? std::optional<std::uint32_t>(0) : std::nullopt;
  const std::shared_ptr<FolderNode> node = item.node.lock();
  const std::optional<std::uint32_t> slot = node ? node->indexOf(item) : std::nullopt;
  if (!slot) return std::nullopt;
  const auto expanded = [this](const RowItem& row) { return outline_ && outline_->isExpanded(row); };
  if (const std::shared_ptr<RowItem> above = node->parentItem()) {
    const std::optional<std::uint32_t> parentRow = rowIndex(*above);
    if (!parentRow || !expanded(*above)) return std::nullopt;
    return *parentRow + node->rowsBefore(*slot, expanded) + 1;
  }
  if (node != root_) return std::nullopt;
  return node->rowsBefore(*slot, expanded);
}

HeldItems FolderTree::actionItems() const {
  if (!outline_) return {};
  if (outline_->clickedOutsideSelection()) return {outline_->clickedItem()};
  return outline_->selectedItems();
}

FolderNode* FolderTree::insertionNode() const {
  if (!root_) return nullptr;
  if (isSearch_ || !outline_) return root_.get();
  const std::shared_ptr<RowItem> first = outline_->firstSelectedItem();
  if (!first) return root_.get();
  if (opensAsFolder(first->row) && first->children) return first->children.get();
  const std::shared_ptr<FolderNode> own = first->node.lock();
  return own ? own.get() : root_.get();
}

// The filter lies on one listing at a time: choosing an open folder (or a
// row in it) and typing filters that folder's rows alone, the folder shown
// keeping all of its own.
void FolderTree::setFilterText(const std::string& text) {
  // While the filter is typed it stays on its listing, also once it hid the
  // row that chose that listing.
  const std::shared_ptr<FolderNode> held = filtered_.lock();
  const bool keep = held && outline_ && !outline_->firstSelectedItem();
  FolderNode* target = text.empty() ? nullptr : keep ? held.get() : insertionNode();
  if (const std::shared_ptr<FolderNode> before = filtered_.lock(); before && before.get() != target) {
    before->listing()->setFilter("");
  }
  filtered_ = target ? target->weak_from_this() : std::weak_ptr<FolderNode>();
  if (target) target->listing()->setFilter(text);
}

void FolderTree::typeSelect(const std::string& typed, bool continuing) {
  if (!continuing || typing_.expired()) {
    FolderNode* node = insertionNode();
    typing_ = node ? node->weak_from_this() : std::weak_ptr<FolderNode>();
  }
  const std::shared_ptr<FolderNode> node = typing_.lock();
  if (!node || !outline_) return;
  const std::optional<std::uint32_t> at = node->listing()->firstStartingWith(typed);
  if (at && *at < node->slotCount()) outline_->select({node->item(*at)}, false);
}

RevealOutcome FolderTree::reveal(const Bytes& path, bool select, bool rename) {
  if (!root_ || !rootItem_ || !hooks_.listFolder || !outline_) return {RevealOutcome::Missing{path}};
  if (!outline_->isExpanded(*rootItem_)) outline_->expand(*rootItem_);
  const std::vector<Bytes> chain = pathChain(rootItem_->path, path);
  FolderNode* node = root_.get();
  std::shared_ptr<RowItem> item = rootItem_;
  for (std::size_t at = 0; at < chain.size(); ++at) {
    const Bytes& step = chain[at];
    const std::optional<std::uint32_t> index = node->listing()->indexOf(name_of(step));
    if (!index || *index >= node->slotCount()) {
      const FolderLoadState state = node->listing()->state();
      if (stillListing(state)) return {RevealOutcome::Waiting{}};
      return {RevealOutcome::Missing{step, std::holds_alternative<FolderLoadState::Failed>(state.value)}};
    }
    item = node->item(*index);
    const bool last = at + 1 == chain.size();
    if ((last && select) || !opensAsFolder(item->row)) break;
    if (!outline_->isExpanded(*item)) outline_->expand(*item);
    node = item->children.get();
    if (!node) return {RevealOutcome::Missing{step}};
  }
  if (select) {
    outline_->select({item}, true);
    if (rename) outline_->beginRename(*item);
  }
  return {RevealOutcome::Shown{}};
}

std::vector<RowItem*> FolderTree::expandedTopItems() const {
  std::vector<RowItem*> tops;
  if (!root_ || !outline_) return tops;
  // Only the items with a listing of their own can be open: the few the
  // root keeps by id, not every row of a large folder, which each change
  // of the selection would walk to tell whether Collapse All applies.
  for (const std::uint64_t id : root_->expandedIds()) {
    const std::shared_ptr<RowItem> item = root_->itemWithId(id);
    if (item && item->children && outline_->isExpanded(*item)) tops.push_back(item.get());
  }
  return tops;
}

bool FolderTree::canCollapseAll() const { return root_ && rootItem_ && !isSearch_ && !expandedTopItems().empty(); }

void FolderTree::collapseAll() {
  if (!root_ || !rootItem_ || isSearch_ || !outline_) return;
  HeldItems tops;
  for (std::shared_ptr<RowItem> top : outline_->selectedItems()) {
    for (std::shared_ptr<FolderNode> node = top->node.lock(); node && !top->isRoot; node = top->node.lock()) {
      std::shared_ptr<RowItem> above = node->parentItem();
      if (!above || above == rootItem_ || above == top) break;
      top = std::move(above);
    }
    if (std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(std::move(top));
  }
  for (RowItem* opened : expandedTopItems()) outline_->collapse(*opened);
  outline_->select(tops, false);
}

std::vector<Bytes> FolderTree::expandedPaths() const {
  std::vector<Bytes> paths;
  const std::function<void(const FolderNode&)> visit = [&](const FolderNode& node) {
    for (std::uint32_t at = 0; at < node.slotCount(); ++at) {
      const RowItem* item = node.filled(at);
      if (!item || !item->children) continue;
      paths.push_back(item->path);
      visit(*item->children);
    }
  };
  if (root_) visit(*root_);
  return paths;
}

// Whether the item has a row now: its slot is still its own and every
// folder above it is open, up to the top. Its place among the rows is not
// counted: a whole folder's items are looked at after every change.
bool FolderTree::isShown(const RowItem& item) const {
  if (item.isRoot) return &item == rootItem_.get();
  const std::shared_ptr<FolderNode> node = item.node.lock();
  if (!node || !node->indexOf(item)) return false;
  if (const std::shared_ptr<RowItem> above = node->parentItem()) {
    return outline_ && outline_->isExpanded(*above) && isShown(*above);
  }
  return node == root_;
}

HeldItems FolderTree::foundAgain(const HeldItems& items) const {
  HeldItems found;
  found.reserve(items.size());
  for (const std::shared_ptr<RowItem>& item : items) {
    if (isShown(*item)) {
      found.push_back(item);
      continue;
    }
    const std::shared_ptr<FolderNode> node = item->node.lock();
    if (!node || !isAttached(*node)) continue;
    const std::optional<std::uint32_t> at = node->listing()->indexOfId(item->id);
    if (at && *at < node->slotCount()) found.push_back(node->item(*at));
  }
  return found;
}

void FolderTree::choosePlaceOfGoing(std::vector<Bytes> paths) { going_ = std::set<Bytes>(paths.begin(), paths.end()); }

// The selection is read again only around batches that move rows: rows
// that only changed keep their slots, their items and their place in the
// selection, so that the marks of a download of thousands of chosen files
// cost what changed, not what is chosen. A new order or filter keeps the
// rows chosen as runs, however many they are: those of its listing follow
// their rows, and those of the open folders it holds, whose rows its reset
// removes from the view and brings back, come back as they were. Those
// resets go first, so that the other batches read the selection they left.
std::vector<std::pair<std::shared_ptr<FolderNode>, FolderChangeSet>> FolderTree::applyChanges(
    const std::set<std::uint64_t>& views) {
  std::vector<std::pair<std::shared_ptr<FolderNode>, FolderChangeSet>> applied;
  for (const std::uint64_t view : views) {
    const std::shared_ptr<FolderNode> node = nodeOfView(view);
    if (!node || !isAttached(*node)) continue;
    applied.emplace_back(node, node->listing()->takeChanges());
  }
  const auto byRuns = [this](const FolderChangeSet& changes) {
    return outline_ && changes.reset && !changes.movedTo.empty();
  };
  // The runs chosen in every listing shown, read before any reset.
  struct Chosen {
    std::shared_ptr<FolderNode> node;
    RowRuns runs;
    std::optional<std::uint32_t> current;
    const FolderChangeSet* moved = nullptr;  // its own reset, if any
  };
  std::vector<Chosen> chosen;
  if (std::any_of(applied.begin(), applied.end(), [&](const auto& batch) { return byRuns(batch.second); })) {
    for (const auto& [view, weak] : nodes_) {
      const std::shared_ptr<FolderNode> node = weak.lock();
      if (!node || !isAttached(*node)) continue;
      // Only the listings reset, and those a reset holds, lose their rows
      // from the view.
      const auto resetOf = [&](const FolderNode* of) -> const FolderChangeSet* {
        for (const auto& [changed, changes] : applied) {
          if (changed.get() == of && byRuns(changes)) return &changes;
        }
        return nullptr;
      };
      bool affected = false;
      for (const FolderNode* at = node.get(); at && !affected;) {
        affected = resetOf(at) != nullptr;
        const std::shared_ptr<RowItem> above = at->parentItem();
        const std::shared_ptr<FolderNode> holder = above && !above->isRoot ? above->node.lock() : nullptr;
        at = holder.get();
      }
      if (!affected) continue;
      Chosen made{node, outline_->chosenRunsOf(*node), outline_->currentRowOf(*node), resetOf(node.get())};
      if (!made.runs.empty() || made.current) chosen.push_back(std::move(made));
    }
  }
  for (auto& [node, changes] : applied) {
    if (byRuns(changes)) applyReset(*node, changes);
  }
  for (const Chosen& was : chosen) {
    if (!isAttached(*was.node)) continue;
    RowRuns runs = was.runs;
    std::optional<std::uint32_t> current = was.current;
    if (was.moved) {
      const std::vector<std::uint32_t>& movedTo = was.moved->movedTo;
      runs = movedRuns(was.runs, movedTo, was.node->slotCount());
      current.reset();
      if (was.current && *was.current < movedTo.size() && movedTo[*was.current] < was.node->slotCount()) {
        current = movedTo[*was.current];
      }
    }
    outline_->chooseRunsOf(*was.node, runs, current);
  }
  // As it stood before the first batch that moves rows by items.
  std::optional<HeldItems> selected;
  // While rows are going: where the first chosen row's place is once the
  // rows removed above it have gone.
  std::weak_ptr<FolderNode> placeNode;
  std::uint32_t place = 0;
  bool reset = false;
  for (auto& [node, changes] : applied) {
    if (byRuns(changes)) continue;
    const bool moves = changes.reset || !changes.removed.empty() || !changes.inserted.empty();
    if (moves && !selected && outline_) selected = outline_->selectedItems();
    if (moves && !going_.empty() && selected && !selected->empty() && selected->front()->node.lock() == node) {
      if (const std::optional<std::uint32_t> at = node->indexOf(*selected->front())) {
        const auto above = std::count_if(changes.removed.begin(), changes.removed.end(),
                                         [&](std::uint32_t removed) { return removed < *at; });
        placeNode = node;
        place = *at - static_cast<std::uint32_t>(above);
      }
    }
    if (changes.reset) {
      reset = true;
      applyReset(*node, changes);
    } else if (moves || !changes.changed.empty()) {
      model_.apply(*node, changes);
    }
  }
  if (outline_ && selected && !selected->empty()) {
    HeldItems again = foundAgain(*selected);
    if (again.empty() && !going_.empty()) {
      // A row inside a folder that goes goes with it.
      const auto goes = [&](const Bytes& path) {
        for (std::optional<Bytes> at = path; at; at = parent_path(*at)) {
          if (going_.contains(*at)) return true;
        }
        return false;
      };
      const bool allGoing = std::all_of(selected->begin(), selected->end(),
                                        [&](const std::shared_ptr<RowItem>& item) { return goes(item->path); });
      const std::shared_ptr<FolderNode> node = placeNode.lock();
      if (allGoing && node && node->slotCount() > 0 && isAttached(*node)) {
        again = {node->item(std::min(place, node->slotCount() - 1))};
      }
      going_.clear();
    }
    if (again != outline_->selectedItems() || reset) outline_->select(again, false);
  }
  return applied;
}

// The folders open among its rows open again, found by their ids.
void FolderTree::applyReset(FolderNode& node, const FolderChangeSet& changes) {
  const std::vector<std::uint64_t> opened = node.expandedIds();
  model_.apply(node, changes);
  if (!outline_) return;
  if (&node == root_.get() && rootItem_ && !outline_->isExpanded(*rootItem_)) outline_->expand(*rootItem_);
  for (const std::uint64_t id : opened) {
    const std::optional<std::uint32_t> found = node.listing()->indexOfId(id);
    if (found && *found < node.slotCount()) outline_->expand(*node.item(*found));
  }
}

}  // namespace tessaly::app
