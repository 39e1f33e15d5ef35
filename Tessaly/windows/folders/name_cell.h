// The name cell of the folder outline: the row's 16-point icon, its name,
// the web address of a folder tied to a site 6 points after it in the small
// font (cut first when the column narrows, then the name in its middle),
// and at the right end the transfer gauge and the pencil of a file open in
// an editor. Hidden rows are drawn dimmer. The other columns are drawn as
// plain text. Main thread only.
#pragma once

#include <QStyledItemDelegate>
#include <functional>

#include "models/folders/folder_node.h"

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

 private:
  void paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

// The transfer gauge in `bounds` (12 by 12 in the cell): a disc and its
// ring, and for progress a wedge growing clockwise from twelve o'clock;
// red and without a wedge for a failed transfer.
void paintProgressPie(QPainter& painter, const QRectF& bounds, double fraction, bool failed, const QColor& accent);

}  // namespace tessaly::app
