// The folder outline of a server window: a tree view over the window's
// FolderOutlineModel with rows of 22 and an indentation of 14, whose keys
// go through the outline's key map to the window's commands, whose typing
// selects through the core's first row starting with the typed text, whose
// Tab and Shift+Tab leave it, and whose right click on a row outside the
// selection selects that row alone. The view's own keyboard search and its
// expansion by double click are off. Main thread only.
#pragma once

#include <QTreeView>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/folders/folder_outline_model.h"

namespace tessaly::app {

class NameCellDelegate;

// What the outline's keys ask of its window; the window validates each
// command, and refuses with a beep.
class FolderOutlineActions {
 public:
  virtual ~FolderOutlineActions() = default;
  virtual void openSelection() = 0;
  virtual void renameSelection() = 0;
  virtual void deleteKey() = 0;
  virtual void togglePreview() = 0;
  virtual bool showsSearchOrFilter() const = 0;
  virtual void clearSearch() = 0;
  virtual void typeSelect(const QString& typed, bool continuing) = 0;
  virtual void collapseAll() = 0;
};

class FolderOutlineView : public QTreeView {
 public:
  explicit FolderOutlineView(QWidget* parent = nullptr);

  // The window that carries out the keys' commands; the view is its child.
  void setActions(FolderOutlineActions* actions) { actions_ = actions; }
  FolderOutlineModel* outlineModel() const;
  void setModel(QAbstractItemModel* model) override;
  NameCellDelegate* cells() const { return cells_; }
  // The row a menu was opened on, while it is open.
  QModelIndex clickedRow() const { return clicked_; }
  const QString& typed() const { return typed_; }

  // The rows on screen, to be kept on screen through a change of the rows.
  struct Anchor {
    std::vector<std::pair<std::weak_ptr<RowItem>, int>> rows;  // item, its top
  };
  Anchor anchor() const;
  // The first row of the anchor still shown comes back where it stood.
  void restore(const Anchor& anchor);
  // Selects that row alone, makes it current and shows it.
  void selectOnly(const QModelIndex& index);
  // Shows the row of `index` by scrolling up or down only: whole rows are
  // chosen, so the columns the user scrolled to stay in view (a new order,
  // a reveal, a row made current).
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  // Shows that very cell, sideways too (a name field being opened).
  void scrollToCell(const QModelIndex& index);
  // The items of the selected rows, from the top, held: the selection may
  // be larger than the items a node keeps. Made once for a selection and
  // the rows it stands on, however often it is asked.
  const HeldItems& selectedItems() const;
  // The first of them (at most `most`) and how many there are, without
  // making the others.
  HeldItems firstSelectedItems(std::size_t most) const;
  std::shared_ptr<RowItem> firstSelectedItem() const;
  std::size_t selectedItemCount() const;
  // Reads the selected rows in the same order, each with its path and
  // whether it is the folder's own top row, making no item for them: what
  // is drawn of a selection (the inspector, the commands' state) does not
  // hold a hundred thousand items.
  void readSelectedRows(const std::function<void(const FolderRow&, const Bytes& path, bool isRoot)>& read) const;
  // The same rows glanced at, for the facts of a whole selection: no row
  // is copied whole. `visit` must not call the listings.
  void glanceSelectedRows(const std::function<void(const FolderRowGlance&, Bytes path, bool isRoot)>& visit) const;
  // The chosen rows as drawn, a run of neighbouring rows of one folder at a
  // time: the node that lists them (none for the folder's own top row) and
  // its first and last row. Read from the selection's ranges alone.
  struct ChosenRun {
    FolderNode* node = nullptr;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
  };
  std::vector<ChosenRun> chosenRuns() const;
  // How many rows are selected, each once, read from the selection's
  // ranges alone.
  std::size_t selectedRowCount() const;
  // Changes each time the selection, or the rows it stands on, may have
  // changed: what is made from the selection is kept while it stays.
  std::uint64_t selectionSerial() const;
  // Selects every row under `parent` and under each open folder there,
  // one range a folder, in one change of the selection.
  void selectRowsUnder(const QModelIndex& parent);
  // Makes the drag of the selected rows (its drags and drops are their own).
  void setDragStarter(std::function<void()> start) { dragStarter_ = std::move(start); }
  // Opens the right-click menu at `global`, the click on a row or beside
  // the rows; the clicked row stays known while it runs.
  void setMenuOpener(std::function<void(const QPoint& global, bool onRow)> open) { menuOpener_ = std::move(open); }
  // Where Tab and Shift+Tab take the focus when the window keeps an order
  // of its own (`next` true for Tab); true once the focus moved.
  void setFocusMover(std::function<bool(bool next)> move) { focusMover_ = std::move(move); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString&) override {}
  void contextMenuEvent(QContextMenuEvent* event) override;
  void startDrag(Qt::DropActions) override;
  // A name being typed outlives its row: when the listing shows the item
  // in a row of its own, the field opens there again as it was.
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
  void reset() override;
  // One event for the accessibility bridge whatever the rows chosen, not
  // the list of every cell of them that the tree view makes.
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  struct TypedName {
    Bytes path;
    QString text;
    int cursor = 0;
    int selectionStart = -1;
    int selectionLength = 0;
  };

  void leave(bool forward);
  void expandSelectedOneLevel();

  FolderOutlineActions* actions_ = nullptr;
  NameCellDelegate* cells_ = nullptr;
  QPersistentModelIndex clicked_;
  QString typed_;
  std::optional<std::chrono::steady_clock::time_point> typedAt_;
  std::function<void()> dragStarter_;
  std::function<void(const QPoint&, bool)> menuOpener_;
  std::function<bool(bool)> focusMover_;
  // Between the removal of the field's row and the rows inserted with it.
  std::optional<TypedName> typedName_;

  // The rows the selection holds, by the folder they are listed in: each
  // folder's rows as sorted ranges that do not overlap.
  struct ChosenRows {
    QModelIndex parent;
    std::vector<std::pair<int, int>> ranges;  // first and last row
  };
  std::vector<ChosenRows> chosenRows() const;
  // Goes through the chosen rows as drawn, a run of neighbouring rows of
  // one folder at a time (the top row alone: no node), until `visit` says
  // false.
  void walkChosen(const std::function<bool(FolderNode*, std::uint32_t first, std::uint32_t last)>& visit) const;
  void rowsMoved() { ++rowsSerial_; }
  // Bumped at every change of the rows or of which are open, and at every
  // change of what rows hold, in place.
  std::uint64_t rowsSerial_ = 0;
  std::uint64_t dataSerial_ = 0;
  std::vector<QMetaObject::Connection> modelWatch_;
  struct Chosen {
    std::uint64_t rows = 0;
    std::uint64_t data = 0;
    QItemSelection selection;
    std::uint64_t serial = 0;
    std::optional<HeldItems> items;
    std::optional<std::size_t> itemCount;
  };
  mutable std::optional<Chosen> chosen_;
  mutable std::uint64_t serial_ = 0;
};

}  // namespace tessaly::app
