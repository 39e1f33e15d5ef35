// Going anywhere on the server and opening what is there: the window's side
// of the navigation (back, forward, up, home, the root, a search result's
// folder), of Open and Open With, of a double click, and of the archive
// commands. The flows themselves are plain models; here is what they need
// of the window.
#include <QApplication>

#include "models/commands/navigation_commands.h"
#include "models/commands/opening_commands.h"
#include "models/folders/editors.h"
#include "windows/desktop/alert_dialog.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

using C = Command;

// The archive verdict is worked out here from path, kind, name and root mark and travels with the
// row, so the opening models can tell an archive without a RowItem.
OpenedRow openedRowOf(const RowItem& item) {
  const RowFacts facts{item.path, item.row.kind, item.row.display, item.isRoot};
  return {item.path, item.row.kind, item.row.display, item.row.size, item.isRoot, isArchiveRow(facts)};
}

}  // namespace

// --- What the navigation reads and asks -----------------------------------------

std::shared_ptr<FolderBrowsing> ServerWindow::navigationBrowser() {
  // Null without a session and also once the window is closed, so a caller has to test the result
  // before browsing.
  return live_ && !closed_ ? live_->browser() : nullptr;
}

Bytes ServerWindow::sessionHome() const { return live_ ? live_->session()->home() : Bytes(); }

// Without a session there is nothing to resolve against, and the path comes back as it was given.
Bytes ServerWindow::corePath(const Bytes& path) const { return live_ ? live_->session()->real_path(path) : path; }

Bytes ServerWindow::serverRoot() const { return rootPath().value_or(Bytes("/")); }

// No value means the tree has no root item yet, which differs from a root item whose path is "/".
std::optional<Bytes> ServerWindow::outlineTop() const {
  const std::shared_ptr<RowItem>& top = content_->tree().rootItem();
  if (!top) return std::nullopt;
  return top->path;
}

bool ServerWindow::liesInside(const Bytes& path, const Bytes& folder) const { return isPathInside(path, folder); }

void ServerWindow::leaveTrashShown() {
  if (!trashShown_) return;
  // The trash is left first: the refreshes after it are to show the state without it.
  leaveTrash();
  refreshShownRows();
  refreshPathBar();
  updateInspector();
  refreshControls();
}

void ServerWindow::selectTopRow() {
  // The top row stands for the folder shown: chosen, the inspector shows it.
  if (const std::shared_ptr<RowItem>& top = content_->tree().rootItem()) content_->select({top}, false);
}

std::vector<NavigationRow> ServerWindow::navigationSelection() const {
  std::vector<NavigationRow> rows;
  for (const auto& item : rows_->selectedItems()) {
    // The third field, the action that selects the row's folder, starts empty and stays so for an
    // item whose node is gone or has no parent item; test it before calling.
    NavigationRow row{item->path, item->isRoot, {}};
    const std::shared_ptr<FolderNode> node = item->node.lock();
    if (const std::shared_ptr<RowItem> folder = node ? node->parentItem() : nullptr) {
      // The action may be run long after this call, so it holds the window and the folder weakly
      // and does nothing once either is gone. The const_cast is there because this method is const
      // while the later selection changes the window.
      row.selectFolderRow = [self = QPointer<ServerWindow>(const_cast<ServerWindow*>(this)), held = std::weak_ptr<RowItem>(folder)] {
        const std::shared_ptr<RowItem> folder = held.lock();
        if (self && folder) self->content_->select({folder}, true);
      };
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void ServerWindow::showHome(const Bytes& home) { showFolderSelected(*this, home); }

void ServerWindow::showRoot() { goServerRoot(*this); }

// --- What opening reads and asks --------------------------------------------------

bool ServerWindow::openWorkingCopy(const QUrl& file, const std::optional<std::string>& application) {
  return openInEditor(file, application);
}

void ServerWindow::askAlert(AlertSpec alert, std::function<void(int)> answer) {
  // Without a frame, or once closed, no sheet opens and the answer is not called.
  if (!frame_ || closed_) return;
  AlertDialog::runAsSheet(alert, frame_, [answer = std::move(answer)](int index) {
    // Button indexes are shifted to start at FIRST_BUTTON, so index 1 becomes FIRST_BUTTON + 1. A
    // negative index chose no button and passes unchanged, as -1.
    answer(index >= 0 ? FIRST_BUTTON + index : index);
  });
}

void ServerWindow::revealMade(const Bytes& path) {
  // The new item may not be listed yet, so its reveal is left pending with a time limit,
  // NEW_ITEM_WAIT from now by the window's clock.
  setPendingReveal({path, false, clock_->now() + NEW_ITEM_WAIT, false, false});
}

std::vector<OpenedRow> ServerWindow::openedRows() const {
  std::vector<OpenedRow> rows;
  for (const auto& item : actionItems()) rows.push_back(openedRowOf(*item));
  return rows;
}

void ServerWindow::openRows(bool doubleClick) {
  // Items and rows are filled in the same order and neither changes below, so one step.row indexes
  // both: the row gives the facts, the item finds its place in the model.
  const HeldItems items = actionItems();
  std::vector<OpenedRow> rows;
  for (const auto& item : items) rows.push_back(openedRowOf(*item));
  // The flows started below get a weak reference, so they do not keep the window alive.
  // shared_from_this() needs a window already owned by a shared_ptr.
  const std::weak_ptr<OpeningWindow> weak = std::static_pointer_cast<OpeningWindow>(shared_from_this());
  for (const OpenStep& step : planOpen(rows, searchListing_ != nullptr, doubleClick)) {
    const OpenedRow& row = rows[step.row];
    switch (step.kind) {
      case OpenStep::Kind::goInto: navigate(row.path, true, false); break;
      case OpenStep::Kind::toggle: {
        // The index is looked up at its own step and not kept from before the loop, since an
        // earlier step may have changed the model; an item no longer there is skipped.
        const QModelIndex index = content_->model().indexOfItem(*items[step.row]);
        if (!index.isValid()) break;
        if (rows_->isExpanded(index)) {
          rows_->collapse(index);
        } else {
          // Its listing first: the rows under it come from there.
          content_->model().open(index);
          rows_->expand(index);
        }
        break;
      }
      case OpenStep::Kind::decompress:
        if (live_) decompressItem(weak, row);
        break;
      case OpenStep::Kind::edit:
        if (live_) openFile(weak, row, std::nullopt, false);
        break;
    }
  }
}

void ServerWindow::openWith(const std::string& application) {
  // The command is checked again at the moment of use; no state at all counts as disabled and
  // beeps too.
  const std::optional<CommandState> state = validate(C::openWith);
  if (!state || !state->enabled) return QApplication::beep();
  openFirstWith(std::static_pointer_cast<OpeningWindow>(shared_from_this()), openedRows(), application);
}

// A double click: the rule decides first, so that a read-only window edits
// and unpacks nothing.
void ServerWindow::openRow(const QModelIndex& row) {
  RowItem* item = content_->model().itemAt(row);
  // The root row stands for the folder already shown, so a double click on it does nothing.
  if (!item || item->isRoot || refusedKey(C::openItems)) return;
  openRows(true);
}

// --- The commands ------------------------------------------------------------------

bool ServerWindow::performOpening(Command command) {
  // True means the command belongs to this family, even when it found nothing to act on; false
  // leaves it to the caller.
  switch (command) {
    case C::goBack: stepThroughHistory(*this, true); return true;
    case C::goForward: stepThroughHistory(*this, false); return true;
    case C::goToParent: goUp(*this); return true;
    case C::goHome: goHomeFolder(*this); return true;
    case C::goRoot: goServerRoot(*this); return true;
    case C::revealInFolder:
      // With several items only the first one is gone to; with none the command still counts as
      // handled.
      if (const HeldItems items = actionItems(); !items.empty()) navigate(items.front()->path, true, false);
      return true;
    case C::openItems: openRows(false); return true;
    case C::quickLook: togglePreview(); return true;
    case C::compressItems:
      compressItems(std::static_pointer_cast<OpeningWindow>(shared_from_this()), openedRows());
      return true;
    case C::decompressItem:
      decompressFirst(std::static_pointer_cast<OpeningWindow>(shared_from_this()), openedRows());
      return true;
    default: return false;
  }
}

// The mouse's back and forward buttons walk the folders' history.
bool ServerWindow::walkHistory(Qt::MouseButton button) {
  // False hands any other button back to the caller. Back and forward return true even if the
  // history has no step left that way.
  if (button != Qt::BackButton && button != Qt::ForwardButton) return false;
  stepThroughHistory(*this, button == Qt::BackButton);
  return true;
}

}  // namespace tessaly::app
