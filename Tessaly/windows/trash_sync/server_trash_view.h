// The server trash as a window shows it in place of its folder outline: a
// header with the title, the summary and the Restore, Restore Into and
// Empty Trash buttons, a warning while deletions skip the trash, then the
// empty state or an outline of the lots and their items with a context
// menu; rows drag out as trash items. It shows the window's TrashViewModel
// and acts only through the model's closures.
#pragma once

#include <QBoxLayout>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "models/trash_sync/trash_view_model.h"

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace tessaly::app {

// The outline of the lots: its drags carry the model's trash items, and its
// keys go to the window.
class TrashOutline : public QTreeView {
 public:
  TrashOutline(TrashViewModel& model, QWidget* parent);
  // Delete and Shift+Delete, as the window's commands take them.
  std::function<void(bool now)> deleteKey = [](bool) {};
  // The row an identifier stands for, from the rows shown.
  std::function<std::optional<TrashViewModel::Row>(const std::string& id)> rowOf;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions actions) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  TrashViewModel& model_;
  QPersistentModelIndex pressed_;
};

class ServerTrashView : public QWidget {
 public:
  explicit ServerTrashView(TrashViewModel& model, QWidget* parent = nullptr);
  ~ServerTrashView() override;

  TrashOutline* outline() const { return outline_; }
  QLabel* summary() const { return summary_; }
  QWidget* warning() const { return warning_; }
  QWidget* emptyState() const { return emptyState_; }
  QLabel* emptyText() const { return emptyText_; }
  QPushButton* restoreButton() const { return restore_; }
  QPushButton* restoreIntoButton() const { return restoreInto_; }
  QPushButton* emptyButton() const { return empty_; }
  // The row's index in the outline; invalid for an id not shown.
  QModelIndex indexOf(const std::string& id) const;
  // The context menu for the rows at `position` of the outline's viewport.
  QMenu* makeContextMenu(const QPoint& position);
  // The ids of the rows a context menu at `position` applies to.
  std::set<std::string> contextRows(const QPoint& position) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Side by side where they fit, else one under the other.
  void arrangeButtons();
  void rebuild();
  void refreshHeader();
  void showSelection();
  void selectionChanged();
  QStandardItem* itemFor(const TrashViewModel::Row& row) const;

  TrashViewModel& model_;
  QStandardItemModel items_;
  std::map<std::string, TrashViewModel::Row> rows_;
  QLabel* summary_ = nullptr;
  QWidget* warning_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPushButton* restoreInto_ = nullptr;
  QPushButton* empty_ = nullptr;
  QBoxLayout* buttonRow_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QLabel* emptyText_ = nullptr;
  TrashOutline* outline_ = nullptr;
  bool showingSelection_ = false;
  Observers::Token contentsToken_ = 0;
  Observers::Token enabledToken_ = 0;
  Observers::Token selectionToken_ = 0;
};

}  // namespace tessaly::app
