/*
 * Shows a folder outline in a Qt tree view and answers questions about its selection for the
 * window around it. Those answers start from the selection model's ranges: chosenRows() merges
 * them by folder, walkChosen() gives them in drawn order, and the item, count and row readers
 * build on that walk. Results are kept in chosen_, which selectionSerial() checks against the
 * selection and the counters rowsSerial_ and dataSerial_, so a change of rows must raise a counter
 * before the next question. Keys, menus and drags go out to callbacks, and scroll position and a
 * half-typed name are carried over when rows are replaced.
 */
#include "windows/folders/folder_outline_view.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <set>

#include "models/folders/outline_keys.h"
#include "windows/folders/name_cell.h"

namespace tessaly::app {
namespace {

constexpr int INDENTATION = 14;

}  // namespace

FolderOutlineView::FolderOutlineView(QWidget* parent) : QTreeView(parent) {
  setObjectName("outline");
  cells_ = new NameCellDelegate(this);
  setItemDelegate(cells_);
  // Qt then measures one row and uses its height for the others, which keeps layout cheap in long
  // lists; the delegate has to give rows of equal height for this to hold.
  setUniformRowHeights(true);
  setIndentation(INDENTATION);
  setExpandsOnDoubleClick(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // No click or key opens an editor by itself. A name field opens through an explicit edit(), as
  // rowsInserted() does.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  // With this mode the scroll bar counts pixels, not rows. anchor() and restore() add row
  // positions to its value and depend on that.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setIconSize(QSize(16, 16));
  setSortingEnabled(false);
  header()->setSectionsMovable(true);
  // The rows of a folder opened or closed come or go from the selection's
  // order.
  QObject::connect(this, &QTreeView::expanded, this, [this] { rowsMoved(); });
  QObject::connect(this, &QTreeView::collapsed, this, [this] { rowsMoved(); });
}

// Null when no model is set or when it is of another type, so callers test the result before use.
FolderOutlineModel* FolderOutlineView::outlineModel() const { return dynamic_cast<FolderOutlineModel*>(model()); }

void FolderOutlineView::setModel(QAbstractItemModel* model) {
  // Just the connections made below are undone; those of the base class are left to
  // QTreeView::setModel().
  for (const QMetaObject::Connection& connection : modelWatch_) QObject::disconnect(connection);
  modelWatch_.clear();
  QTreeView::setModel(model);
  // Makes what was read from the old model stale, also when the new model is null and the method
  // ends here.
  ++rowsSerial_;
  if (!model) return;
  // What the view's own slots are not told of.
  const auto moved = [this] { rowsMoved(); };
  // Insertions are missing here because the rowsInserted() override counts them. A removal is
  // counted twice, before it in rowsAboutToBeRemoved() and here after it, so that nothing made
  // between the two is taken as current.
  modelWatch_ = {QObject::connect(model, &QAbstractItemModel::rowsRemoved, this, moved),
                 QObject::connect(model, &QAbstractItemModel::rowsMoved, this, moved),
                 QObject::connect(model, &QAbstractItemModel::layoutChanged, this, moved),
                 QObject::connect(model, &QAbstractItemModel::modelReset, this, moved)};
}

void FolderOutlineView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  // Rows keep their places here, so rowsSerial_ stays as it is: selectionSerial() then gives a new
  // number without dropping the items already made.
  ++dataSerial_;
  QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void FolderOutlineView::reset() {
  ++rowsSerial_;
  QTreeView::reset();
}

std::vector<FolderOutlineView::ChosenRows> FolderOutlineView::chosenRows() const {
  std::vector<ChosenRows> folders;
  if (!selectionModel()) return folders;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    // A range whose rows have left the model is no longer valid and has no rows to give.
    if (!range.isValid()) continue;
    const QModelIndex parent = range.parent();
    auto at = std::find_if(folders.begin(), folders.end(), [&](const ChosenRows& folder) { return folder.parent == parent; });
    if (at == folders.end()) at = folders.insert(folders.end(), ChosenRows{parent, {}});
    at->ranges.emplace_back(range.top(), range.bottom());
  }
  for (ChosenRows& folder : folders) {
    std::sort(folder.ranges.begin(), folder.ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& range : folder.ranges) {
      // Sorted by first row, a range either touches the last merged one or starts a new one. Rows
      // 0 to 2 and 3 to 5 become 0 to 5, since 3 <= 2 + 1, while 0 to 2 and 4 to 5 stay apart.
      // Ranges over different columns of the same rows fall together too, so no row is counted
      // twice.
      if (!merged.empty() && range.first <= merged.back().second + 1) {
        merged.back().second = std::max(merged.back().second, range.second);
      } else {
        merged.push_back(range);
      }
    }
    folder.ranges = std::move(merged);
  }
  return folders;
}

// Counts the ranges as they stand, without asking the nodes. selectedItemCount() goes through
// walkChosen(), which cuts runs to a node's slots, so the two can differ.
std::size_t FolderOutlineView::selectedRowCount() const {
  std::size_t count = 0;
  for (const ChosenRows& folder : chosenRows()) {
    for (const auto& [first, last] : folder.ranges) count += std::size_t(last - first + 1);
  }
  return count;
}

std::uint64_t FolderOutlineView::selectionSerial() const {
  QItemSelection now = selectionModel() ? selectionModel()->selection() : QItemSelection();
  // serial_ lives outside chosen_, so the number goes on rising when selectionChanged() drops
  // chosen_, and an old number does not come back for another selection.
  if (!chosen_ || chosen_->rows != rowsSerial_ || chosen_->selection != now) {
    chosen_ =
        Chosen{rowsSerial_, dataSerial_, std::move(now), ++serial_, std::nullopt, std::nullopt};
  } else if (chosen_->data != dataSerial_) {
    // Rows that changed in place keep their items: what is read of them
    // is read again, the items are not made again.
    chosen_->data = dataSerial_;
    chosen_->serial = ++serial_;
  }
  return chosen_->serial;
}

// The rows from the selection's ranges, not row by row through the
// selection model: each folder's rows in their order, and the rows of a
// folder open in place right after that folder's own row, as drawn. Each
// run of neighbouring rows of one folder is given at once.
void FolderOutlineView::walkChosen(const std::function<bool(FolderNode*, std::uint32_t, std::uint32_t)>& visit) const {
  const FolderOutlineModel* model = outlineModel();
  if (!model || !selectionModel()) return;
  std::vector<ChosenRows> folders = chosenRows();
  // The folders on the way from the top to each folder with chosen rows,
  // so that each hangs under the one that lists it.
  for (std::size_t at = 0; at < folders.size(); ++at) {
    if (!folders[at].parent.isValid()) continue;
    const QModelIndex above = folders[at].parent.parent();
    const bool known = std::any_of(folders.begin(), folders.end(), [&](const ChosenRows& folder) { return folder.parent == above; });
    if (!known) folders.push_back({above, {}});
  }
  std::vector<std::vector<std::size_t>> inside(folders.size());  // by their rows
  std::optional<std::size_t> top;
  for (std::size_t at = 0; at < folders.size(); ++at) {
    if (!folders[at].parent.isValid()) {
      top = at;
      continue;
    }
    const QModelIndex above = folders[at].parent.parent();
    for (std::size_t owner = 0; owner < folders.size(); ++owner) {
      if (folders[owner].parent == above) inside[owner].push_back(at);
    }
  }
  for (auto& under : inside) {
    // walk() steps through these with one forward index, which needs them in row order.
    std::sort(under.begin(), under.end(), [&](std::size_t a, std::size_t b) { return folders[a].parent.row() < folders[b].parent.row(); });
  }

  bool going = true;
  const std::function<void(std::size_t)> walk = [&](std::size_t at) {
    const ChosenRows& folder = folders[at];
    // When the model has a top item, the top level is that single row, listed by no node. It is
    // reported as a null node, which the visitors of walkChosen() must handle before they use the
    // pointer.
    const bool topRow = !folder.parent.isValid() && model->topItem();
    FolderNode* node = topRow ? nullptr : model->nodeUnder(folder.parent);
    const std::vector<std::size_t>& open = inside[at];
    std::size_t next = 0;
    const auto run = [&](int first, int last) {
      if (topRow) {
        if (first == 0) going = visit(nullptr, 0, 0);
        return;
      }
      if (!node || node->slotCount() == 0) return;
      // A selected range may reach past the node's slots. Rows 3 to 9 of a node with 6 slots are
      // visited as 3 to 5, and a range wholly past the end is not visited.
      last = std::min(last, int(node->slotCount()) - 1);
      if (first <= last) going = visit(node, std::uint32_t(first), std::uint32_t(last));
    };
    for (const auto& [first, last] : folder.ranges) {
      for (int from = first; going && from <= last;) {
        // Open folders whose own row lies before this run is not itself chosen, but rows inside
        // them are, so they are drawn, and visited, first.
        for (; going && next < open.size() && folders[open[next]].parent.row() < from; ++next) walk(open[next]);
        // Up to the next open folder's own row, its rows right after it.
        int upto = last;
        // Cuts the run at the next open folder. With rows 0 to 5 chosen and chosen rows inside the
        // folder at row 2, the visits are 0 to 2, then the rows inside, then 3 to 5. Without the
        // cut, the inner rows would come after row 5.
        if (next < open.size() && folders[open[next]].parent.row() <= last) upto = folders[open[next]].parent.row();
        if (going) run(from, upto);
        for (; going && next < open.size() && folders[open[next]].parent.row() == upto; ++next) walk(open[next]);
        from = upto + 1;
      }
    }
    // Folders below the last chosen range, and those of a level that has no chosen rows of its own
    // and was added just to lead down to them.
    for (; going && next < open.size(); ++next) walk(open[next]);
  };
  if (top) walk(*top);
}

std::vector<FolderOutlineView::ChosenRun> FolderOutlineView::chosenRuns() const {
  std::vector<ChosenRun> runs;
  walkChosen([&](FolderNode* node, std::uint32_t first, std::uint32_t last) {
    runs.push_back({node, first, last});
    return true;
  });
  return runs;
}

// The reference points into chosen_, so it ends when the selection changes. A caller that may
// change the selection while using the items takes a copy, as keyPressEvent() does.
const HeldItems& FolderOutlineView::selectedItems() const {
  static const HeldItems none;
  const FolderOutlineModel* model = outlineModel();
  if (!model || !selectionModel()) return none;
  // Called for its effect: afterwards chosen_ is set and belongs to the present selection, so it
  // can be read without a test. The other readers below rely on the same call.
  selectionSerial();
  if (chosen_->items) return *chosen_->items;
  HeldItems items;
  walkChosen([&](FolderNode* node, std::uint32_t first, std::uint32_t last) {
    if (!node) {
      items.push_back(model->topItem());
      return true;
    }
    for (std::uint32_t row = first; row <= last; ++row) items.push_back(node->item(row));
    return true;
  });
  chosen_->items = std::move(items);
  return *chosen_->items;
}

// Takes the front of the full list if that was already made. Otherwise the walk stops as soon as
// enough are found: with `most` at 3 and a first run of 10 rows, three items are made and the
// visitor returns false. This short list is not kept in chosen_.
HeldItems FolderOutlineView::firstSelectedItems(std::size_t most) const {
  const FolderOutlineModel* model = outlineModel();
  if (!model || !selectionModel() || most == 0) return {};
  selectionSerial();
  if (chosen_->items) {
    const HeldItems& all = *chosen_->items;
    return HeldItems(all.begin(), all.begin() + std::ptrdiff_t(std::min(most, all.size())));
  }
  HeldItems first;
  walkChosen([&](FolderNode* node, std::uint32_t from, std::uint32_t last) {
    if (!node) {
      first.push_back(model->topItem());
    } else {
      for (std::uint32_t row = from; row <= last && first.size() < most; ++row) first.push_back(node->item(row));
    }
    return first.size() < most;
  });
  return first;
}

std::shared_ptr<RowItem> FolderOutlineView::firstSelectedItem() const {
  HeldItems first = firstSelectedItems(1);
  return first.empty() ? nullptr : std::move(first.front());
}

std::size_t FolderOutlineView::selectedItemCount() const {
  if (!outlineModel() || !selectionModel()) return 0;
  selectionSerial();
  if (chosen_->items) return chosen_->items->size();
  // Summed from the lengths of the runs, so no item is made. The count is kept beside the
  // selection and outlasts changes in place, which do not alter how many rows there are.
  if (!chosen_->itemCount) {
    std::size_t count = 0;
    walkChosen([&](FolderNode*, std::uint32_t first, std::uint32_t last) {
      count += last - first + 1;
      return true;
    });
    chosen_->itemCount = count;
  }
  return *chosen_->itemCount;
}

void FolderOutlineView::readSelectedRows(const std::function<void(const FolderRow&, const Bytes&, bool)>& read) const {
  const FolderOutlineModel* model = outlineModel();
  if (!model || !selectionModel()) return;
  selectionSerial();
  // Items already made are used as they are; otherwise the rows are read from their nodes, run by
  // run. `read` must not change the selection, since that drops the list being walked here.
  if (chosen_->items) {
    for (const auto& item : *chosen_->items) read(item->row, item->path, item->isRoot);
    return;
  }
  walkChosen([&](FolderNode* node, std::uint32_t first, std::uint32_t last) {
    if (!node) {
      const RowItem& top = *model->topItem();
      read(top.row, top.path, top.isRoot);
    } else {
      node->readRows(first, last, [&](const FolderRow& row, const Bytes& path) { read(row, path, false); });
    }
    return true;
  });
}

void FolderOutlineView::glanceSelectedRows(const std::function<void(const FolderRowGlance&, Bytes, bool)>& visit) const {
  const FolderOutlineModel* model = outlineModel();
  if (!model || !selectionModel()) return;
  selectionSerial();
  if (chosen_->items) {
    for (const auto& item : *chosen_->items) visit(FolderRowGlance::of(item->row), item->path, item->isRoot);
    return;
  }
  walkChosen([&](FolderNode* node, std::uint32_t first, std::uint32_t last) {
    if (!node) {
      const RowItem& top = *model->topItem();
      visit(FolderRowGlance::of(top.row), top.path, top.isRoot);
    } else {
      // Rows listed by a node are passed as not being the root; the root comes just through the
      // null node above.
      node->glanceRows(first, last, [&](const FolderRowGlance& row, Bytes path) { visit(row, std::move(path), false); });
    }
    return true;
  });
}

void FolderOutlineView::selectRowsUnder(const QModelIndex& parent) {
  QAbstractItemModel* rows = model();
  if (!rows || !selectionModel()) return;
  const FolderOutlineModel* outline = outlineModel();
  QItemSelection all;
  const std::function<void(const QModelIndex&)> add = [&](const QModelIndex& under) {
    const int count = rows->rowCount(under);
    // An empty folder has no last row to end a range on.
    if (count == 0) return;
    // One range spans the whole folder, whatever its size. A folder of 5 rows whose open row 2
    // holds 3 rows gives two ranges, 0 to 4 and 0 to 2.
    all.append(QItemSelectionRange(rows->index(0, 0, under), rows->index(count - 1, rows->columnCount(under) - 1, under)));
    // Only the rows whose folders were listed can be open.
    FolderNode* node = outline ? outline->nodeUnder(under) : nullptr;
    for (std::uint32_t slot = 0; node && slot < node->slotCount(); ++slot) {
      const RowItem* item = node->filled(slot);
      if (!item || !item->children) continue;
      const QModelIndex row = rows->index(int(slot), 0, under);
      if (isExpanded(row)) add(row);
    }
  };
  add(parent);
  selectionModel()->select(all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FolderOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  // The rows the old selection held are let go with it, so that the rows
  // no longer chosen can go as others are read.
  chosen_.reset();
  constexpr int FEW_ROWS = 64;
  const auto rowsOf = [](const QItemSelection& ranges) {
    int count = 0;
    for (const QItemSelectionRange& range : ranges) count += range.height();
    return count;
  };
  // Added and removed rows count together: 60 selected and 10 deselected make 70, which is over
  // the limit and goes the short way below.
  if (!QAccessible::isActive() || rowsOf(selected) + rowsOf(deselected) <= FEW_ROWS) {
    return QTreeView::selectionChanged(selected, deselected);
  }
  // Calls the class above QTreeView on purpose. The base view still repaints and does its own
  // bookkeeping, while QTreeView's reports cell by cell are replaced by the single event that
  // follows.
  QAbstractItemView::selectionChanged(selected, deselected);
  QAccessibleEvent event(this, QAccessible::SelectionWithin);
  QAccessible::updateAccessibility(&event);
}

void FolderOutlineView::selectOnly(const QModelIndex& index) {
  // An invalid index leaves the present selection as it is.
  if (!index.isValid() || !selectionModel()) return;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

void FolderOutlineView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // The base class may scroll both ways, so the sideways position is read before and put back
  // after. As the method is virtual, scrolling that Qt starts itself, such as after a change of
  // the current row, passes through here too.
  const int sideways = horizontalScrollBar()->value();
  QTreeView::scrollTo(index, hint);
  horizontalScrollBar()->setValue(sideways);
}

// The qualified call goes past the override above, which would undo the sideways part.
void FolderOutlineView::scrollToCell(const QModelIndex& index) { QTreeView::scrollTo(index); }

// Notes each row on screen with the pixel position of its top, which is negative for a first row
// partly scrolled out. The items are held weakly, so an anchor does not keep removed ones alive;
// restore() passes over them to the next row. An empty anchor makes restore() do nothing.
FolderOutlineView::Anchor FolderOutlineView::anchor() const {
  Anchor kept;
  FolderOutlineModel* model = outlineModel();
  // A list at its top stays at its top: rows inserted there push it down.
  if (!model || verticalScrollBar()->value() <= 1) return kept;
  // Every row on screen: the first of them that stays is the anchor.
  for (QModelIndex row = indexAt(QPoint(0, 0)); row.isValid(); row = indexBelow(row)) {
    const QRect place = visualRect(row);
    if (place.top() >= viewport()->height()) break;
    RowItem* item = model->itemAt(row);
    if (!item) continue;
    if (const auto node = item->node.lock(); node && !item->isRoot) {
      kept.rows.emplace_back(node->item(std::uint32_t(row.row())), place.top());
    } else if (item->isRoot) {
      kept.rows.emplace_back(model->topItem(), place.top());
    }
  }
  return kept;
}

void FolderOutlineView::restore(const Anchor& anchor) {
  FolderOutlineModel* model = outlineModel();
  if (!model) return;
  for (const auto& [weak, top] : anchor.rows) {
    const std::shared_ptr<RowItem> item = weak.lock();
    if (!item) continue;
    const QModelIndex row = model->indexOfItem(*item);
    if (!row.isValid()) continue;
    const int now = visualRect(row).top();
    // Scrolls by the distance the row has moved. A row that stood at 40 and is now at 84, with the
    // bar at 200, gives 200 + 84 - 40 = 244, which lifts it by 44 back to 40.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + now - top);
    return;
  }
}

void FolderOutlineView::keyPressEvent(QKeyEvent* event) {
  const double since =
      typedAt_ ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *typedAt_).count() : NEVER_TYPED;
  // outlineKeyAction() makes the choice from the key, the time since the last typed character and
  // whether a search or filter shows; the switch just carries it out.
  const OutlineKeyAnswer answer = outlineKeyAction({event->key(), event->modifiers(), event->text()}, since,
                                                   actions_ && actions_->showsSearchOrFilter());
  switch (answer.action) {
    case OutlineAction::standard: return QTreeView::keyPressEvent(event);
    case OutlineAction::typing:
      // After "re", a continuing "p" makes "rep"; otherwise the text starts again as "p".
      typed_ = answer.continuing ? typed_ + answer.typed : answer.typed;
      typedAt_ = std::chrono::steady_clock::now();
      if (actions_) actions_->typeSelect(typed_, answer.continuing);
      break;
    case OutlineAction::open:
      if (actions_) actions_->openSelection();
      break;
    case OutlineAction::rename:
      if (actions_) actions_->renameSelection();
      break;
    case OutlineAction::deleteRows:
      if (actions_) actions_->deleteKey();
      break;
    case OutlineAction::togglePreview:
      if (actions_) actions_->togglePreview();
      break;
    case OutlineAction::clearSearch:
      if (actions_) actions_->clearSearch();
      break;
    case OutlineAction::nothing: break;
    case OutlineAction::focusNext: leave(true); break;
    case OutlineAction::focusPrevious: leave(false); break;
    case OutlineAction::collapseAll: {
      // A copy, because collapsing may change the selection and drop the list that selectedItems()
      // refers to.
      const HeldItems items = selectedItems();
      const bool top = std::any_of(items.begin(), items.end(), [](const auto& item) { return item->isRoot; });
      // Collapsing the whole outline needs the top row among the selected ones; for other rows the
      // key keeps its usual meaning in the tree.
      if (!top || !actions_) return QTreeView::keyPressEvent(event);
      actions_->collapseAll();
      break;
    }
    case OutlineAction::expandOneLevel: expandSelectedOneLevel(); break;
  }
  // Reached also when nothing was done or no actions are set, so the key does not travel on to the
  // parent widget. The standard cases have returned before.
  event->accept();
}

// The view closes the field of a row removed; the listing replaces a row
// by removing it and inserting the item's new row in the same change.
void FolderOutlineView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  ++rowsSerial_;
  QLineEdit* field = cells_->nameField();
  const QModelIndex named = cells_->nameRow();
  const RowItem* item = outlineModel() ? outlineModel()->itemAt(named) : nullptr;
  // Just a field whose own row is in the removed range counts: with rows 4 to 6 going, one at row
  // 5 of the same parent. The text has to be read here, before the base call closes the field.
  if (field && item && named.parent() == parent && named.row() >= start && named.row() <= end) {
    typedName_ = TypedName{item->path, field->text(), field->cursorPosition(), field->selectionStart(),
                           int(field->selectedText().size())};
    // Kept for that change alone.
    QTimer::singleShot(0, this, [this] { typedName_.reset(); });
  }
  QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void FolderOutlineView::rowsInserted(const QModelIndex& parent, int start, int end) {
  ++rowsSerial_;
  // The base view must know the new rows before edit() can open a field on one of them.
  QTreeView::rowsInserted(parent, start, end);
  FolderOutlineModel* model = outlineModel();
  if (!typedName_ || !model) return;
  for (int at = start; at <= end; ++at) {
    const QModelIndex name = model->index(at, int(FolderColumn::name), parent);
    const RowItem* item = model->itemAt(name);
    if (!item || item->path != typedName_->path) continue;
    // Emptied before edit() runs, so the name is put back once, even if opening the field brings
    // further insertions.
    const TypedName typed = *std::exchange(typedName_, std::nullopt);
    edit(name);
    QLineEdit* field = cells_->nameField();
    // The field may not have opened, or may stand on another row; the typed text is then not
    // written into it.
    if (!field || cells_->nameRow() != name) return;
    field->setText(typed.text);
    // setText() clears the selection and moves the cursor to the end, so it comes first. A start
    // of -1 means nothing was selected, and just then the cursor is set by itself, since
    // setSelection() places it too. For "report.txt", start 0 and length 6 select "report" again.
    if (typed.selectionStart >= 0) field->setSelection(typed.selectionStart, typed.selectionLength);
    else field->setCursorPosition(typed.cursor);
    field->setFocus();
    return;
  }
}

void FolderOutlineView::expandSelectedOneLevel() {
  if (!selectionModel()) return;
  // The list of rows is taken once, before the first expand(), so rows that appear are not opened
  // in turn.
  for (const QModelIndex& row : selectionModel()->selectedRows()) expand(row);
}

// To the next (or previous) widget of the window's focus chain that is not
// inside the outline, such as the editor of a name.
void FolderOutlineView::leave(bool forward) {
  if (focusMover_ && focusMover_(forward)) return;
  std::set<QWidget*> met;
  for (QWidget* at = forward ? nextInFocusChain() : previousInFocusChain(); at && at != this;
       at = forward ? at->nextInFocusChain() : at->previousInFocusChain()) {
    // The focus chain is a ring that normally leads back to this view. The set ends the walk
    // should it circle without meeting the view, and focus then stays where it is.
    if (!met.insert(at).second) return;
    if (isAncestorOf(at)) continue;
    if (at->isVisibleTo(window()) && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus)) {
      at->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

void FolderOutlineView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex row = indexAt(event->pos());
  // A click on a row already selected keeps the whole selection for the menu, and a click beside
  // the rows leaves it alone too.
  if (row.isValid() && selectionModel() && !selectionModel()->isRowSelected(row.row(), row.parent())) {
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Held as a persistent index, so it follows its row if rows move while the menu is open. It is
  // cleared once the opener returns, so an opener whose commands read clickedRow() has to run its
  // menu to the end first.
  clicked_ = row;
  if (menuOpener_) {
    event->accept();
    menuOpener_(event->globalPos(), row.isValid());
  } else {
    QTreeView::contextMenuEvent(event);
  }
  clicked_ = QPersistentModelIndex();
}

// The base implementation is not called, so without a starter no drag begins.
void FolderOutlineView::startDrag(Qt::DropActions) {
  if (dragStarter_) dragStarter_();
}

}  // namespace tessaly::app
