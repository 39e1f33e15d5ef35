// The folder a server window shows, kept in step with the server: the
// doorbells of its folder views applied in one flush per turn of the event
// loop, then the pending reveal, the path bar, the count under the outline
// and the inspector; the folders left open remembered and opened again;
// the probe of the server's tools; a name typed in place sent to the
// server.
#include <QDialog>
#include <QItemSelectionModel>
#include <QPointer>

#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "models/common/text_util.h"
#include "windows/folders/folder_picker_dialog.h"
#include "windows/folders/server_path_bar.h"
#include "windows/server/server_sidebar.h"
#include "windows/server/server_toolbar.h"
#include "windows/server/server_window.h"
#include "windows/transfers/transfers_button.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {


// Work for later that does nothing once the window has gone or closed.
template <class Body>
std::function<void()> held(ServerWindow* window, Body body) {
  return [window = QPointer<ServerWindow>(window), body = std::move(body)] {
    if (window && window->hasWindow()) body(*window);
  };
}

}  // namespace

std::optional<ServerPlace> ServerWindow::serverPlace() const {
  if (!live_) return std::nullopt;
  return ServerPlace{live_->session()->home()};
}

std::string ServerWindow::titleForPath(const Bytes& path) const { return app::titleForPath(path, serverPlace(), name_); }

std::optional<Bytes> ServerWindow::rootPath() const { return app::rootPath(serverPlace()); }

bool ServerWindow::isPathInside(const Bytes& path, const Bytes& folder) const {
  return app::isPathInside(path, folder, live_ != nullptr);
}

std::optional<Bytes> ServerWindow::folderForRows(const HeldItems& rows) const {
  return app::folderForRows(rows, content_->tree(), live_ != nullptr);
}

// The history moves when a reveal that asks it is shown.
void ServerWindow::showFolder(Bytes folder, std::optional<Bytes> select) {
  if (!live_) return;
  if (!folder_ || *folder_ != folder) live_->browser()->goTo(folder, folder);
  setFolder(folder);
  if (select) setPendingReveal({join_path(folder, *select)});
}

void ServerWindow::setFolder(const Bytes& folder) {
  if (!live_) return;
  if (trashShown_) leaveTrash();
  // Another folder ends a search or a filter.
  endSearchForFolder();
  folder_ = folder;
  showCurrentFolder();
}

void ServerWindow::showCurrentFolder() {
  if (!live_ || !folder_) return;
  viewState_->searching.set(false);
  const Bytes folder = *folder_;
  auto browser = live_->browser();
  pendingExpansions_ = expansionsUnder(browser->expandedFolders(), folder, true);
  // What rang for the listings of the former folder has nobody to read it.
  pendingViews_.clear();
  listing_ = browser->folder(folder);
  content_->setRoot(listing_, false);
  revealPending();
  sessionOverlays_.listingStarted();
  inspectedRows_.reset();
  inspectedMany_.reset();
  reloadSidebar();
  sidebar_->controller().markPlaceForPath();
  refreshPathBar();
  updateFolderStatus();
  refreshCenter();
  updateInspector();
  refreshControls();
}

void ServerWindow::folderViewChanged(std::uint64_t view) {
  // A folder picker open on the window lists folders of its own.
  if (frame_) {
    // The dialog class declares no meta-object of its own: a cast by
    // meta-object would take any dialog for a picker.
    for (QDialog* dialog : frame_->findChildren<QDialog*>()) {
      auto* picker = dynamic_cast<FolderPickerDialog*>(dialog);
      if (picker && picker->isVisible() && picker->controller()) picker->controller()->listingRang(view);
    }
  }
  // Every doorbell that reaches the event loop before the flush runs joins it.
  if (pendingViews_.ring(view)) postToMain(held(this, [](ServerWindow& window) { window.flushPendingViews(); }));
}

void ServerWindow::choosePlaceOfGoing(std::vector<Bytes> paths) { content_->tree().choosePlaceOfGoing(std::move(paths)); }

void ServerWindow::flushPendingViews() {
  const std::set<std::uint64_t> views = pendingViews_.take();
  if (views.empty()) return;
  const auto applied = content_->applyChanges(views);
  revealPending();
  if (applied.empty()) return updateInspector();
  const std::shared_ptr<FolderNode>& root = content_->tree().root();
  for (const auto& [node, changes] : applied) {
    if (node != root) closeUnreadFolder(*node, changes);
  }
  for (const auto& [node, changes] : applied) {
    if (node != root) continue;
    searchLimitReached_ = changes.limitReached;
    searchStatusText();
    refreshPathBar();
    updateFolderStatus();
    refreshCenter();
    inspectSelection();
    refreshControls();
    return;
  }
  const FolderNode* counted = content_->tree().insertionNode();
  const FolderNode* filtered = content_->tree().filteredNode();
  const auto& center = viewState_->center.get();
  const bool saysFilterNone = center && center->is<ServerViewState::Center::FilterNone>();
  for (const auto& [node, changes] : applied) {
    if (node.get() == filtered || saysFilterNone) {
      refreshCenter();
      break;
    }
  }
  for (const auto& [node, changes] : applied) {
    if (node.get() == counted) {
      updateFolderStatus();
      break;
    }
  }
  inspectSelection();
}

// A folder opened in place that could not be read at all holds nothing to
// show: it closes again and the window says why, rather than looking empty.
// One read before keeps its rows, and its row stays open.
void ServerWindow::closeUnreadFolder(const FolderNode& node, const FolderChangeSet& changes) {
  const auto* failed = std::get_if<FolderLoadState::Failed>(&changes.state.value);
  if (!failed || node.slotCount() > 0) return;
  const std::shared_ptr<RowItem> item = node.parentItem();
  if (!item || !content_->closeFolder(*item)) return;
  showProblem(texts::browseDeniedTitle(), failed->problem, std::nullopt, {});
}

// The top row is the folder shown itself: it is there at once, but shown
// only once its folder is listed, and missing when the folder is gone. It
// is not selected: the window shows the folder, and its rows stay for the
// user to choose (what is selected is what the window reopens on).
RevealOutcome ServerWindow::revealInOutline(const Bytes& path, bool select, bool rename) {
  const std::shared_ptr<RowItem>& top = content_->tree().rootItem();
  if (top && listing_ && path == top->path) {
    const FolderLoadState state = listing_->state();
    if (stillListing(state)) return {RevealOutcome::Waiting{}};
    if (std::holds_alternative<FolderLoadState::Gone>(state.value)) return {RevealOutcome::Missing{path}};
    return {RevealOutcome::Shown{}};
  }
  return content_->tree().reveal(path, select, rename);
}

void ServerWindow::setPendingReveal(PendingReveal reveal) {
  pendingReveal_ = std::move(reveal);
  revealPending();
}

void ServerWindow::selectWhenListed(std::vector<Bytes> paths) {
  if (paths.empty()) return;
  PendingReveal reveal{paths.front(), false, clock_->now() + NEW_ITEM_WAIT, false, false};
  reveal.alongside.assign(std::make_move_iterator(paths.begin() + 1), std::make_move_iterator(paths.end()));
  setPendingReveal(std::move(reveal));
}

// The rows listed beside the one just revealed join its selection.
void ServerWindow::selectAlongside(const std::vector<Bytes>& paths) {
  HeldItems chosen = rows_->selectedItems();
  for (const Bytes& path : paths) {
    if (!std::holds_alternative<RevealOutcome::Shown>(content_->tree().reveal(path, true, false).value)) continue;
    for (auto& item : rows_->selectedItems()) chosen.push_back(std::move(item));
  }
  content_->select(chosen, false);
}

std::optional<Bytes> ServerWindow::pendingRevealPath() const {
  if (!pendingReveal_) return std::nullopt;
  return pendingReveal_->path;
}

void ServerWindow::revealPending() {
  if (!live_) return;
  const std::size_t expected = pendingExpansions_.size();
  pendingExpansions_ = advanceExpansions(pendingExpansions_, [this](const Bytes& path) {
    return revealInOutline(path, false, false);
  });
  // Those found missing are forgotten.
  if (pendingExpansions_.size() < expected) saveExpandedFolders();
  if (!pendingReveal_) return;
  const PendingReveal reveal = *pendingReveal_;
  const RevealOutcome outcome = revealInOutline(reveal.path, true, reveal.edit);
  auto browser = live_->browser();
  RevealNext next = afterReveal(reveal, outcome, clock_->now(), browser->showHidden());
  std::optional<Bytes> nearer;
  if (next == RevealNext::fromNearer) {
    nearer = nearerTop(reveal.path, std::get<RevealOutcome::Missing>(outcome.value).path);
    // Each new top lies deeper on the way: one already at the top ends it.
    if (outlineTop() == nearer) next = RevealNext::giveUp;
  }
  switch (next) {
    case RevealNext::wait: return;
    case RevealNext::shown:
      pendingReveal_.reset();
      if (reveal.remember) browser->goTo(reveal.path, outlineTop().value_or(reveal.path));
      if (reveal.place) checkSyncPoint(reveal.path, false);
      if (!reveal.alongside.empty()) selectAlongside(reveal.alongside);
      selectionChanged();
      return;
    case RevealNext::showHidden:
      // For every window of the session: its views list the hidden rows too.
      browser->setShowHidden(true);
      return;
    case RevealNext::giveUp:
      pendingReveal_.reset();
      if (reveal.place) showMissingPlace(reveal.path);
      return;
    case RevealNext::fromNearer:
      // The outline cannot reach the path from its top: it shows the path
      // from nearer, and the reveal goes on from there (setFolder reveals
      // again). The path at the top is chosen as navigating to it chooses it.
      setFolder(*nearer);
      if (*nearer == reveal.path) selectTopRow();
      return;
  }
}

// An edited file shows selected in its folder, out of the history, which
// keeps folders.
void ServerWindow::navigate(const Bytes& path, bool remember, bool place) {
  if (!live_) return;
  for (const EditSummary& edit : live_->edits()) {
    if (edit.path == path) remember = place = false;
  }
  navigateTo(*this, path, remember, place);
}

void ServerWindow::checkSyncPoint(const Bytes& path, bool missing) {
  if (!live_) return;
  for (const SyncPointSummary& point : live_->sync().syncPoints()) {
    if (point.folder == path && point.serverMissing != missing) {
      postToMain(held(this, [id = point.id](ServerWindow& window) {
        if (window.live_) window.live_->sync().lookAtPoint(id);
      }));
    }
  }
}

void ServerWindow::showMissingPlace(const Bytes& path) {
  checkSyncPoint(path, true);
  content_->select({}, false);
  missingPlace_ = path;
  updateInspector();
  sidebar_->controller().markPlaceForPath();
  refreshControls();
}

void ServerWindow::selectionChanged() {
  if (rows_->selectionModel()->hasSelection()) missingPlace_.reset();
  refreshPathBar();
  updateFolderStatus();
  inspectSelection();
  sidebar_->controller().markPlaceForPath();
  refreshControls();
  refreshPreview();
}

// The folders still waiting for their parents' listings stay remembered:
// closing the window before they opened keeps them.
void ServerWindow::saveExpandedFolders() {
  if (!live_ || content_->tree().isSearch()) return;
  std::vector<Bytes> open = content_->tree().expandedPaths();
  for (const Bytes& waiting : pendingExpansions_) {
    if (std::find(open.begin(), open.end(), waiting) == open.end()) open.push_back(waiting);
  }
  live_->browser()->setExpandedFolders(open);
  updateFolderStatus();
}

void ServerWindow::updateFolderStatus() {
  ServerWindows::saveRestorationSoon();
  FolderStatusFacts facts;
  const FolderNode* node = content_->tree().insertionNode();
  facts.hasNode = node && live_;
  if (facts.hasNode) {
    facts.rows = node->slotCount();
    facts.hidden = node->listing()->hidden();
    facts.state = node->listing()->state();
    facts.search = content_->tree().isSearch();
    facts.showsHidden = live_->browser()->showHidden();
  }
  // Every row chosen counts, those of folders open in place among them too,
  // whichever folder's items the count gives: read from the selection's
  // ranges, not row by row.
  facts.chosen = rows_->selectedRowCount();
  facts.connecting = isConnecting_;
  const FolderStatus status = app::folderStatus(facts);
  folderStatus.set(status);
  // The count and the spinner stand at the end of the path bar.
  if (ServerPathBar* bar = content_->pathBar()) {
    bar->setCount(status.count);
    if (status.spinning) bar->spinner()->start();
    else bar->spinner()->stop();
  }
}

void ServerWindow::refreshCenter() {
  const std::shared_ptr<FolderNode>& root = content_->tree().root();
  if (!listing_ || !root || !live_) return sessionOverlays_.refreshCenter(std::nullopt);
  CenterFacts facts;
  facts.rows = root->slotCount();
  facts.state = listing_->state();
  facts.hidden = listing_->hidden();
  facts.showHidden = live_->browser()->showHidden();
  const std::optional<Bytes> parent = parent_path(listing_->path());
  facts.parentTitle = parent ? lastPathComponent(display_path(*parent)) : "/";
  searchFacts(facts);
  sessionOverlays_.refreshCenter(facts);
}

void ServerWindow::refreshShownRows() {
  refreshCenter();
  updateFolderStatus();
  inspectSelection();
}

void ServerWindow::refreshPathBar() {
  if (pathBarRefresh) pathBarRefresh();
}

void ServerWindow::refreshControls() {
  transfers_->button()->setEnabled(live_ != nullptr);
  if (toolbar_ && !closed_) toolbar_->validateItems();
  // The news button stands for the application's news command.
  if (newsButton_ && !closed_) {
    std::vector<Responder*> chain{this};
    if (Responder* app = serverToolbarAppResponder()) chain.push_back(app);
    newsButton_->setEnabled(stateIn(chain, Command::showNews).enabled);
  }
  if (controlsRefresh) controlsRefresh();
}

// Once per connection; a window gone before the answer writes nothing.
void ServerWindow::probeTools() {
  if (!live_) return;
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  live_->session()->tools([weak](api::Outcome<ServerTools> probed) {
    std::optional<ServerTools> tools;
    if (probed && *probed) tools = **probed;
    postToMain([weak, tools] {
      const auto self = weak.lock();
      if (!self || self->closed_) return;
      self->tools_ = ServerToolsSummary::fromProbe(tools);
      self->refreshControls();
    });
  });
}

}  // namespace tessaly::app
