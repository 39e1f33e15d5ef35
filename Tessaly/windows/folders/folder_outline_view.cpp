#include "windows/folders/folder_outline_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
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
  setUniformRowHeights(true);
  setIndentation(INDENTATION);
  setExpandsOnDoubleClick(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setIconSize(QSize(16, 16));
  setSortingEnabled(false);
  header()->setSectionsMovable(true);
}

FolderOutlineModel* FolderOutlineView::outlineModel() const { return dynamic_cast<FolderOutlineModel*>(model()); }

HeldItems FolderOutlineView::selectedItems() const {
  HeldItems items;
  const FolderOutlineModel* model = outlineModel();
  if (!model || !selectionModel()) return items;
  // Each row's place read once, not at every comparison of the sort: the
  // view looks for a row from the one it found last, and in the selection's
  // own order that is the row before.
  std::vector<std::pair<int, QModelIndex>> rows;
  for (const QModelIndex& row : selectionModel()->selectedRows()) rows.emplace_back(visualRect(row).top(), row);
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  items.reserve(rows.size());
  for (const auto& [top, row] : rows) {
    if (std::shared_ptr<RowItem> item = model->heldItemAt(row)) items.push_back(std::move(item));
  }
  return items;
}

void FolderOutlineView::selectOnly(const QModelIndex& index) {
  if (!index.isValid() || !selectionModel()) return;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

void FolderOutlineView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const int sideways = horizontalScrollBar()->value();
  QTreeView::scrollTo(index, hint);
  horizontalScrollBar()->setValue(sideways);
}

void FolderOutlineView::scrollToCell(const QModelIndex& index) { QTreeView::scrollTo(index); }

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
    verticalScrollBar()->setValue(verticalScrollBar()->value() + now - top);
    return;
  }
}

void FolderOutlineView::keyPressEvent(QKeyEvent* event) {
  const double since =
      typedAt_ ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *typedAt_).count() : NEVER_TYPED;
  const OutlineKeyAnswer answer = outlineKeyAction({event->key(), event->modifiers(), event->text()}, since,
                                                   actions_ && actions_->showsSearchOrFilter());
  switch (answer.action) {
    case OutlineAction::standard: return QTreeView::keyPressEvent(event);
    case OutlineAction::typing:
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
      const HeldItems items = selectedItems();
      const bool top = std::any_of(items.begin(), items.end(), [](const auto& item) { return item->isRoot; });
      if (!top || !actions_) return QTreeView::keyPressEvent(event);
      actions_->collapseAll();
      break;
    }
    case OutlineAction::expandOneLevel: expandSelectedOneLevel(); break;
  }
  event->accept();
}

// The view closes the field of a row removed; the listing replaces a row
// by removing it and inserting the item's new row in the same change.
void FolderOutlineView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QLineEdit* field = cells_->nameField();
  const QModelIndex named = cells_->nameRow();
  const RowItem* item = outlineModel() ? outlineModel()->itemAt(named) : nullptr;
  if (field && item && named.parent() == parent && named.row() >= start && named.row() <= end) {
    typedName_ = TypedName{item->path, field->text(), field->cursorPosition(), field->selectionStart(),
                           int(field->selectedText().size())};
    // Kept for that change alone.
    QTimer::singleShot(0, this, [this] { typedName_.reset(); });
  }
  QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void FolderOutlineView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QTreeView::rowsInserted(parent, start, end);
  FolderOutlineModel* model = outlineModel();
  if (!typedName_ || !model) return;
  for (int at = start; at <= end; ++at) {
    const QModelIndex name = model->index(at, int(FolderColumn::name), parent);
    const RowItem* item = model->itemAt(name);
    if (!item || item->path != typedName_->path) continue;
    const TypedName typed = *std::exchange(typedName_, std::nullopt);
    edit(name);
    QLineEdit* field = cells_->nameField();
    if (!field || cells_->nameRow() != name) return;
    field->setText(typed.text);
    if (typed.selectionStart >= 0) field->setSelection(typed.selectionStart, typed.selectionLength);
    else field->setCursorPosition(typed.cursor);
    field->setFocus();
    return;
  }
}

void FolderOutlineView::expandSelectedOneLevel() {
  if (!selectionModel()) return;
  for (const QModelIndex& row : selectionModel()->selectedRows()) expand(row);
}

// To the next (or previous) widget of the window's focus chain that is not
// inside the outline, such as the editor of a name.
void FolderOutlineView::leave(bool forward) {
  if (focusMover_ && focusMover_(forward)) return;
  std::set<QWidget*> met;
  for (QWidget* at = forward ? nextInFocusChain() : previousInFocusChain(); at && at != this;
       at = forward ? at->nextInFocusChain() : at->previousInFocusChain()) {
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
  if (row.isValid() && selectionModel() && !selectionModel()->isRowSelected(row.row(), row.parent())) {
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  clicked_ = row;
  if (menuOpener_) {
    event->accept();
    menuOpener_(event->globalPos(), row.isValid());
  } else {
    QTreeView::contextMenuEvent(event);
  }
  clicked_ = QPersistentModelIndex();
}

void FolderOutlineView::startDrag(Qt::DropActions) {
  if (dragStarter_) dragStarter_();
}

}  // namespace tessaly::app
