// The name cell of the folder outline: the row's 16-point icon, its name,
// the web address of a folder tied to a site 6 points after it in the small
// font (cut first when the column narrows, then the name in its middle),
// and at the right end the transfer gauge and the pencil of a file open in
// an editor. Hidden rows are drawn dimmer. The other columns are drawn as
// plain text. Main thread only.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <string>

#include "models/folders/folder_node.h"
#include "models/folders/folder_outline_model.h"

class QPainter;

namespace tessaly::app {

// The outline's rows are this tall.
inline constexpr int OUTLINE_ROW_HEIGHT = 22;

class NameCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The icon of the top row, the folder shown; its folder icon without.
  std::function<QIcon(const RowItem&)> topIcon;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  // A name edited in place: its field holds the name as it stood, and
  // keeps what is typed when the row is shown again (its pencil, a new
  // size); the new name goes to the model only when it differs, for the
  // item the field was opened on.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  // Return in the field commits at once and goes no further: the outline
  // behind the field would open the selected row with it.
  bool eventFilter(QObject* object, QEvent* event) override;
  // Tool tips hold names from the server: shown as plain text.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The field of the name being edited, with the name's base selected.
  QLineEdit* nameField() const { return field_; }
  // The row of the field while it is open.
  QModelIndex nameRow() const { return editing_; }
  void selectBaseName() const;

 private:
  void paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

  // The item being renamed, by its path (the listing may show it in a row
  // of its own later), and its row before the edit.
  struct Renaming {
    Bytes path;
    FolderRow row;
    bool filled = false;  // the field got the name
  };
  mutable std::optional<Renaming> renaming_;
  mutable QPointer<QLineEdit> field_;
  mutable QPersistentModelIndex editing_;
};

// The font a column's text is drawn in: the rights in the system's fixed
// pitch font at the outline's size and regular weight, so that the octal
// digits of the rows line up; every other column in the outline's own.
QFont columnFont(FolderColumn column, const QFont& outline);

// The transfer gauge in `bounds` (12 by 12 in the cell): a disc and its
// ring, and for progress a wedge growing clockwise from twelve o'clock;
// red and without a wedge for a failed transfer.
void paintProgressPie(QPainter& painter, const QRectF& bounds, double fraction, bool failed, const QColor& accent);

}  // namespace tessaly::app
