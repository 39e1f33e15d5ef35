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

// The outline's chosen rows read where they lie, in the listings of the
// folders shown, by the runs of the selection: the rule's questions cost
// those runs, or the kinds the listings keep of their rows, and no item is
// made for a row. Good while that selection stands.
class OutlineChosen : public ChosenRows::Source {
 public:
  OutlineChosen(FolderOutlineView& view, bool search)
      : view_(&view), serial_(view.selectionSerial()), search_(search) {
    const FolderOutlineModel* model = view.outlineModel();
    for (const FolderOutlineView::ChosenRun& run : view.chosenRuns()) {
      if (!run.node) {
        if (model && model->topItem()) runs_.push_back({nullptr, model->topItem(), 0, 0});
        continue;
      }
      runs_.push_back({run.node->shared_from_this(), nullptr, run.first, run.last});
      count_ += run.last - run.first + 1;
    }
    count_ += std::size_t(std::count_if(runs_.begin(), runs_.end(), [](const Run& run) { return run.top != nullptr; }));
  }

  std::size_t size() const override { return standing() ? count_ : 0; }
  RowFacts first() const override {
    std::optional<RowFacts> first;
    each([&](const RowFacts& row) {
      first = row;
      return false;
    });
    return first.value_or(RowFacts{});
  }
  bool anyRoot() const override {
    return std::any_of(runs_.begin(), runs_.end(), [](const Run& run) { return run.top != nullptr; });
  }
  bool anyOfKinds(std::uint32_t kinds) const override {
    if (!standing()) return false;
    for (const Run& run : runs_) {
      if (run.top) {
        if (kindBit(run.top->row.kind) & kinds) return true;
        continue;
      }
      for (std::uint32_t at = run.first; at <= run.last && at < run.node->slotCount(); ++at) {
        if (kindBit(run.node->kind(at)) & kinds) return true;
      }
    }
    return false;
  }
  // A row of a folder's listing holds the home only when the folder does:
  // then only the row named as the home's next step can, found by its name.
  // A search's rows stand in folders of their own, each read.
  bool anyHolds(const Bytes& home) const override {
    if (!standing()) return false;
    for (const Run& run : runs_) {
      if (run.top) {
        if (holds_home(run.top->path, home)) return true;
        continue;
      }
      if (search_) {
        bool holds = false;
        eachOf(run, [&](const RowFacts& row) { return !(holds = holds_home(row.path, home)); });
        if (holds) return true;
        continue;
      }
      const Bytes folder = run.node->listing()->path();
      if (!holds_home(folder, home) || holds_home(home, folder)) continue;
      const std::optional<Bytes> step = nextStep(folder, home);
      if (!step) return true;  // an odd spelling of the home: none is acted on
      const std::optional<std::uint32_t> at = run.node->listing()->indexOf(*step);
      if (at && *at >= run.first && *at <= run.last) return true;
    }
    return false;
  }
  bool each(const std::function<bool(const RowFacts&)>& visit) const override {
    if (!standing()) return true;
    for (const Run& run : runs_) {
      if (!eachOf(run, visit)) return false;
    }
    return true;
  }

 private:
  struct Run {
    std::shared_ptr<FolderNode> node;  // none for the top row
    std::shared_ptr<RowItem> top;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
  };

  bool standing() const { return view_ && view_->selectionSerial() == serial_; }
  // A stretch of rows at a time, so that a visit that stops early reads
  // no more than that.
  static bool eachOf(const Run& run, const std::function<bool(const RowFacts&)>& visit) {
    if (run.top) return visit(factsOf(*run.top));
    constexpr std::uint32_t STRETCH = 1024;
    for (std::uint32_t from = run.first; from <= run.last;) {
      const std::uint32_t to = std::min(run.last, from + (STRETCH - 1));
      bool going = true;
      run.node->glanceRows(from, to, [&](const FolderRowGlance& row, Bytes path) {
        if (going) going = visit(RowFacts{std::move(path), row.kind, std::string(row.display), false});
      });
      if (!going) return false;
      if (to == run.last) break;
      from = to + 1;
    }
    return true;
  }
  // The name of the step below `folder` on the way to `home`, which lies
  // under it.
  static std::optional<Bytes> nextStep(const Bytes& folder, const Bytes& home) {
    const std::size_t skip = folder == "/" ? 1 : folder.size() + 1;
    if (home.size() <= skip || home.compare(0, folder.size(), folder) != 0) return std::nullopt;
    const std::size_t end = home.find('/', skip);
    Bytes step = home.substr(skip, end == Bytes::npos ? Bytes::npos : end - skip);
    if (step.empty() || !holds_home(join_path(folder, step), home)) return std::nullopt;
    return step;
  }

  QPointer<FolderOutlineView> view_;
  const std::uint64_t serial_;
  const bool search_;
  std::vector<Run> runs_;
  std::size_t count_ = 0;
};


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
// validated, and a selection or a folder may hold a hundred thousand rows,
// which are read where they lie.
const ServerWindow::SelectionFacts& ServerWindow::selectionFacts() const {
  const std::uint64_t serial = rows_->selectionSerial();
  const std::shared_ptr<RowItem> clicked = content_->model().heldItemAt(rows_->clickedRow());
  if (!selectionFacts_ || selectionFacts_->serial != serial || selectionFacts_->clicked != clicked) {
    const ChosenRows selected(std::make_shared<const OutlineChosen>(*rows_, content_->tree().isSearch()));
    SelectionFacts made{serial, clicked, selected, selected, content_->tree().canCollapseAll()};
    // A right-click outside the selection acts on that row alone.
    if (content_->clickedOutsideSelection()) made.rows = ChosenRows({factsOf(*clicked)});
    if (selectionFacts_) {
      // The rows a command read whole go aside; the items and nodes stay
      // with the main thread.
      for (const ChosenRows* list : {&selectionFacts_->rows, &selectionFacts_->selected}) {
        if (std::shared_ptr<const std::vector<RowFacts>> read = list->takeRead()) {
          const std::size_t count = read->size();
          letGoAside(std::move(read), count);
        }
      }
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
