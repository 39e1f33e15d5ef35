#include "windows/folders/folder_content.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "models/bridge/texts.h"
#include "models/common/user_defaults.h"
#include "models/folders/folder_cells.h"
#include "windows/folders/name_cell.h"
#include "windows/common/menu_mnemonics.h"
#include "windows/common/plain_text.h"
#include "windows/common/public_address_link.h"
#include "windows/folders/server_overlays.h"
#include "windows/folders/server_path_bar.h"

namespace tessaly::app {
namespace {

// Where the columns' widths, order and visibility are kept.
const QString COLUMNS_KEY = QStringLiteral("server.columns");
constexpr int COLUMN_MINIMUM = 40;
constexpr std::array<int, FOLDER_COLUMN_COUNT> COLUMN_WIDTHS = {300, 90, 160, 150, 80, 90, 90, 240, 240};
constexpr std::array<FolderColumn, 4> HIDDEN_AT_FIRST = {FolderColumn::owner, FolderColumn::group,
                                                         FolderColumn::webAddress, FolderColumn::location};

}  // namespace

FolderContent::FolderContent(std::shared_ptr<ServerViewState> state, Hooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), model_(hooks_.rows), tree_(model_, hooks_.tree) {
  setObjectName("folderContent");
  tree_.setOutline(this);
  outline_ = new FolderOutlineView;
  outline_->setAccessibleName(qs(texts::serverOutlineVoice()));
  outline_->setModel(&model_);
  outline_->cells()->topIcon = [this](const RowItem& item) {
    return hooks_.folderIcon ? hooks_.folderIcon(item.path) : QIcon();
  };
  overlays_ = new ServerOverlayFrame(std::move(state), outline_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(overlays_);
  pathBar_ = new ServerPathBar(this);
  layout->addWidget(pathBar_);
  makeColumns();
  // A folder opened by its triangle is listed; closed, its listing goes,
  // and opening it again lists it anew.
  // The folders left open are remembered as each opens or closes; the top
  // row opens with every new rooting and says nothing of them.
  QObject::connect(outline_, &QTreeView::expanded, this, [this](const QModelIndex& row) {
    model_.open(row);
    const RowItem* item = model_.itemAt(row);
    if (item && !item->isRoot && hooks_.expansionChanged) hooks_.expansionChanged();
  });
  QObject::connect(outline_, &QTreeView::collapsed, this, [this](const QModelIndex& row) {
    RowItem* item = model_.itemAt(row);
    if (!item) return;
    tree_.closed(*item);
    if (!item->isRoot && hooks_.expansionChanged) hooks_.expansionChanged();
  });
}

FolderContent::~FolderContent() {
  // The view goes before the model it shows.
  delete overlays_;
}

void FolderContent::makeColumns() {
  QHeaderView* header = outline_->header();
  // The viewport widens after this area does (a scroller that goes, a
  // window maximised): the name column follows the viewport itself.
  outline_->viewport()->installEventFilter(this);
  header->setMinimumSectionSize(COLUMN_MINIMUM);
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  for (int column = 0; column < FOLDER_COLUMN_COUNT; ++column) {
    header->resizeSection(column, COLUMN_WIDTHS[std::size_t(column)]);
  }
  for (FolderColumn column : HIDDEN_AT_FIRST) header->hideSection(int(column));
  const QByteArray kept = userDefaults()->value(COLUMNS_KEY).toByteArray();
  if (!kept.isEmpty()) header->restoreState(kept);
  QObject::connect(header, &QHeaderView::sortIndicatorChanged, this,
                   [this](int section, Qt::SortOrder order) { sortChanged(section, order); });
  QObject::connect(header, &QHeaderView::sectionResized, this, [this](int section, int oldSize, int newSize) {
    if (section != int(FolderColumn::name)) fitNameColumn();
    // A column just shown comes into view, wherever it stands in the row;
    // the search's location column comes with the results, not asked for.
    if (oldSize == 0 && newSize > 0 && section != int(FolderColumn::location)) scrollToColumn(section);
    keepColumns();
  });
  QObject::connect(header, &QHeaderView::sectionMoved, this, [this] { keepColumns(); });
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
    QMenu menu(this);
    menu.setObjectName("headerMenu");
    keepMnemonics(&menu);
    fillHeaderMenu(menu);
    menu.exec(header->mapToGlobal(at));
  });
}

void FolderContent::fillHeaderMenu(QMenu& menu) {
  menu.clear();
  QHeaderView* header = outline_->header();
  const std::optional<browse::Order> order = hooks_.order ? hooks_.order() : std::nullopt;
  const auto shown = [header](FolderColumn column) { return !header->isSectionHidden(int(column)); };
  for (const HeaderMenuEntry& entry : headerMenuEntries(shown, order && order->folders_first)) {
    if (entry.kind == HeaderMenuEntry::Kind::separator) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(plainMenuText(entry.title));
    action->setCheckable(true);
    action->setChecked(entry.checked);
    if (entry.kind == HeaderMenuEntry::Kind::column) {
      action->setData(QString::fromStdString(columnIdentifier(entry.column)));
      QObject::connect(action, &QAction::triggered, this, [this, column = entry.column] {
        QHeaderView* header = outline_->header();
        header->setSectionHidden(int(column), !header->isSectionHidden(int(column)));
        fitNameColumn();
        keepColumns();
      });
    } else {
      action->setEnabled(order.has_value());
      QObject::connect(action, &QAction::triggered, this, [this] {
        const std::optional<browse::Order> now = hooks_.order ? hooks_.order() : std::nullopt;
        if (!now || !hooks_.setOrder) return;
        browse::Order flipped = *now;
        flipped.folders_first = !flipped.folders_first;
        hooks_.setOrder(flipped);
      });
    }
  }
}

void FolderContent::setTrashView(QWidget* view) {
  trashView_ = view;
  view->setParent(this);
  view->hide();
  // In the outline's place, above the path bar.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, view);
}

// The trash has no path: the path bar goes while it shows, and comes back
// as it was (shown or hidden by the user) when it leaves.
void FolderContent::setTrashShown(bool shown) {
  if (!trashView_) return;
  // The keys go back to the folder outline only from the trash's view that
  // leaves (or from nowhere): a place chosen in the sidebar keeps them.
  QWidget* held = window() ? window()->focusWidget() : nullptr;
  const bool keysInTrash = !held || trashView_->isAncestorOf(held);
  if (shown) {
    if (!pathBarShownBeforeTrash_) pathBarShownBeforeTrash_ = !pathBar_->isHidden();
    pathBar_->hide();
  } else if (pathBarShownBeforeTrash_) {
    pathBar_->setVisible(*std::exchange(pathBarShownBeforeTrash_, std::nullopt));
  }
  trashView_->setVisible(shown);
  overlays_->setVisible(!shown);
  if (!shown && keysInTrash && window()) outline_->setFocus();
}

bool FolderContent::trashShown() const { return trashView_ && !trashView_->isHidden(); }

void FolderContent::keepColumns() { userDefaults()->setValue(COLUMNS_KEY, outline_->header()->saveState()); }

bool FolderContent::eventFilter(QObject* watched, QEvent* event) {
  if (watched == outline_->viewport() && event->type() == QEvent::Resize) fitNameColumn();
  return QWidget::eventFilter(watched, event);
}

void FolderContent::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitNameColumn();
}

// The name column takes what the other shown columns leave, and never
// less than NAME_FIT_MINIMUM: with less room the horizontal scroller
// scrolls, but the columns the name's width could bring into view come.
void FolderContent::fitNameColumn() {
  QHeaderView* header = outline_->header();
  // A search's folder column, beside the names, stays in view however
  // narrow the view: it narrows (its paths cut in the middle) rather than
  // run past the edge, and widens back to its own width.
  const int location = int(FolderColumn::location);
  if (!header->isSectionHidden(location)) {
    const int room = std::max(outline_->viewport()->width() - NAME_FIT_MINIMUM, COLUMN_MINIMUM);
    const int now = header->sectionSize(location);
    const int wanted = locationSqueezedFrom_ ? std::min(*locationSqueezedFrom_, room) : std::min(now, room);
    if (wanted < now && !locationSqueezedFrom_) locationSqueezedFrom_ = now;
    if (locationSqueezedFrom_ && wanted >= *locationSqueezedFrom_) locationSqueezedFrom_.reset();
    if (wanted != now) header->resizeSection(location, wanted);
  } else {
    locationSqueezedFrom_.reset();
  }
  int others = 0;
  for (int column = 0; column < FOLDER_COLUMN_COUNT; ++column) {
    if (column != int(FolderColumn::name) && !header->isSectionHidden(column)) others += header->sectionSize(column);
  }
  const int left = std::max(outline_->viewport()->width() - others, NAME_FIT_MINIMUM);
  if (left != header->sectionSize(int(FolderColumn::name))) header->resizeSection(int(FolderColumn::name), left);
}

void FolderContent::scrollToColumn(int column) {
  QHeaderView* header = outline_->header();
  if (header->isSectionHidden(column)) return;
  // The scroller's range follows the new column only once laid out.
  outline_->doItemsLayout();
  QScrollBar* sideways = outline_->horizontalScrollBar();
  const int left = header->sectionPosition(column);
  const int right = left + header->sectionSize(column);
  const int shown = outline_->viewport()->width();
  if (right - sideways->value() > shown) sideways->setValue(right - shown);
  if (left < sideways->value()) sideways->setValue(left);
}

void FolderContent::setRoot(std::shared_ptr<FolderListing> listing, bool isSearch) {
  outline_->setRootIsDecorated(!isSearch);
  tree_.setRoot(std::move(listing), isSearch);
  QHeaderView* header = outline_->header();
  if (isSearch) {
    // Results of many folders share their names: each row's folder stands
    // beside its name, in view however narrow the window.
    const int beside = header->visualIndex(int(FolderColumn::name)) + 1;
    const int at = header->visualIndex(int(FolderColumn::location));
    if (at != beside) header->moveSection(at, at > beside ? beside : beside - 1);
  }
  header->setSectionHidden(int(FolderColumn::location), !isSearch);
  outline_->scrollToTop();
  applyBrowserOrder();
  fitNameColumn();
}

std::vector<std::pair<std::shared_ptr<FolderNode>, FolderChangeSet>> FolderContent::applyChanges(
    const std::set<std::uint64_t>& views) {
  const FolderOutlineView::Anchor anchor = outline_->anchor();
  auto applied = tree_.applyChanges(views);
  const bool reset = std::any_of(applied.begin(), applied.end(), [](const auto& pair) { return pair.second.reset; });
  if (!reset) outline_->restore(anchor);
  return applied;
}

void FolderContent::applyBrowserOrder() {
  const std::optional<browse::Order> order = hooks_.order ? hooks_.order() : std::nullopt;
  if (!order) return;
  const HeaderSort shown = headerOfOrder(*order);
  showingOrder_ = true;
  outline_->header()->setSortIndicator(int(shown.column), shown.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  showingOrder_ = false;
}

// A click on the column sorted by turns its direction; on another column,
// sorts by it ascending, whatever direction the header would take.
void FolderContent::sortChanged(int section, Qt::SortOrder) {
  if (showingOrder_) return;
  const std::optional<browse::Order> current = hooks_.order ? hooks_.order() : std::nullopt;
  if (!current) return;
  const HeaderSort shown = headerOfOrder(*current);
  const bool ascending = int(shown.column) == section ? !shown.ascending : true;
  if (const auto asked = orderOfHeader(FolderColumn(section), ascending, *current);
      asked && hooks_.setOrder) {
    hooks_.setOrder(*asked);
  }
  // The headers show what the core sorts by, whatever was clicked.
  applyBrowserOrder();
}

bool FolderContent::closeFolder(const RowItem& item) {
  if (!isExpanded(item)) return false;
  collapse(item);
  return true;
}

bool FolderContent::isExpanded(const RowItem& item) const {
  const QModelIndex row = model_.indexOfItem(item);
  return row.isValid() && outline_->isExpanded(row);
}

void FolderContent::expand(const RowItem& item) {
  const QModelIndex row = model_.indexOfItem(item);
  if (!row.isValid()) return;
  // Its node now: a reveal goes on in it.
  model_.open(row);
  outline_->expand(row);
}

void FolderContent::collapse(const RowItem& item) {
  const QModelIndex row = model_.indexOfItem(item);
  if (row.isValid()) outline_->collapse(row);
}

std::shared_ptr<RowItem> FolderContent::clickedItem() const { return model_.heldItemAt(outline_->clickedRow()); }

bool FolderContent::clickedOutsideSelection() const {
  const QModelIndex clicked = outline_->clickedRow();
  return clicked.isValid() && model_.heldItemAt(clicked) && outline_->selectionModel() &&
         !outline_->selectionModel()->isRowSelected(clicked.row(), clicked.parent());
}

void FolderContent::select(const HeldItems& items, bool centre) {
  QItemSelection chosen;
  QModelIndex first;
  int firstTop = 0;
  for (const std::shared_ptr<RowItem>& item : items) {
    const QModelIndex row = model_.indexOfItem(*item);
    if (!row.isValid()) continue;
    chosen.select(row, row.siblingAtColumn(FOLDER_COLUMN_COUNT - 1));
    const int top = outline_->visualRect(row).top();
    if (!first.isValid() || top < firstTop) {
      first = row;
      firstTop = top;
    }
  }
  QItemSelectionModel* selection = outline_->selectionModel();
  selection->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (!first.isValid()) return;
  selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
  // Up or down only: a row scrolled sideways is still on screen.
  const QRect place = outline_->visualRect(first);
  if (place.top() < 0 || place.bottom() > outline_->viewport()->height()) {
    outline_->scrollTo(first, centre ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
  }
}

RowRuns FolderContent::chosenRunsOf(const FolderNode& node) const {
  const std::optional<QModelIndex> parent = model_.parentOf(node);
  QItemSelectionModel* selection = outline_->selectionModel();
  if (!parent || !selection) return {};
  RowRuns runs;
  for (const QItemSelectionRange& range : selection->selection()) {
    if (range.isValid() && range.parent() == *parent) runs.emplace_back(std::uint32_t(range.top()), std::uint32_t(range.bottom()));
  }
  std::sort(runs.begin(), runs.end());
  RowRuns merged;
  for (const auto& run : runs) {
    if (!merged.empty() && run.first <= merged.back().second + 1) merged.back().second = std::max(merged.back().second, run.second);
    else merged.push_back(run);
  }
  return merged;
}

std::optional<std::uint32_t> FolderContent::currentRowOf(const FolderNode& node) const {
  const std::optional<QModelIndex> parent = model_.parentOf(node);
  QItemSelectionModel* selection = outline_->selectionModel();
  if (!parent || !selection) return std::nullopt;
  const QModelIndex current = selection->currentIndex();
  if (!current.isValid() || current.parent() != *parent) return std::nullopt;
  return std::uint32_t(current.row());
}

void FolderContent::chooseRunsOf(const FolderNode& node, const RowRuns& runs, std::optional<std::uint32_t> current) {
  const std::optional<QModelIndex> parent = model_.parentOf(node);
  QItemSelectionModel* selection = outline_->selectionModel();
  if (!parent || !selection) return;
  QItemSelection chosen;
  for (const auto& [first, last] : runs) {
    chosen.append(QItemSelectionRange(model_.index(int(first), 0, *parent),
                                      model_.index(int(last), FOLDER_COLUMN_COUNT - 1, *parent)));
  }
  if (!chosen.isEmpty()) selection->select(chosen, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  if (current) selection->setCurrentIndex(model_.index(int(*current), 0, *parent), QItemSelectionModel::NoUpdate);
}

void FolderContent::beginRename(RowItem& item) {
  const QModelIndex name = model_.indexOfItem(item, int(FolderColumn::name));
  if (item.isRoot || !name.isValid()) return;
  outline_->scrollToCell(name);
  outline_->edit(name);
  outline_->cells()->selectBaseName();
}

}  // namespace tessaly::app
