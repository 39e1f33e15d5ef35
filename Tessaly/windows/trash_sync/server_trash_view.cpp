#include "windows/trash_sync/server_trash_view.h"

#include <QApplication>
#include <QDrag>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "api/constants.h"
#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/folders/trash_items.h"
#include "windows/common/menu_mnemonics.h"
#include "windows/common/tab_order.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

constexpr int ID_ROLE = Qt::UserRole + 1;
constexpr int DETAIL_ROLE = Qt::UserRole + 2;
constexpr int NOTE_ROLE = Qt::UserRole + 3;
constexpr int HEADER_PADDING = 12;
constexpr int ROW_SPACING = 8;
constexpr int ROW_PADDING = 2;
constexpr int SYMBOL_WIDTH = 16;
constexpr int EMPTY_SYMBOL = 64;

QIcon symbolIcon(const std::string& symbol, const QStyle* style) {
  if (symbol == "folder") return QIcon::fromTheme("folder", style->standardIcon(QStyle::SP_DirIcon));
  if (symbol == "doc") return QIcon::fromTheme("text-x-generic", style->standardIcon(QStyle::SP_FileIcon));
  return QIcon::fromTheme("document-open-recent", style->standardIcon(QStyle::SP_BrowserReload));
}

QFont captionFont(const QFont& base) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * 0.85);
  return font;
}

QColor secondary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// A row of the outline: the symbol, the title, the detail in the caption
// font and, on a synchronisation's lot, its note in orange.
class TrashRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics title(option.font);
    const QFontMetrics caption(captionFont(option.font));
    int height = title.height() + 1 + caption.height();
    const QString note = index.data(NOTE_ROLE).toString();
    if (!note.isEmpty()) {
      const int width = std::max(100, option.rect.width() - SYMBOL_WIDTH - ROW_SPACING);
      height += 1 + caption.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, note).height();
    }
    return {SYMBOL_WIDTH + ROW_SPACING + title.horizontalAdvance(index.data().toString()), height + 2 * ROW_PADDING};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const override {
    QStyleOptionViewItem option = given;
    initStyleOption(&option, index);
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The selection's background and focus as the style draws them, no text.
    option.text.clear();
    option.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QRect box = option.rect.adjusted(0, ROW_PADDING, 0, -ROW_PADDING);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect symbol(box.left(), box.top() + (box.height() - SYMBOL_WIDTH) / 2, SYMBOL_WIDTH, SYMBOL_WIDTH);
    icon.paint(painter, symbol);

    const int left = box.left() + SYMBOL_WIDTH + ROW_SPACING;
    const int width = std::max(0, box.right() - left);
    const QFontMetrics titleMetrics(option.font);
    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    painter->save();
    painter->setFont(option.font);
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    int y = box.top();
    painter->drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, width));
    y += titleMetrics.height() + 1;
    painter->setFont(caption);
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : secondary(palette));
    painter->drawText(QRect(left, y, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(DETAIL_ROLE).toString(), Qt::ElideMiddle, width));
    y += captionMetrics.height() + 1;
    const QString note = index.data(NOTE_ROLE).toString();
    if (!note.isEmpty()) {
      painter->setPen(QColor(0xE0, 0x7B, 0x00));
      painter->drawText(QRect(left, y, width, box.bottom() - y), Qt::TextWordWrap, note);
    }
    painter->restore();
  }
};

QPushButton* headerButton(const std::string& title, QWidget* parent) {
  auto* button = new QPushButton(plainMenuText(title), parent);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// --- The outline ------------------------------------------------------------------

TrashOutline::TrashOutline(TrashViewModel& model, QWidget* parent) : QTreeView(parent), model_(model) {
  setObjectName("trashOutline");
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setUniformRowHeights(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setItemDelegate(new TrashRowDelegate(this));
  setAccessibleName(QString::fromStdString(texts::trashViewTitle()));
}

void TrashOutline::mousePressEvent(QMouseEvent* event) {
  pressed_ = indexAt(event->position().toPoint());
  QTreeView::mousePressEvent(event);
}

// The row pressed decides: the whole selection when it is in it, else
// that row alone (a lot row with all its items).
void TrashOutline::startDrag(Qt::DropActions) {
  const QModelIndex pressed = pressed_.isValid() ? QModelIndex(pressed_) : currentIndex();
  if (!pressed.isValid() || !rowOf) return;
  const std::optional<TrashViewModel::Row> row = rowOf(pressed.data(ID_ROLE).toString().toStdString());
  if (!row) return;
  const std::optional<TrashDrag> drag = model_.dragItem(*row);
  if (!drag) return;
  auto* mime = new QMimeData;
  mime->setData(TRASH_ITEMS_TYPE, QByteArray::fromStdString(drag->data));
  auto* gesture = new QDrag(this);
  gesture->setMimeData(mime);
  gesture->setPixmap(pressed.data(Qt::DecorationRole).value<QIcon>().pixmap(SYMBOL_WIDTH * 2));
  gesture->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void TrashOutline::focusInEvent(QFocusEvent* event) {
  const bool hadCurrent = currentIndex().isValid();
  QTreeView::focusInEvent(event);
  // Reached with the keys, the list makes its first row current without
  // choosing it, and Down would then pass it by: with nothing chosen, the
  // first Down chooses the first row.
  if (!hadCurrent && selectionModel() && !selectionModel()->hasSelection()) {
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
}

void TrashOutline::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier & ~Qt::ShiftModifier) == 0) {
    deleteKey(event->modifiers() & Qt::ShiftModifier);
    return event->accept();
  }
  QTreeView::keyPressEvent(event);
}

// --- The view ---------------------------------------------------------------------

ServerTrashView::ServerTrashView(TrashViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("serverTrashView");
  // It takes the folder pane's place and the width that pane has: never
  // more, which would squeeze the sidebar into its rail.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(HEADER_PADDING, HEADER_PADDING, HEADER_PADDING, HEADER_PADDING);
  headerLayout->setSpacing(6);
  auto* titleRow = new QHBoxLayout;
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  auto* title = plainLabel(texts::trashViewTitle(), header);
  QFont headline = title->font();
  headline.setBold(true);
  title->setFont(headline);
  summary_ = new QLabel(header);
  summary_->setObjectName("trashSummary");
  summary_->setTextFormat(Qt::PlainText);
  makeSecondary(summary_);
  lines->addWidget(title);
  lines->addWidget(summary_);
  titleRow->addLayout(lines);
  titleRow->addStretch(1);
  headerLayout->addLayout(titleRow);
  // The buttons on a row of their own, so that the view needs little more
  // width than the folder outline it stands in for.
  buttonRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
  buttonRow_->addStretch(1);
  restore_ = headerButton(texts::trashRestore(), header);
  restoreInto_ = headerButton(texts::trashRestoreInto(), header);
  empty_ = headerButton(texts::trashEmpty(), header);
  buttonRow_->addWidget(restore_);
  buttonRow_->addWidget(restoreInto_);
  buttonRow_->addWidget(empty_);
  headerLayout->addLayout(buttonRow_);

  warning_ = new QWidget(header);
  auto* warningLayout = new QHBoxLayout(warning_);
  warningLayout->setContentsMargins(0, 0, 0, 0);
  warningLayout->setSpacing(6);
  auto* warningSymbol = new QLabel(warning_);
  const int symbolSize = fontMetrics().height();
  warningSymbol->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(symbolSize));
  auto* warningText = plainLabel(texts::trashViewOff(), warning_);
  warningText->setWordWrap(true);
  makeSecondary(warningText);
  warningLayout->addWidget(warningSymbol, 0, Qt::AlignTop);
  warningLayout->addWidget(warningText, 1);
  headerLayout->addWidget(warning_);
  layout->addWidget(header);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);

  body_ = new QStackedWidget(this);
  emptyState_ = new QWidget(body_);
  emptyState_->setObjectName("trashEmptyState");
  auto* emptyLayout = new QVBoxLayout(emptyState_);
  emptyLayout->addStretch(1);
  auto* emptySymbol = new QLabel(emptyState_);
  emptySymbol->setPixmap(QIcon::fromTheme("user-trash", style()->standardIcon(QStyle::SP_TrashIcon)).pixmap(EMPTY_SYMBOL));
  emptySymbol->setAlignment(Qt::AlignCenter);
  auto* emptyTitle = plainLabel(texts::trashViewEmpty(), emptyState_);
  QFont big = emptyTitle->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  emptyTitle->setFont(big);
  emptyTitle->setAlignment(Qt::AlignCenter);
  emptyTitle->setWordWrap(true);
  emptyText_ = new QLabel(emptyState_);
  emptyText_->setTextFormat(Qt::PlainText);
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setWordWrap(true);
  makeSecondary(emptyText_);
  emptyLayout->addWidget(emptySymbol);
  emptyLayout->addWidget(emptyTitle);
  emptyLayout->addWidget(emptyText_);
  emptyLayout->addStretch(1);
  outline_ = new TrashOutline(model_, body_);
  outline_->setModel(&items_);
  outline_->rowOf = [this](const std::string& id) -> std::optional<TrashViewModel::Row> {
    auto found = rows_.find(id);
    if (found == rows_.end()) return std::nullopt;
    return found->second;
  };
  outline_->setFrameShape(QFrame::NoFrame);
  body_->addWidget(emptyState_);
  body_->addWidget(outline_);
  layout->addWidget(body_, 1);

  // The buttons above the list come before it by Tab.
  tabBefore({restore_, restoreInto_, empty_}, outline_);
  connect(restore_, &QPushButton::clicked, this, [this] { model_.actions.restore(model_.selectedRefs()); });
  connect(restoreInto_, &QPushButton::clicked, this, [this] { model_.actions.restoreInto(model_.selectedRefs()); });
  connect(empty_, &QPushButton::clicked, this, [this] { model_.actions.emptyTrash(); });
  connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
  connect(outline_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    QMenu* menu = makeContextMenu(position);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(outline_->viewport()->mapToGlobal(position));
  });

  contentsToken_ = model_.contents.observers().observe([this] { rebuild(); });
  enabledToken_ = model_.enabled.observers().observe([this] { refreshHeader(); });
  selectionToken_ = model_.selection.observers().observe([this] {
    showSelection();
    refreshHeader();
  });
  rebuild();
}

ServerTrashView::~ServerTrashView() {
  model_.contents.observers().forget(contentsToken_);
  model_.enabled.observers().forget(enabledToken_);
  model_.selection.observers().forget(selectionToken_);
  // The outline lets go of the rows before they go.
  outline_->setModel(nullptr);
}

QStandardItem* ServerTrashView::itemFor(const TrashViewModel::Row& row) const {
  auto* item = new QStandardItem(QString::fromStdString(row.title));
  item->setData(QString::fromStdString(row.id), ID_ROLE);
  item->setData(QString::fromStdString(row.detail), DETAIL_ROLE);
  if (row.note) item->setData(QString::fromStdString(*row.note), NOTE_ROLE);
  item->setData(symbolIcon(row.symbol, style()), Qt::DecorationRole);
  item->setEditable(false);
  item->setDragEnabled(true);
  // Read aloud as one: the title, then the detail and the note.
  QString spoken = QString::fromStdString(row.title + ", " + row.detail);
  if (row.note) spoken += QString::fromStdString(", " + *row.note);
  item->setData(spoken, Qt::AccessibleTextRole);
  item->setToolTip(plainToolTip(row.title));
  return item;
}

// The rows again from the model; the lots opened stay open.
void ServerTrashView::rebuild() {
  std::set<std::string> open;
  for (int at = 0; at < items_.rowCount(); ++at) {
    const QModelIndex lot = items_.index(at, 0);
    if (outline_->isExpanded(lot)) open.insert(lot.data(ID_ROLE).toString().toStdString());
  }
  showingSelection_ = true;
  items_.clear();
  rows_.clear();
  for (const TrashViewModel::Row& lot : model_.rows()) {
    QStandardItem* item = itemFor(lot);
    for (const TrashViewModel::Row& child : *lot.children) {
      item->appendRow(itemFor(child));
      rows_.emplace(child.id, child);
    }
    items_.appendRow(item);
    rows_.emplace(lot.id, lot);
  }
  for (int at = 0; at < items_.rowCount(); ++at) {
    const QModelIndex lot = items_.index(at, 0);
    if (open.count(lot.data(ID_ROLE).toString().toStdString())) outline_->expand(lot);
  }
  showingSelection_ = false;
  const std::optional<TrashSummary>& contents = model_.contents.get();
  body_->setCurrentWidget(contents && !contents->lots.empty() ? static_cast<QWidget*>(outline_) : emptyState_);
  showSelection();
  refreshHeader();
}

void ServerTrashView::refreshHeader() {
  const std::optional<TrashSummary>& contents = model_.contents.get();
  const std::string days = std::to_string(contents ? contents->days : trash_days());
  summary_->setText(QString::fromStdString(texts::trashViewSummary(days, formatBytes(contents ? contents->bytes : 0))));
  emptyText_->setText(QString::fromStdString(texts::trashViewEmptyText(days)));
  warning_->setVisible(!model_.enabled.get());
  const bool chosen = !model_.selection.get().empty();
  restore_->setEnabled(chosen);
  restoreInto_->setEnabled(chosen);
  empty_->setEnabled(contents && !contents->lots.empty());
}

void ServerTrashView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrangeButtons();
}

void ServerTrashView::arrangeButtons() {
  int needed = 2 * HEADER_PADDING;
  for (QPushButton* button : {restore_, restoreInto_, empty_}) needed += button->sizeHint().width() + buttonRow_->spacing();
  const auto direction = width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (buttonRow_->direction() != direction) buttonRow_->setDirection(direction);
}

QModelIndex ServerTrashView::indexOf(const std::string& id) const {
  const QModelIndexList found =
      items_.match(items_.index(0, 0), ID_ROLE, QString::fromStdString(id), 1, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? QModelIndex() : found.front();
}

// The model's selection on the outline, without telling the model again.
void ServerTrashView::showSelection() {
  if (showingSelection_) return;
  showingSelection_ = true;
  QItemSelection selection;
  for (const std::string& id : model_.selection.get()) {
    const QModelIndex index = indexOf(id);
    if (index.isValid()) selection.select(index, index);
  }
  outline_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  showingSelection_ = false;
}

void ServerTrashView::selectionChanged() {
  if (showingSelection_) return;
  std::set<std::string> ids;
  for (const QModelIndex& index : outline_->selectionModel()->selectedRows()) {
    ids.insert(index.data(ID_ROLE).toString().toStdString());
  }
  showingSelection_ = true;
  model_.selection.set(std::move(ids));
  showingSelection_ = false;
  refreshHeader();
}

std::set<std::string> ServerTrashView::contextRows(const QPoint& position) const {
  const QModelIndex clicked = outline_->indexAt(position);
  if (!clicked.isValid()) return {};
  const std::string id = clicked.data(ID_ROLE).toString().toStdString();
  if (model_.selection.get().count(id)) return model_.selection.get();
  return {id};
}

QMenu* ServerTrashView::makeContextMenu(const QPoint& position) {
  const std::vector<TrashItemRef> refs = model_.trashRefsForItems(contextRows(position));
  auto* menu = new QMenu(this);
  keepMnemonics(menu);
  auto add = [&](const std::string& title, std::function<void(const std::vector<TrashItemRef>&)> TrashViewModel::Actions::*action) {
    QAction* item = menu->addAction(qs(title));
    item->setEnabled(!refs.empty());
    connect(item, &QAction::triggered, this, [this, refs, action] { (model_.actions.*action)(refs); });
  };
  add(texts::menu::trashRestore(), &TrashViewModel::Actions::restore);
  add(texts::menu::trashRestoreInto(), &TrashViewModel::Actions::restoreInto);
  add(texts::menu::trashDeleteNow(), &TrashViewModel::Actions::forget);
  return menu;
}

}  // namespace tessaly::app
