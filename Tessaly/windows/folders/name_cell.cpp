#include "windows/folders/name_cell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextDocument>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>

#include "models/bridge/texts.h"
#include "models/folders/folder_cells.h"
#include "models/folders/folder_outline_model.h"
#include "windows/common/item_icons.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

constexpr int ICON_SIDE = 16;
constexpr int ICON_LEADING = 2;
constexpr int TEXT_GAP = 6;      // icon to name, name to address
constexpr int MARK_SIDE = 12;
constexpr int MARK_GAP = 4;
constexpr int TRAILING = 4;
// The address's font against the name's.
constexpr double SMALL_FONT = 0.85;
// Secondary and tertiary texts: the text's colour at these strengths.
constexpr double SECONDARY = 0.6;
constexpr double TERTIARY = 0.4;

QColor faded(QColor colour, double strength) {
  colour.setAlphaF(float(colour.alphaF() * strength));
  return colour;
}

struct NameLayout {
  QRect icon;
  QRect text;   // the name and its address
  QRect gauge;  // empty when no transfer is shown
  QRect pencil; // empty when not edited
};

NameLayout layOut(const QRect& cell, const FolderRow& row) {
  NameLayout layout;
  const int middle = cell.center().y();
  layout.icon = QRect(cell.left() + ICON_LEADING, middle - ICON_SIDE / 2, ICON_SIDE, ICON_SIDE);
  int right = cell.right() - TRAILING + 1;
  const auto mark = [&] {
    const QRect place(right - MARK_SIDE, middle - MARK_SIDE / 2, MARK_SIDE, MARK_SIDE);
    right = place.left() - MARK_GAP;
    return place;
  };
  // The pencil stands last, the gauge before it.
  if (row.edited) layout.pencil = mark();
  if (row.transfer) layout.gauge = mark();
  const int textLeft = layout.icon.right() + 1 + TEXT_GAP;
  const int textRight = row.edited || row.transfer ? right : cell.right() - TRAILING;
  layout.text = QRect(textLeft, cell.top(), std::max(0, textRight - textLeft + 1), cell.height());
  return layout;
}

// A row's background, and its highlight when selected: the style's panel
// alone, without the text layout the style's full item drawing makes.
void paintPanel(QPainter* painter, const QStyleOptionViewItem& option) {
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
}

}  // namespace

QFont columnFont(FolderColumn column, const QFont& outline) {
  if (column != FolderColumn::rights) return outline;
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (outline.pointSizeF() > 0) fixed.setPointSizeF(outline.pointSizeF());
  else fixed.setPixelSize(outline.pixelSize());
  fixed.setWeight(QFont::Normal);
  return fixed;
}

void paintProgressPie(QPainter& painter, const QRectF& bounds, double fraction, bool failed, const QColor& accent) {
  const QRectF disc = bounds.adjusted(1, 1, -1, -1);
  const QColor colour = failed ? redColour() : accent;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(faded(colour, 0.25));
  painter.drawEllipse(disc);
  painter.setPen(QPen(colour, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(disc);
  if (!failed && fraction > 0) {
    QPainterPath wedge;
    wedge.moveTo(disc.center());
    // Qt's angles run anticlockwise from three o'clock.
    wedge.arcTo(disc, 90, -360 * std::min(fraction, 1.0));
    wedge.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(wedge);
  }
  painter.restore();
}

void NameCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (FolderColumn(index.column()) == FolderColumn::name) return paintName(painter, option, index);
  // Plain text on one line, cut at its end (a path in its middle): drawn here at once, as a
  // scroll through a large folder draws a screen of them each step.
  paintPanel(painter, option);
  const QString text = index.data().toString();
  if (text.isEmpty()) return;
  const bool selected = option.state & QStyle::State_Selected;
  const QRect room = option.rect.adjusted(TRAILING, 0, -TRAILING, 0);
  const Qt::Alignment alignment =
      Qt::AlignVCenter | (columnIsRightAligned(FolderColumn(index.column())) ? Qt::AlignRight : Qt::AlignLeft);
  const auto* model = dynamic_cast<const FolderOutlineModel*>(index.model());
  const RowItem* item = model ? model->itemAt(index) : nullptr;
  const QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  const bool ownFont = FolderColumn(index.column()) == FolderColumn::rights;
  const QFont font = ownFont ? columnFont(FolderColumn::rights, option.font) : option.font;
  const QFontMetrics metrics = ownFont ? QFontMetrics(font) : option.fontMetrics;
  painter->save();
  painter->setFont(font);
  // Beside the name, the other columns read secondary; a hidden row's
  // dimmer still.
  painter->setPen(selected ? colour : faded(colour, item && item->row.hidden ? TERTIARY : SECONDARY));
  // A search's folders share their start: they are cut in the middle, so
  // that the end that tells them apart shows.
  const Qt::TextElideMode cut = FolderColumn(index.column()) == FolderColumn::location ? Qt::ElideMiddle : Qt::ElideRight;
  painter->drawText(room, int(alignment), metrics.elidedText(text, cut, room.width()));
  painter->restore();
}

void NameCellDelegate::paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = dynamic_cast<const FolderOutlineModel*>(index.model());
  const RowItem* item = model ? model->itemAt(index) : nullptr;
  const QWidget* widget = option.widget;
  paintPanel(painter, option);
  if (!item) return;
  const FolderRow& row = item->row;
  const NameLayout layout = layOut(option.rect, row);
  const bool selected = option.state & QStyle::State_Selected;
  const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

  painter->save();
  painter->setOpacity(row.hidden ? 0.5 : 1.0);
  const QIcon icon = item->isRoot && topIcon ? topIcon(*item) : itemIconImage(model->iconOf(*item));
  icon.paint(painter, layout.icon);
  painter->setOpacity(1.0);

  // The name takes the width of its text; the address what is left.
  const QString name = QString::fromStdString(row.display);
  const std::optional<std::string> address = model->webAddressOf(*item);
  QFont small = option.font;
  small.setPointSizeF(option.font.pointSizeF() * SMALL_FONT);
  const QFontMetrics nameMetrics(option.font);
  const QFontMetrics addressMetrics(small);
  const int room = layout.text.width();
  int nameWidth = nameMetrics.horizontalAdvance(name);
  QString shownAddress;
  if (address && !address->empty()) {
    const int left = room - nameWidth - TEXT_GAP;
    const QString full = QString::fromStdString(*address);
    if (left >= addressMetrics.horizontalAdvance(QStringLiteral("…")) * 2) {
      shownAddress = addressMetrics.elidedText(full, Qt::ElideRight, left);
    }
  }
  const QString shownName = nameMetrics.elidedText(name, Qt::ElideMiddle, room);
  nameWidth = std::min(nameWidth, room);
  const int baseline = layout.text.center().y() + (nameMetrics.ascent() - nameMetrics.descent()) / 2 + 1;
  painter->setFont(option.font);
  painter->setPen(row.hidden ? faded(text, SECONDARY) : text);
  painter->drawText(QPoint(layout.text.left(), baseline), shownName);
  if (!shownAddress.isEmpty()) {
    painter->setFont(small);
    painter->setPen(faded(text, row.hidden ? TERTIARY : SECONDARY));
    painter->drawText(QPoint(layout.text.left() + nameWidth + TEXT_GAP, baseline), shownAddress);
  }

  if (row.transfer) {
    const QColor accent = selected ? text : option.palette.color(QPalette::Highlight);
    const auto& state = row.transfer->value;
    const bool failed = std::holds_alternative<RowTransfer::Failed>(state);
    const auto* progress = std::get_if<RowTransfer::Progress>(&state);
    paintProgressPie(*painter, layout.gauge, progress ? progress->fraction : 0, failed, accent);
  }
  if (row.edited) {
    painter->drawPixmap(layout.pencil, tintedPicture("square.and.pencil", faded(text, SECONDARY), MARK_SIDE, widget));
  }
  painter->restore();
}

QSize NameCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), OUTLINE_ROW_HEIGHT};
}

void NameCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  const auto* model = dynamic_cast<const FolderOutlineModel*>(index.model());
  const RowItem* item = model ? model->itemAt(index) : nullptr;
  if (!item || FolderColumn(index.column()) != FolderColumn::name) {
    return QStyledItemDelegate::updateEditorGeometry(editor, option, index);
  }
  const QRect text = layOut(option.rect, item->row).text;
  editor->setGeometry(text.adjusted(-2, 1, 0, -1));
}

QWidget* NameCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  const auto* model = dynamic_cast<const FolderOutlineModel*>(index.model());
  const RowItem* item = model ? model->itemAt(index) : nullptr;
  field_ = qobject_cast<QLineEdit*>(editor);
  // What a screen reader says as the focus enters the field.
  if (editor) editor->setAccessibleName(qs(texts::serverColumnName()));
  editing_ = index;
  renaming_.reset();
  if (item) renaming_ = Renaming{item->path, item->row};
  return editor;
}

// The view fills the field once it is made, then again at each change of
// its row: those would put the old name back over the typed one.
void NameCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const bool ours = editor == field_ && renaming_;
  if (ours && renaming_->filled) return;
  QStyledItemDelegate::setEditorData(editor, index);
  if (ours) renaming_->filled = true;
}

void NameCellDelegate::selectBaseName() const {
  if (!field_ || !renaming_) return;
  const auto [start, length] = renameSelection(renaming_->row);
  field_->setSelection(start, length);
}

void NameCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  const std::optional<Renaming> renaming = std::exchange(renaming_, std::nullopt);
  const auto* outline = dynamic_cast<const FolderOutlineModel*>(model);
  const RowItem* item = outline ? outline->itemAt(index) : nullptr;
  auto* field = qobject_cast<QLineEdit*>(editor);
  if (!outline || !field) return QStyledItemDelegate::setModelData(editor, model, index);
  // The rows changed under the edit: another item stands there now.
  if (!renaming || !item || item->path != renaming->path) return;
  const QString typed = field->text();
  if (typed == QString::fromStdString(renaming->row.display)) return;
  model->setData(index, typed, Qt::EditRole);
}

// However the view closes it.
void NameCellDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  if (editor == field_) editing_ = QPersistentModelIndex();
  QStyledItemDelegate::destroyEditor(editor, index);
}

// The base class lets the field see Return and commits later; the field
// ignores the key, which then reaches the outline.
bool NameCellDelegate::eventFilter(QObject* object, QEvent* event) {
  auto* editor = qobject_cast<QLineEdit*>(object);
  const bool keys = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
  if (!editor || editor != field_ || !keys) return QStyledItemDelegate::eventFilter(object, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return QStyledItemDelegate::eventFilter(object, event);
  // No shortcut of the window takes the key from the field.
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  // At once: a change of the rows meanwhile could close the field or put
  // the old name back in it.
  Q_EMIT commitData(editor);
  Q_EMIT closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
  return true;
}

bool NameCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  if (!event || !view || event->type() != QEvent::ToolTip) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString tip = index.data(Qt::ToolTipRole).toString();
  if (tip.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), view,
                     view->visualRect(index));
  return true;
}

}  // namespace tessaly::app
