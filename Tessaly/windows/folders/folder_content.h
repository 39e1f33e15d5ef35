// The folder area of a server window: the folder outline with its nine
// columns in the overlays of the window's state (banner, search scope,
// centre, toast and activities), rooted on the folder shown (its top row,
// the folder itself, open) or on a search (its results at the top level,
// with their location column). Folder rows open in place; the core's
// changes apply to every listing shown, keeping the selection, the open
// folders and the rows on screen; a header click sends the order to the
// core, and the headers show the core's order. The tree's logic is
// FolderTree's; this view answers what only it knows. Main thread only.
#pragma once

#include <QWidget>
#include <optional>
#include <functional>
#include <memory>
#include <set>

#include "models/folders/folder_tree.h"
#include "windows/folders/folder_outline_view.h"

class QMenu;

namespace tessaly::app {

class ServerOverlayFrame;
class ServerPathBar;
class ServerViewState;

class FolderContent : public QWidget, private TreeOutline {
 public:
  struct Hooks {
    FolderOutlineModel::Hooks rows;
    FolderTree::Hooks tree;
    // The core's order of the window's folders, and a new one asked for;
    // none before the window connected.
    std::function<std::optional<browse::Order>()> order;
    std::function<void(const browse::Order&)> setOrder;
    // The icon of the folder at the top (the home's, the root's).
    std::function<QIcon(const Bytes&)> folderIcon;
    // A row opened or closed by the user or a reveal; not the top row.
    std::function<void()> expansionChanged;
  };
  // The name column takes the width the others leave, never less than
  // this: narrow enough that the window's first size shows every column.
  static constexpr int NAME_FIT_MINIMUM = 140;

  FolderContent(std::shared_ptr<ServerViewState> state, Hooks hooks, QWidget* parent = nullptr);
  ~FolderContent() override;

  FolderOutlineView* outline() const { return outline_; }
  FolderOutlineModel& model() { return model_; }
  FolderTree& tree() { return tree_; }
  ServerOverlayFrame* overlays() const { return overlays_; }
  // The path bar under the outline; the window feeds it.
  ServerPathBar* pathBar() const { return pathBar_; }

  void setRoot(std::shared_ptr<FolderListing> listing, bool isSearch);
  // The changes of those views, applied; see FolderTree::applyChanges.
  std::vector<std::pair<std::shared_ptr<FolderNode>, FolderChangeSet>> applyChanges(const std::set<std::uint64_t>& views);
  // The headers show the core's order now.
  void applyBrowserOrder();
  // The server trash's view, kept hidden here until it is shown in place
  // of the folder outline and its overlays.
  void setTrashView(QWidget* view);
  void setTrashShown(bool shown);
  bool trashShown() const;

  // TreeOutline, for the window's commands too.
  const HeldItems& selectedItems() const override { return outline_->selectedItems(); }
  std::shared_ptr<RowItem> firstSelectedItem() const override { return outline_->firstSelectedItem(); }
  // Asked of the selection model, not by a search through every chosen row.
  bool clickedOutsideSelection() const override;
  void select(const HeldItems& items, bool centre) override;
  // Read from, and written to, the selection's ranges.
  RowRuns chosenRunsOf(const FolderNode& node) const override;
  std::optional<std::uint32_t> currentRowOf(const FolderNode& node) const override;
  void chooseRunsOf(const FolderNode& node, const RowRuns& runs, std::optional<std::uint32_t> current) override;
  // Scrolls the row into view and edits its name, its base selected.
  void beginRename(RowItem& item) override;
  // Closes a folder row open in place; false when it was not open.
  bool closeFolder(const RowItem& item);
  // The header's menu of columns and folders first, filled as it opens.
  void fillHeaderMenu(QMenu& menu);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isExpanded(const RowItem& item) const override;
  void expand(const RowItem& item) override;
  void collapse(const RowItem& item) override;
  std::shared_ptr<RowItem> clickedItem() const override;
  void makeColumns();
  void sortChanged(int section, Qt::SortOrder order);
  void fitNameColumn();
  // Scrolls sideways, as little as it takes, until the column is in view.
  void scrollToColumn(int column);
  void keepColumns();

  const Hooks hooks_;
  FolderOutlineModel model_;
  FolderTree tree_;
  FolderOutlineView* outline_ = nullptr;
  ServerOverlayFrame* overlays_ = nullptr;
  QWidget* trashView_ = nullptr;
  // Whether the path bar showed when the trash came up; none while it is not shown.
  std::optional<bool> pathBarShownBeforeTrash_;
  // The search's folder column's own width while the view is too narrow
  // for it: it comes back as the view widens.
  std::optional<int> locationSqueezedFrom_;
  ServerPathBar* pathBar_ = nullptr;
  bool showingOrder_ = false;
};

}  // namespace tessaly::app
