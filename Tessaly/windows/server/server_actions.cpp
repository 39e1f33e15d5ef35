// The server window's commands as the menus, the keys, the toolbar and the
// context menus reach them: the facts the one rule reads, the commands the
// window performs (the others show disabled until the window can do them),
// the simple ones among them, and the frame of the long ones: their lines
// in the transfers panel, their stop, their problem alerts and the report
// of the items that failed.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <set>

#include "api/records.h"
#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "models/common/running_task.h"
#include "models/commands/server_menus.h"
#include "models/server/sidebar_rail.h"
#include "windows/common/system_beep.h"
#include "windows/common/alert_dialog.h"
#include "windows/inspector/inspector_view.h"
#include "windows/folders/server_path_bar.h"
#include "windows/server/clipboard_watch.h"
#include "windows/server/server_window.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

using C = Command;

RowFacts factsOf(const RowItem& item) { return RowFacts{item.path, item.row.kind, item.row.display, item.isRoot}; }


// The commands the rule answers for a server window; the others (undo,
// closing, the application's own) are answered elsewhere.
const std::set<Command>& ruledCommands() {
  static const std::set<Command> commands = [] {
    std::set<Command> all = {C::copy, C::cut, C::paste, C::copyNames, C::copyScpAddresses, C::goToPlace, C::openWith, C::sortBy};
    for (const auto& entry : ServerMenus::entries()) {
      if (entry) all.insert(entry->command);
    }
    return all;
  }();
  return commands;
}

}  // namespace

// The commands this window can carry out now. A command the rule would
// enable but that is missing here stays disabled, so that no item does
// nothing; each command joins the set when its work is built.
const std::set<Command>& ServerWindow::performedHere() {
  static const std::set<Command> commands = {
      C::newTab,      C::openItems,   C::getInfo,        C::toggleInspector,   C::toggleSidebar,
      C::renameItem,  C::deleteItems, C::editRights,     C::applyRightsInside, C::restoreWebRights,
      C::refresh,     C::showTransfers, C::goBack,       C::goForward,         C::goToParent,
      C::goHome,      C::goRoot,      C::goToPlace,      C::toggleHiddenFiles, C::toggleFoldersFirst,
      C::collapseAll, C::addBookmark, C::reconnect,      C::editConnection,
      C::uploadItems, C::downloadItems, C::downloadItemsTo, C::duplicateItems,
      C::copy,        C::cut,         C::paste,          C::moveItemsHere,
      C::deleteNow,   C::emptyFolder, C::copyPaths,      C::copyNames,         C::copyScpAddresses,
      C::copyWebAddresses, C::openWebAddress,
      C::revealInFolder, C::quickLook, C::openWith, C::compressItems, C::decompressItem,
      C::goToFolder,  C::computeSize, C::associateDomain, C::checkDomain,   C::dissociateDomain,
      C::sortBy,      C::togglePathBar, C::disconnect,
      C::newFolder,   C::newTextFile,
  };
  return commands;
}

// Made once for a selection, the rows it stands on (which are open among
// them) and the row right-clicked: the facts are asked for by every command
// validated, and a selection or a folder may hold a hundred thousand rows.
const ServerWindow::SelectionFacts& ServerWindow::selectionFacts() const {
  const std::uint64_t serial = rows_->selectionSerial();
  const std::shared_ptr<RowItem> clicked = content_->model().heldItemAt(rows_->clickedRow());
  if (!selectionFacts_ || selectionFacts_->serial != serial || selectionFacts_->clicked != clicked) {
    // Read from the rows where they lie, once for the commands and the
    // inspector: no item is made for them.
    std::vector<RowFacts> selected;
    auto many = std::make_shared<InspectedMany>();
    const std::size_t count = rows_->selectedItemCount();
    selected.reserve(count);
    many->modes.reserve(count);
    rows_->glanceSelectedRows([&](const FolderRowGlance& row, Bytes path, bool isRoot) {
      selected.push_back(RowFacts{std::move(path), row.kind, std::string(row.display), isRoot});
      if (isRoot) return;
      ++many->count;
      if (!isFolderKind(row.kind)) many->size += row.size;
      many->modes.push_back(row.rights);
    });
    SelectionFacts made{serial, clicked, {}, std::move(selected), content_->tree().canCollapseAll(), std::move(many)};
    // A right-click outside the selection acts on that row alone.
    if (content_->clickedOutsideSelection()) {
      made.rows = std::vector<RowFacts>{factsOf(*clicked)};
    } else {
      made.rows = made.selected;
    }
    if (selectionFacts_) {
      // The item stays with the main thread: only plain facts go aside.
      selectionFacts_->clicked.reset();
      letGoAside(std::move(*selectionFacts_), selectionFacts_->selected.size());
    }
    selectionFacts_ = std::move(made);
  }
  return *selectionFacts_;
}

WindowFacts ServerWindow::commandFacts() const {
  WindowFacts facts;
  const std::shared_ptr<Session> session = live_ && !closed_ ? live_->session() : nullptr;
  facts.hasSession = session != nullptr;
  if (session) {
    facts.ready = session->state().is<SessionState::Ready>();
    facts.readOnly = session->read_only();
    facts.home = session->home();
  }
  std::weak_ptr<ServerSession> weak = live_;
  if (facts.hasSession) {
    const auto browser = live_->browser();
    facts.hasBrowser = true;
    facts.canGoBack = browser->canGoBack();
    facts.canGoForward = browser->canGoForward();
    facts.showHidden = browser->showHidden();
    facts.foldersFirst = browser->order().folders_first;
    if (const std::optional<TrashSummary> trash = live_->operations()->trashSummary()) {
      facts.trashBatches = trash->lots.size();
    }
    facts.hasWebAddress = [weak](const Bytes& path) {
      auto live = weak.lock();
      return live && live->browser()->webAddress(path).has_value();
    };
    facts.domainFolderOf = [weak](const Bytes& path) -> std::optional<Bytes> {
      auto live = weak.lock();
      if (!live) return std::nullopt;
      const std::optional<DomainSummary> domain = live->browser()->domainOf(path);
      if (!domain) return std::nullopt;
      return domain->folder;
    };
    facts.visitorsReach = [weak](const Bytes& path) {
      auto live = weak.lock();
      if (!live) return false;
      const std::vector<bool> reached = live->session()->visitors_reach({path});
      return !reached.empty() && reached.front();
    };
    facts.emptyRefused = [weak](const Bytes& path) {
      auto live = weak.lock();
      return !live || live->operations()->emptyRefused(path);
    };
  }
  facts.hasContent = content_ != nullptr;
  facts.rootPath = folder_;
  facts.searchShown = searchListing_ != nullptr;
  facts.pathBarShown = content_ && !pathBar()->isHidden();
  facts.inspectorShown = inspectorView_ && !inspectorView_->isHidden();
  if (content_) {
    // Nothing is made in, nor revealed from, a search's rows but there.
    facts.searchShown = content_->tree().isSearch();
    const SelectionFacts& chosen = selectionFacts();
    facts.rows = chosen.rows;
    facts.selected = chosen.selected;
    facts.canCollapseAll = chosen.canCollapseAll;
  }
  facts.trashShown = trashShown();
  facts.trashSelection = !trashModel_->selection.get().empty();
  facts.tools = {tools_.commands, tools_.zip, tools_.unzip, tools_.tar};
  facts.connectionId = id_;
  facts.editConnectionHook = static_cast<bool>(ServerWindows::showConnectionEditor);
  // As read when it last changed: asking the clipboard now may wait on the
  // application that holds it.
  const ClipboardContent& clipboard = ClipboardWatch::instance().content();
  // What the paste would upload: the files of this computer among them.
  facts.clipboardFiles = !clipboard.localFiles.isEmpty();
  if (clipboard.server) facts.clipboardServerItems = clipboard.server->connection;
  facts.connectionReady = [](const std::string& connection) {
    for (const auto& window : ServerWindows::serverWindowsForConnection(connection)) {
      const auto live = window->liveSession();
      if (live && live->session()->state().is<SessionState::Ready>()) return true;
    }
    return false;
  };
  return facts;
}

std::optional<CommandState> ServerWindow::validateServerCommand(Command command) {
  if (!ruledCommands().contains(command)) return std::nullopt;
  const WindowFacts facts = commandFacts();
  CommandState state;
  state.enabled = performedHere().contains(command) && validateAction(facts, command);
  if (performedHere().contains(command)) state.checked = checkState(facts, command);
  if (command == C::deleteItems) {
    if (facts.trashShown) state.title = texts::menu::trashRestore();
    else state.title = ServerWindows::serverTrashEnabled() ? texts::menu::serverMenuTrash() : texts::menu::serverMenuDelete();
  }
  if (command == C::toggleSidebar) state.title = toggleSidebarTitle(sidebarIsNarrow());
  return state;
}

std::optional<CommandState> ServerWindow::validateInTrash(Command command) {
  if (!trashShown_ || !ruledCommands().contains(command)) return std::nullopt;
  const WindowFacts facts = commandFacts();
  if (!trashViewRule(facts, command)) return std::nullopt;
  CommandState state;
  state.enabled = performedHere().contains(command) && validateAction(facts, command);
  // Delete puts the chosen trash items back.
  if (command == C::deleteItems) state.title = texts::menu::trashRestore();
  return state;
}

// The bodies of the simple commands; the others are the window's perform.
bool ServerWindow::performServerCommand(Command command) {
  switch (command) {
    case C::showTransfers: transfers_->toggle(); return true;
    case C::toggleHiddenFiles: viewState_->actions.showHidden(); return true;
    case C::collapseAll: collapseAll(); return true;
    case C::addBookmark: {
      if (!live_) return true;
      const WindowFacts facts = commandFacts();
      std::optional<Bytes> folder;
      if (facts.rows.size() == 1 && isFolderKind(facts.rows.front().kind)) folder = facts.rows.front().path;
      else if (facts.rows.empty()) folder = tessaly::app::folderForRows(facts, facts.selected);
      if (folder) live_->addBookmark(*folder, std::nullopt);
      reloadSidebar();
      return true;
    }
    case C::reconnect:
      if (live_) live_->session()->retry();
      else connect(false);
      return true;
    case C::editConnection: viewState_->actions.editConnection(); return true;
    default: return false;
  }
}

// The items take their keys first; a key comes here when its item was
// disabled, or when no item holds it.
void ServerWindow::keyPressEvent(QKeyEvent* event) {
  const std::optional<Command> command = ServerMenus::matchKey(event->key(), event->modifiers());
  if (!command) return QWidget::keyPressEvent(event);
  event->accept();
  if (!refusedKey(*command)) perform(*command);
}

void ServerWindow::goToPlace(const Bytes& path) {
  const std::optional<CommandState> state = validate(C::goToPlace);
  if (!state || !state->enabled) return systemBeep();
  navigate(path, true, true);
}

bool ServerWindow::inspectorAllows(InspectorCommand command) const {
  const WindowFacts facts = commandFacts();
  switch (command) {
    case InspectorCommand::editRights: return validateAction(facts, C::editRights);
    // The size line offers its button whenever the session can answer.
    case InspectorCommand::computeSize: return facts.ready;
    case InspectorCommand::checkDomain: return validateAction(facts, C::checkDomain);
    case InspectorCommand::associate: return validateAction(facts, C::associateDomain);
    case InspectorCommand::dissociate: return validateAction(facts, C::dissociateDomain);
    // The synchronisation views answer for their points; here only what a
    // read-only connection refuses.
    case InspectorCommand::synchronize:
      return !(facts.readOnly && readOnlyCommands().contains(C::synchronizeFolder));
    case InspectorCommand::fetchSync: return true;
  }
  return false;
}

void ServerWindow::buildCommands() {
  OperationFrame::Hooks hooks;
  QPointer<ServerWindow> self(this);
  hooks.alive = [self] { return self && !self->closed_; };
  hooks.beginActivity = [self](std::string title, std::function<void()> stop) -> std::function<void()> {
    if (!self) return [] {};
    return self->beginActivity(std::move(title), std::move(stop));
  };
  hooks.flushPendingViews = [self] {
    if (!self) return;
    self->flushPendingViews();
    self->updateInspector(true);
  };
  hooks.reportFailures = [self](const OperationOutcome& outcome, const std::string& title) {
    if (self) self->reportFailures(outcome, title);
  };
  hooks.showProblem = [self](const std::string& title, const ServerProblem& problem,
                              const std::optional<std::string>& text) {
    if (self) self->showProblem(title, problem, text, {});
  };
  hooks.context = [self] { return self && self->live_ ? self->live_->context() : ProblemContext{}; };
  operationFrame_ = std::make_unique<OperationFrame>(*transfersModel_, operationTasks, std::move(hooks));
}

std::shared_ptr<ServerOperating> ServerWindow::operations() { return openOperations(); }

std::function<void()> ServerWindow::beginActivity(std::string title, std::function<void()> stop) {
  auto task = std::make_shared<RunningTask>(std::move(stop));
  viewState_->beginActivity(std::move(title), task);
  return [task] { task->finish(); };
}

void ServerWindow::runOperation(WindowOperation operation) { operationFrame_->run(std::move(operation)); }

void ServerWindow::showProblem(std::string title, ServerProblem problem, std::string text) {
  showProblem(title, problem, std::optional<std::string>(std::move(text)), {});
}

void ServerWindow::showProblem(const std::string& title, const ServerProblem& problem,
                               const std::optional<std::string>& text, std::function<void()> then) {
  if (!frame_ || closed_) return;
  // Every server window empties its server trash (its trash family).
  const RoledAlert alert = problemAlert(title, problem, text, true);
  QPointer<ServerWindow> self(this);
  AlertDialog::runAsSheet(alert.spec, frame_, [self, alert, problem, then = std::move(then)](int index) {
    const std::optional<AlertRole> role = alert.roleOf(FIRST_BUTTON + index);
    const bool alive = self && !self->closed_;
    if (alive && role == AlertRole::copyDetails && problem.details) {
      // The details whole, however much the alert showed of them.
      QGuiApplication::clipboard()->setText(QString::fromStdString(*problem.details));
      self->viewState_->showToast(texts::commonDetailsCopied());
    }
    // A full server trash caused it: emptying it is asked first.
    if (alive && role == AlertRole::emptyTrash) self->trash().confirmEmpty();
    if (then) then();
    // A missing item: its folder is listed again, so that it goes.
    if (alive && problem.code == "problem.missing" && self->live_) {
      const WindowFacts facts = self->commandFacts();
      if (const std::optional<Bytes> folder = tessaly::app::folderForRows(facts, facts.selected)) {
        self->live_->browser()->refresh(*folder);
      }
    }
  });
}

void ServerWindow::reportFailures(const OperationOutcome& outcome, const std::string& title) {
  if (outcome.failed.empty() || !frame_ || closed_) return;
  // Deleting for good what could not go to the trash is offered once the
  // window can do it.
  if (!outcome.notTrashed.empty() && performedHere().contains(C::deleteNow)) {
    const RoledAlert alert = failureReportAlert(title, outcome);
    QPointer<ServerWindow> self(this);
    AlertDialog::runAsSheet(alert.spec, frame_, [self, alert, paths = outcome.notTrashed](int index) {
      if (self && alert.roleOf(FIRST_BUTTON + index) == AlertRole::deleteNow) self->deleting().deleteNotTrashed(paths);
    });
    return;
  }
  showProblem(title, outcome.failed.front().problem, failureReportText(outcome), {});
}

}  // namespace tessaly::app
