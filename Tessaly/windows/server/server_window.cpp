#include "windows/server/server_window.h"

#include <map>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QListWidget>
#include <QHeaderView>
#include <algorithm>
#include <array>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include "models/common/launch.h"
#include "api/browse.h"
#include "models/bridge/live_core.h"
#include "models/bridge/live_sync.h"
#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "models/common/text_util.h"
#include "models/common/user_defaults.h"
#include "models/folders/folder_picker.h"
#include "models/desktop/app_events.h"
#include "models/bridge/questions.h"
#include "models/server/path_copies.h"
#include "models/server/sidebar_rail.h"
#include "windows/common/item_icons.h"
#include "windows/common/plain_text.h"
#include "windows/common/system_beep.h"
#include "windows/common/public_address_link.h"
#include "windows/common/question_sheets.h"
#include "windows/inspector/inspector_binding.h"
#include "windows/inspector/inspector_view.h"
#include "windows/server/clipboard_watch.h"
#include "windows/server/server_frame.h"
#include "windows/folders/server_overlays.h"
#include "windows/folders/server_path_bar.h"
#include "windows/server/server_sidebar.h"
#include "windows/server/server_toolbar.h"
#include "windows/transfers/transfers_button.h"
#include "windows/trash_sync/server_trash_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

bool isFolder(FolderRowKind kind) { return kind == FolderRowKind::folder || kind == FolderRowKind::linkToFolder; }

}  // namespace

template <class F>
auto ServerWindow::weakly(F body) {
  return [window = QPointer<ServerWindow>(this), body = std::move(body)](auto&&... arguments) {
    if (window && !window->closed_) body(*window, std::forward<decltype(arguments)>(arguments)...);
  };
}

ServerWindow::ServerWindow(std::string id, std::string name, std::optional<Bytes> startFolder,
                           std::function<void(ServerFrame*)> dressFrame)
    : id_(std::move(id)),
      name_(std::move(name)),
      startFolder_(std::move(startFolder)),
      dressFrame_(std::move(dressFrame)),
      viewState_(std::make_shared<ServerViewState>()),
      sessionOverlays_(*viewState_, MainClock::standard(), overlayHooks()),
      siteBanners_(*viewState_),
      questions_(questionHooks()),
      inspectorModel_(std::make_unique<InspectorModel>()),
      inspectorFeed_(std::make_unique<InspectorFeed>(*inspectorModel_)),
      transfersModel_(std::make_unique<TransfersPanelModel>()),
      trashModel_(std::make_unique<TrashViewModel>()),
      deleting_(std::make_unique<DeletingFamily>(*this)),
      rights_(std::make_shared<RightsFamily>(*this, RightsFamily::Window{
          [this](std::string title, std::function<void()> stop) {
            return beginActivity(std::move(title), std::move(stop));
          },
          [this](bool reread) { updateInspector(reread); }})),
      copyTexts_(std::make_unique<CopyTextsFamily>(*this)),
      sync_(std::make_shared<SyncFamily>(*this)),
      trash_(std::make_unique<TrashFamily>(*this, *trashModel_, TrashFamily::Window{
          [this] { return trashShown_; },
          [this] { return sidebar_->controller().allPlaces(sidebar_->rowHeight()); },
          [this](const std::shared_ptr<FolderPickerController>& picker) { folderPicker_ = picker; }})),
      domains_(std::make_unique<DomainsFamily>(*this, DomainsFamily::Window{
          [this](const Bytes& folder) { return titleForPath(folder); },
          [this](bool running) {
            inspectorModel_->domainChecking.set(running);
            if (!running) updateInspector(true);
          },
          [this](const std::string& title, const ServerProblem& problem) {
            showProblem(title, problem, std::nullopt, {});
          }})),
      transfersFamily_(std::make_shared<TransfersFamily>(*this, TransfersFamily::Window{
          [this] { return folderForRows(rows_->firstSelectedItems(2)); },
          [this](const Bytes& folder) { return titleForPath(folder); },
          [this] { showTransfersPanel(); },
          [this](std::vector<Bytes> paths, std::shared_ptr<ServerWindowController> source, Bytes folder) {
            crossCopy_->copyFromOtherServer(std::move(paths), std::move(source), std::move(folder));
          },
          [this](std::vector<Bytes> paths) { selectWhenListed(std::move(paths)); }})),
      crossCopy_(std::make_unique<CrossCopyFamily>(*this, [this] { showTransfersPanel(); })),
      view_(std::make_unique<ViewFamily>(*this, ViewFamily::Window{
          [this] { return content_; },
          [this] { return trashShown_; },
          [this] { showTrash(); },
          [this] { return folderForRows(rows_->firstSelectedItems(2)); },
          [this] { refreshControls(); }})),
      naming_(std::make_shared<NamingFamily>(*this, NamingFamily::Window{
          [this] { return content_; },
          [this] { return folderForRows(actionItems()); },
          [this](PendingReveal reveal) { setPendingReveal(std::move(reveal)); },
          [this](std::string title, ServerProblem problem, std::function<void()> then) {
            const std::string text = problem.text();
            showProblem(title, problem, text, std::move(then));
          },
          [this](const Bytes& path) { opening_->openFileAt(path); }})),
      opening_(std::make_shared<OpeningFamily>(*this, OpeningFamily::Window{
          *this,
          [this] { return content_; },
          [this] { return actionItems(); },
          [this](PendingReveal reveal) { setPendingReveal(std::move(reveal)); },
          [this] { return searchListing_ != nullptr; },
          [this] { return tools_.zip; },
          [this] { togglePreview(); },
          [this](const Bytes& path) { navigate(path, true, false); }})) {
  // What the clipboard holds is read as it changes from now on, never as
  // the commands' states are asked.
  ClipboardWatch::instance();
  setObjectName("serverWindow");
  setWindowTitle(plainWindowTitle(name_));
  bannerHearing_ = viewState_->banner.observers().observe([this] { bannerChanged(); });
  transfersModel_->connectionName.set(name_);
  buildSplit();
  wireModels();
  buildTransfers();
  buildTrash();
  buildToolbar();
  buildCommands();
  buildContextMenus();
  frame_ = new ServerFrame;
  if (dressFrame_) dressFrame_(frame_);
  frame_->addTab(this);
}

ServerWindow::~ServerWindow() {
  viewState_->banner.observers().forget(bannerHearing_);
  if (frame_) frame_->removeTab(this);
  // The panes go before the models they show; the toolbar with the
  // window's own buttons.
  delete toolbar_;
  delete split_;
}

FolderContent::Hooks ServerWindow::contentHooks() {
  FolderContent::Hooks hooks;
  QPointer<ServerWindow> self(this);
  hooks.rows.webAddress = [self](const RowItem& item) -> std::optional<std::string> {
    if (!self || !self->live_) return std::nullopt;
    std::optional<WebAddress> address = self->live_->browser()->webAddress(item.path);
    if (!address) return std::nullopt;
    return address->display;
  };
  hooks.rows.rename = [self](const RowItem& item, std::string name) {
    if (!self || self->refusedKey(Command::renameItem)) return;
    self->naming_->commitRename(item, std::move(name));
  };
  hooks.rows.session = [self]() -> std::optional<CellSession> {
    if (!self || !self->live_) return std::nullopt;
    return CellSession{self->live_->session()->home(), self->live_->connection().user};
  };
  hooks.rows.syncPoint = [self](const Bytes& folder) {
    return self && self->live_ && syncPointForFolder(self->live_->sync(), folder).has_value();
  };
  hooks.expansionChanged = [self] {
    if (self) self->saveExpandedFolders();
  };
  hooks.tree.listFolder = [self](const Bytes& folder) -> std::shared_ptr<FolderListing> {
    if (!self || !self->live_) return nullptr;
    return self->live_->browser()->folder(folder);
  };
  hooks.tree.rootRow = [self](const Bytes& folder) { return self ? self->rootRow(folder) : FolderRow{}; };
  hooks.order = [self]() -> std::optional<browse::Order> {
    if (!self || !self->live_) return std::nullopt;
    return self->live_->browser()->order();
  };
  hooks.setOrder = [self](const browse::Order& order) {
    if (self && self->live_) self->live_->browser()->setOrder(order);
  };
  hooks.folderIcon = [self](const Bytes& folder) {
    FolderRow row;
    row.kind = FolderRowKind::folder;
    const QIcon plain = itemIconImage(row, false);
    if (!self || !self->live_) return plain;
    if (folder == self->live_->browser()->home()) return QIcon::fromTheme("user-home", plain);
    if (!parent_path(folder)) return QIcon::fromTheme("drive-harddisk", plain);
    return plain;
  };
  return hooks;
}

// The top row of the folder shown: the folder itself.
FolderRow ServerWindow::rootRow(const Bytes& folder) const {
  FolderRow row;
  row.id = ~std::uint64_t(0);
  row.kind = FolderRowKind::folder;
  const bool top = !parent_path(folder) || !live_;
  row.name = top ? folder : name_of(folder);
  row.display = top ? display_path(folder) : lastPathComponent(display_path(folder));
  if (live_) {
    const std::optional<DomainSummary> domain = live_->browser()->domainOf(folder);
    row.domain = domain && domain->folder == folder;
  }
  return row;
}

SessionOverlays::Hooks ServerWindow::overlayHooks() {
  SessionOverlays::Hooks hooks;
  // The closures hold the window by a QPointer: the flow is the window's and
  // goes with it.
  QPointer<ServerWindow> self(this);
  hooks.presentState = [self]() -> std::optional<ServerSessionState> {
    if (!self || !self->live_) return std::nullopt;
    return ServerSessionState::fromCore(self->live_->session()->state(), self->live_->context());
  };
  hooks.centerDue = [self] {
    if (self) self->refreshCenter();
  };
  hooks.lossBegan = [self] {
    if (self && self->live_) desktopNotices().lossBegan(*self, self->live_->transfers()->snapshot());
  };
  // An edit's banner held back by the connection's may show now.
  hooks.restoredEnded = [self] {
    if (self && !self->closed_) self->editFailed();
  };
  return hooks;
}

void ServerWindow::buildSplit() {
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setObjectName("serverSplit");
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(1);
  sidebar_ = new ServerSidebarView(split_);
  content_ = new FolderContent(viewState_, contentHooks(), split_);
  rows_ = content_->outline();
  rows_->setActions(this);
  rows_->setFocusMover([this](bool next) { return moveFocus(next); });
  rows_->viewport()->installEventFilter(this);
  setUpDrops();
  overlayFrame_ = content_->overlays();
  inspectorView_ = new InspectorView(*inspectorModel_, split_);
  // A language whose names of the rights are long widens the pane.
  inspectorView_->setMinimumWidth(std::max(INSPECTOR_MIN_WIDTH, InspectorView::leastWidth()));
  inspectorView_->setMaximumWidth(INSPECTOR_MAX_WIDTH);
  split_->addWidget(sidebar_);
  split_->addWidget(content_);
  split_->addWidget(inspectorView_);
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  split_->setStretchFactor(2, 0);
  const QByteArray kept = userDefaults()->value(SPLIT_KEY).toByteArray();
  if (kept.isEmpty() || !split_->restoreState(kept)) {
    split_->setSizes({SIDEBAR_DEFAULT_WIDTH, CONTENT_DEFAULT_WIDTH, inspectorFirstWidth()});
  }
  QObject::connect(split_, &QSplitter::splitterMoved, this, [this] { keepSplit(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(split_, 1);

  QObject::connect(rows_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& row) { opening_->doubleClicked(row); });
  // Where it would open again follows the selection.
  sidebar_->controller().server = this;
  bindPlaceGestures();
  QObject::connect(rows_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { selectionChanged(); });
  // The keys never stay on what takes none of them: a page a stack hid, a
  // frame around controls. Looked at once the change that put them there
  // is over.
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!now || now->window() != frame_ || !isVisible()) return;
    QTimer::singleShot(0, this, [self = QPointer<ServerWindow>(this)] {
      if (self) self->keepFocusOnAStop();
    });
  });
}

int ServerWindow::inspectorFirstWidth() {
  return std::max({INSPECTOR_DEFAULT_WIDTH, INSPECTOR_MIN_WIDTH, InspectorView::leastWidth()});
}

void ServerWindow::keepFocusOnAStop() {
  QWidget* focused = QApplication::focusWidget();
  if (closed_ || !frame_ || !focused || focused->window() != frame_ || !frame_->isActiveWindow()) return;
  if (focused->isVisible() && focused->focusPolicy() != Qt::NoFocus) return;
  // Alt or F10 put the keys on the menu bar, which takes no Tab: it gives
  // them back itself when its menus close.
  if (qobject_cast<QMenuBar*>(focused)) return;
  if (rows_->isVisible()) rows_->setFocus(Qt::OtherFocusReason);
  else moveFocus(true);
}

void ServerWindow::bindInspectorModel() {
  InspectorWindow hooks;
  QPointer<ServerWindow> self(this);
  hooks.alive = [self] { return self && !self->closed_; };
  hooks.live = [self] { return self->live_; };
  hooks.allows = [self](InspectorCommand command) { return self->live_ && self->inspectorAllows(command); };
  hooks.selectedPaths = [self] {
    std::vector<Bytes> paths;
    if (self->inspectedMany_) {
      for (const InspectedRow& row : self->selectedRows()) paths.push_back(row.path);
    } else if (self->inspectedRows_) {
      for (const InspectedRow& row : *self->inspectedRows_) paths.push_back(row.path);
    }
    return pathLinesToCopy(self->live_ != nullptr, paths, self->folder_);
  };
  hooks.toast = [self](const std::string& text) { self->viewState_->showToast(text); };
  hooks.placesChanged = [self] {
    self->reloadSidebar();
    self->updateInspector();
  };
  bindInspector(*inspectorModel_, *inspectorFeed_, std::move(hooks));
  bindSyncActions();
  bindDomainActions();
  // Its rights button is the window's Edit Rights.
  inspectorModel_->actions.editRights = weakly([](ServerWindow& window) { performIn({&window}, Command::editRights); });
  // Its copy of the web address is the window's, with the window's word.
  inspectorModel_->actions.copyAddress =
      weakly([](ServerWindow& window) { performIn({&window}, Command::copyWebAddresses); });
}

void ServerWindow::keepSplit() { userDefaults()->setValue(SPLIT_KEY, split_->saveState()); }

void ServerWindow::wireModels() {
  bindInspectorModel();
  auto& actions = viewState_->actions;
  actions.retryConnection = weakly([](ServerWindow& window) { window.connect(false); });
  actions.askPublicAddress = weakly([](ServerWindow& window) {
    if (!std::holds_alternative<PublicAddressState::Asking>(window.viewState_->publicAddress.get().value)) {
      window.viewState_->publicAddress.set({PublicAddressState::Asking{}});
    }
    ServerWindows::lookUpPublicAddress(window.weakly([](ServerWindow& window, std::optional<std::string> address) {
      if (address) window.viewState_->publicAddress.set({PublicAddressState::Shown{*address}});
      else window.viewState_->publicAddress.set({PublicAddressState::Unknown{}});
    }));
  });
  actions.editConnection = weakly([](ServerWindow& window) {
    if (window.frame_ && ServerWindows::showConnectionEditor) {
      ServerWindows::showConnectionEditor(window.id_, window.frame_);
    }
  });
  actions.reconnectNow = weakly([](ServerWindow& window) {
    if (window.live_) window.live_->session()->retry();
  });
  actions.showHidden = weakly([](ServerWindow& window) {
    if (!window.live_) return;
    auto browser = window.live_->browser();
    browser->setShowHidden(!browser->showHidden());
  });
  actions.goToParent = weakly([](ServerWindow& window) {
    if (!window.folder_) return;
    if (auto parent = parent_path(*window.folder_)) window.showFolder(*parent, name_of(*window.folder_));
  });
  actions.stopConnecting = weakly([](ServerWindow& window) { window.closeWindow(); });
  actions.setSearchInHome = weakly([](ServerWindow& window, bool inHome) { window.viewState_->searchInHome.set(inHome); });
  actions.resendEdit = weakly([](ServerWindow& window, std::uint64_t number) {
    if (!window.live_) return;
    if (auto edit = editSessionForNumber(number)) edit->send_now();
  });
  // The address comes from a site's marker on the server: only a web page
  // is opened, never another kind of address.
  actions.openSite = [](const std::string& url) {
    if (isWebAddress(url)) openOnDesktop(QUrl(qs(url)));
  };
  actions.dismissBanner = weakly([](ServerWindow& window) { window.viewState_->banner.set(std::nullopt); });
}

// The transfers' button stands in the toolbar.
void ServerWindow::buildTransfers() {
  WindowTransfers::Hooks hooks;
  QPointer<ServerWindow> self(this);
  hooks.queue = [self]() -> TransfersQueueing* {
    return self && !self->closed_ && self->live_ ? self->live_->transfers().get() : nullptr;
  };
  hooks.showOnServer = weakly([](ServerWindow& window, const Bytes& path) {
    if (auto parent = parent_path(path)) window.showFolder(*parent, name_of(path));
    else window.showFolder(path);
  });
  transfers_ = std::make_unique<WindowTransfers>(*transfersModel_, this, std::move(hooks));
  transfers_->button()->setEnabled(false);
}

const QObject* ServerWindow::windowObject() const { return closed_ ? nullptr : frame_.data(); }

std::shared_ptr<Session> ServerWindow::session() const { return live_ ? live_->session() : nullptr; }

void ServerWindow::showWindow(ServerWindowController* cascadeFrom) {
  if (!frame_) return;
  auto* from = dynamic_cast<ServerWindow*>(cascadeFrom);
  frame_->place(from ? from->frame_.data() : nullptr);
  bringToFront();
}

void ServerWindow::bringToFront() {
  if (!frame_) return;
  frame_->select(this);
  // A minimised one comes back as it was.
  if (frame_->isMinimized()) frame_->showNormal();
  frame_->show();
  frame_->raise();
  frame_->activateWindow();
  // The front one at once, whenever the desktop activates it.
  ServerWindows::serverWindowActivated(this);
}

bool ServerWindow::isFront() const { return frame_ && frame_->isActiveWindow() && frame_->current() == this; }

void ServerWindow::addTab(ServerWindowController& other) {
  auto* tab = dynamic_cast<ServerWindow*>(&other);
  if (!tab || !frame_ || tab->frame_ == frame_) return;
  // Its own frame, never shown, goes once empty.
  if (tab->frame_) tab->frame_->removeTab(tab);
  tab->frame_ = frame_;
  frame_->addTab(tab, this);
}

void ServerWindow::becameKey() {
  ServerWindows::serverWindowActivated(this);
  catchUp();
}

std::optional<CommandState> ServerWindow::validate(Command command) {
  if (auto trash = validateInTrash(command)) return trash;
  if (auto sync = sync_->validate(command)) return sync;
  if (auto trash = trash_->validate(command)) return trash;
  if (auto state = validateToolbar(command)) return state;
  if (auto state = validateServerCommand(command)) return state;
  switch (command) {
    case Command::closeWindow: return CommandState{true};
    case Command::toggleToolbar:
    case Command::customizeToolbar: return CommandState{false};
    case Command::selectAll: return CommandState{hasRowsToSelect()};
    default: return validateEditing(command);
  }
}

void ServerWindow::perform(Command command) {
  if (view_->perform(command)) return;
  if (sync_->perform(command)) return;
  if (opening_->perform(command)) return;
  if (trash_->perform(command)) return;
  if (performToolbar(command)) return;
  if (transfersFamily_->perform(command)) return;
  if (deleting_->perform(command) || copyTexts_->perform(command)) return;
  if (performServerCommand(command)) return;
  if (performDomainCommand(command)) return;
  if (naming_->perform(command)) return;
  switch (command) {
    case Command::newTab: ServerWindows::showConnectionsForNewTab(); break;
    case Command::disconnect: disconnectConnection(); break;
    case Command::selectAll: selectAllRows(); break;
    case Command::closeWindow: requestClose(); break;
    case Command::toggleSidebar: toggleSidebarKeepingWidth(); break;
    case Command::renameItem:
      if (const HeldItems items = actionItems(); items.size() == 1) {
        content_->beginRename(*items[0]);
      }
      break;
    case Command::getInfo: inspectorView_->takeFocus(); break;
    case Command::toggleInspector: inspectorView_->setVisible(!inspectorView_->isVisible()); break;
    default: performEditing(command); break;
  }
}

// The rows a Select All takes: those of the trash view while it shows,
// else those under the folder's own row (or a search's rows). The folder's
// row stands for the folder shown: taking it too would make every command
// act on the folder itself beside what it holds.
bool ServerWindow::hasRowsToSelect() const {
  if (trashShown_) return trashView_->outline()->model()->rowCount() > 0;
  const QAbstractItemModel* model = rows_->model();
  if (searchListing_) return model->rowCount() > 0;
  return model->rowCount() > 0 && model->rowCount(model->index(0, 0)) > 0;
}

// One range a listed folder, in one change of the selection: a folder of
// any size is chosen in a moment, and the window hears of it once.
void ServerWindow::selectAllRows() {
  if (trashShown_) return trashView_->outline()->selectAll();
  rows_->selectRowsUnder(searchListing_ ? QModelIndex() : rows_->model()->index(0, 0));
}

bool ServerWindow::sidebarIsNarrow() const {
  const QList<int> sizes = split_->sizes();
  const int width = sizes.isEmpty() ? sidebar_->width() : sizes[0];
  return app::sidebarIsNarrow(width, sizes.isEmpty() || sizes[0] == 0);
}

void ServerWindow::toggleSidebarKeepingWidth() {
  const QList<int> sizes = split_->sizes();
  if (sizes.size() < 3) return;
  const QVariant kept = userDefaults()->value(SIDEBAR_WIDTH_KEY);
  std::optional<double> width;
  bool read = false;
  if (const double value = kept.toDouble(&read); kept.isValid() && read) width = value;
  const SidebarToggle toggle = toggleSidebar(sizes[0], sizes[0] == 0, width);
  if (toggle.keep) userDefaults()->setValue(SIDEBAR_WIDTH_KEY, *toggle.keep);
  moveSidebarDivider(toggle.width);
}

// What the sidebar gains or gives up, the folder pane gives up or gains.
void ServerWindow::moveSidebarDivider(int width) {
  QList<int> sizes = split_->sizes();
  sizes[1] = std::max(0, sizes[1] + sizes[0] - width);
  sizes[0] = width;
  split_->setSizes(sizes);
  keepSplit();
}

void ServerWindow::connect(bool declinesQuestions) {
  auto connector = ServerWindows::serverConnector;
  if (!connector || closed_) return;
  isConnecting_ = true;
  failure_.reset();
  const std::uint64_t attempt = ++attempt_;
  sessionOverlays_.attemptStarted(name_, declinesQuestions);
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  connector->connect(id_, weak, weak, [weak, attempt](Expected<std::shared_ptr<ServerSession>> opened) {
    auto self = weak.lock();
    if (!self || self->closed_) {
      if (opened && *opened) (*opened)->close([] {});
      return;
    }
    // The first session to open is the window's; one opened after it goes.
    if (opened) {
      if (self->live_) return (*opened)->close([] {});
      return self->connected(std::move(*opened));
    }
    // An attempt overtaken by a newer one, or one ending after the window
    // connected, says nothing over the window.
    if (attempt != self->attempt_ || self->live_) return;
    if (auto problem = std::get_if<ServerProblem>(&opened.error().value)) {
      return self->connectionFailed(*problem);
    }
    // Stopped by the user, or a question declined: the next attempt asks.
    self->isConnecting_ = false;
    self->sessionOverlays_.attemptStopped();
    self->refreshControls();
  });
}

void ServerWindow::connected(std::shared_ptr<ServerSession> live) {
  live_ = std::move(live);
  ServerWindows::noteConnectionOpened();
  isConnecting_ = false;
  sessionOverlays_.attemptSucceeded();
  subtitle_ = connection_address(live_->connection());
  if (frame_) frame_->retitle();
  // The home first; a start folder is then gone to as any folder is,
  // revealed in the home's tree (or under the root when it lies outside).
  // Showing the start folder's parent instead would put a window that
  // showed the home itself in the folder above it, often unreadable.
  // The start folder is the window's own when it was given one, else the
  // connection's, where the browser's history begins.
  // A restored window shows the folder it showed at the top again, and
  // reveals its chosen row there: revealed under the home, a row of a
  // folder outside it or above it would come back in another folder.
  const auto browser = live_->browser();
  std::optional<Bytes> start = startFolder_;
  if (!start && corePath(browser->current()) != browser->root()) start = browser->current();
  showFolder(shownAgainAt_.value_or(browser->root()));
  if (start && start != shownAgainAt_) navigate(*start, true, false);
  probeTools();
  sessionStateChanged(ServerSessionState::fromCore(live_->session()->state(), live_->context()));
  transfersChanged(live_->transfers()->snapshot());
  transfers_->button()->setEnabled(true);
  showToolbarTag();
  refreshControls();
  editFailed();
  if (isFirstWindowOfConnection()) askUnsentEdits();
  // Typing goes to the rows at once.
  if (frame_) rows_->setFocus(Qt::OtherFocusReason);
}

void ServerWindow::connectionFailed(const ServerProblem& problem) {
  isConnecting_ = false;
  failure_ = problem;
  sessionOverlays_.attemptFailed(name_, problem);
  refreshControls();
  showHostKeyChanged(problem);
}

namespace {

// The alarm that shows for each server whose key changed: the windows of
// every connection to that server meet the same key, and one alarm says it.
std::map<std::pair<std::string, std::uint16_t>, QPointer<AlertDialog>>& keyAlarms() {
  static std::map<std::pair<std::string, std::uint16_t>, QPointer<AlertDialog>> alarms;
  return alarms;
}

}  // namespace

void ServerWindow::showHostKeyChanged(const ServerProblem& problem) {
  auto change = serverKeyChangeOf(problem);
  if (!change || !frame_) return;
  keyAlarmServer_ = {change->host, change->port};
  QPointer<AlertDialog>& shown = keyAlarms()[*keyAlarmServer_];
  if (shown) return;
  std::function<void()> settings;
  if (ServerWindows::showConnectionEditor) settings = weakly([](ServerWindow& window) { window.viewState_->actions.editConnection(); });
  shown = runHostKeyChangedAlert(*change, frame_, settings);
}

void ServerWindow::closeHostKeyAlarm() {
  if (!keyAlarmServer_) return;
  auto found = keyAlarms().find(*keyAlarmServer_);
  keyAlarmServer_.reset();
  if (found == keyAlarms().end()) return;
  // The server's key is accepted again: what the alarm said is over.
  if (found->second) found->second->done(QDialog::Rejected);
  keyAlarms().erase(found);
}

void ServerWindow::sessionStateChanged(ServerSessionState state) {
  sessionOverlays_.sessionStateChanged(state);
  updateInspector();
  if (auto stuck = std::get_if<ServerSessionState::NeedsUser>(&state.value)) showHostKeyChanged(stuck->problem);
  // Connected again: what the points would send may have changed meanwhile.
  if (std::holds_alternative<ServerSessionState::Ready>(state.value)) {
    closeHostKeyAlarm();
    lookAtSyncPoints();
  }
  // The toolbar follows what the menus would say now.
  refreshControls();
}

void ServerWindow::editChanged(std::uint64_t number, EditChange change) { tellEditNews(*this, number, change); }

// The counts come later, in the background; the session's news of its
// connection tells when one is known.
void ServerWindow::lookAtSyncPoints() {
  if (live_) live_->sync().lookAtPoints();
}

void ServerWindow::inspectRows(std::vector<InspectedRow> rows) {
  inspectedRows_ = std::make_shared<const std::vector<InspectedRow>>(std::move(rows));
  inspectedMany_.reset();
  updateInspector();
}

// Many rows are summed where they lie; the list of them is made only when
// a command asks for it.
struct ServerWindow::ManyReading {
  std::uint64_t serial = 0;
  // The chosen rows, the folder's own top row left out, their nodes held.
  struct Run {
    std::shared_ptr<FolderNode> node;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
  };
  std::vector<Run> runs;
  std::size_t run = 0;   // the run read next,
  std::uint32_t at = 0;  // from this row of it
  bool scheduled = false;
  InspectedMany many;
  // The rights of the first row, those of every row and those of any row.
  std::uint32_t first = 0;
  std::uint32_t every = ~std::uint32_t(0);
  std::uint32_t some = 0;
};

void ServerWindow::inspectSelection() {
  if (selectedRowCount() > 1) {
    const std::uint64_t serial = rows_->selectionSerial();
    if (inspectedMany_ && inspectedManyOf_ == serial) {
      inspectedRows_.reset();
      return updateInspector();
    }
    if (!manyReading_ || manyReading_->serial != serial) {
      manyReading_ = std::make_shared<ManyReading>();
      manyReading_->serial = serial;
      for (const FolderOutlineView::ChosenRun& run : rows_->chosenRuns()) {
        if (run.node) manyReading_->runs.push_back({run.node->shared_from_this(), run.first, run.last});
      }
    }
    // A few rows are read here and now; many, a stretch now and the rest
    // as the events allow.
    return readMany(manyReading_);
  }
  manyReading_.reset();
  inspectedRows_ = std::make_shared<const std::vector<InspectedRow>>(selectedRows());
  inspectedMany_.reset();
  updateInspector();
}

void ServerWindow::readMany(const std::shared_ptr<ManyReading>& reading) {
  // About a millisecond of glancing at rows.
  constexpr std::uint32_t STRETCH = 16384;
  reading->scheduled = false;
  if (reading != manyReading_ || closed_) return;
  // The rows it was made for are no longer the chosen ones: the next look
  // at the selection reads them again.
  if (rows_->selectionSerial() != reading->serial) return;
  std::uint32_t left = STRETCH;
  while (left > 0 && reading->run < reading->runs.size()) {
    const ManyReading::Run& run = reading->runs[reading->run];
    const std::uint32_t from = run.first + reading->at;
    const std::uint32_t to = std::min(run.last, from + left - 1);
    run.node->glanceFacts(from, to, [&](const FolderRowGlance& row) {
      if (reading->many.count == 0) reading->first = row.rights;
      ++reading->many.count;
      if (!isFolderKind(row.kind)) reading->many.size += row.size;
      reading->every &= row.rights;
      reading->some |= row.rights;
    });
    left -= to - from + 1;
    if (to == run.last) {
      ++reading->run;
      reading->at = 0;
    } else {
      reading->at += to - from + 1;
    }
  }
  if (reading->run < reading->runs.size()) {
    if (!reading->scheduled) {
      reading->scheduled = true;
      QTimer::singleShot(0, this, [this, reading] { readMany(reading); });
    }
    return;
  }
  auto many = std::make_shared<InspectedMany>(std::move(reading->many));
  // As the rights of every row would show them: those every row has, those
  // none has, and the first row's when they all agree.
  many->modes = {reading->first, reading->every, reading->some};
  inspectedMany_ = std::move(many);
  inspectedManyOf_ = reading->serial;
  inspectedRows_.reset();
  manyReading_.reset();
  updateInspector();
}

void ServerWindow::updateInspector(bool readDetailsAgain) {
  InspectorSource source;
  source.live = live_;
  source.connectionName = name_;
  source.folder = folder_;
  source.missingPlace = missingPlace_;
  source.selected = inspectedRows_;
  source.many = inspectedMany_;
  inspectorFeed_->update(source, readDetailsAgain);
  updatePathBar();
}

// The top row stands for the folder shown, which the inspector shows when
// no row of it is chosen.
std::vector<InspectedRow> ServerWindow::selectedRows() const {
  std::vector<InspectedRow> selected;
  selected.reserve(rows_->selectedItemCount());
  rows_->readSelectedRows([&](const FolderRow& row, const Bytes& path, bool isRoot) {
    if (!isRoot) selected.push_back({row, path});
  });
  return selected;
}

std::size_t ServerWindow::selectedRowCount() const {
  const std::size_t count = rows_->selectedItemCount();
  if (count == 0) return 0;
  // The folder's own row, when chosen, comes first.
  const std::shared_ptr<RowItem> first = rows_->firstSelectedItem();
  return first && first->isRoot ? count - 1 : count;
}

std::optional<Bytes> ServerWindow::firstSelectedPath() const {
  const std::shared_ptr<RowItem> first = rows_->firstSelectedItem();
  if (!first) return std::nullopt;
  return first->path;
}

std::optional<Bytes> ServerWindow::restorationPath() const {
  return restorationPathOf(firstSelectedPath(), folder_, startFolder_);
}

std::optional<Bytes> ServerWindow::restorationFolder() const {
  // Not connected (yet): the folder it is to show, when it was restored.
  if (!live_) return shownAgainAt_;
  if (content_->tree().isSearch()) return std::nullopt;
  return folder_;
}

int ServerWindow::tabIndex() const {
  if (!frame_) return 0;
  const std::vector<ServerWindow*> tabs = frame_->tabs();
  const auto found = std::find(tabs.begin(), tabs.end(), this);
  return found == tabs.end() ? 0 : int(found - tabs.begin());
}

bool ServerWindow::isChosenTab() const { return !frame_ || frame_->current() == this; }

void ServerWindow::collapseAll() { content_->tree().collapseAll(); }

HeldItems ServerWindow::actionItems() const { return content_->tree().actionItems(); }

bool ServerWindow::mayChangeServer() const { return live_ && !live_->session()->read_only(); }

bool ServerWindow::refusedKey(Command command) {
  const std::optional<CommandState> state = validate(command);
  if (state && state->enabled) return false;
  systemBeep();
  return true;
}

void ServerWindow::openSelection() {
  if (!refusedKey(Command::openItems)) perform(Command::openItems);
}

void ServerWindow::renameSelection() {
  if (!refusedKey(Command::renameItem)) perform(Command::renameItem);
}

void ServerWindow::deleteKey() {
  if (!refusedKey(Command::deleteItems)) perform(Command::deleteItems);
}

void ServerWindow::typeSelect(const QString& typed, bool continuing) {
  content_->tree().typeSelect(typed.toStdString(), continuing);
}

void ServerWindow::reloadSidebar() { sidebar_->controller().reload(); }

std::vector<std::pair<Bytes, bool>> ServerWindow::selectedPaths() const {
  std::vector<std::pair<Bytes, bool>> rows;
  for (const InspectedRow& row : selectedRows()) rows.emplace_back(row.path, isFolder(row.row.kind));
  return rows;
}

std::optional<Bytes> ServerWindow::folderForSelection() const {
  if (selectedRowCount() != 1) return folder_;
  const std::vector<InspectedRow> rows = selectedRows();
  if (isFolder(rows.front().row.kind)) return rows.front().path;
  return folder_;
}

std::optional<Bytes> ServerWindow::singleSelectedRow() const {
  if (selectedRowCount() != 1) return std::nullopt;
  return selectedRows().front().path;
}

void ServerWindow::focusFolderOutline() { rows_->setFocus(); }

int ServerWindow::partOf(const QWidget* stop) const {
  const ServerPathBar* bar = pathBar();
  int rank = 0;  // the toolbar and the frame's tabs
  if (sidebar_->isAncestorOf(stop)) rank = 1;
  else if (bar && (bar == stop || bar->isAncestorOf(stop))) rank = 3;
  else if (content_->isAncestorOf(stop)) rank = 2;
  else if (inspectorView_ == stop || inspectorView_->isAncestorOf(stop)) rank = 4;
  return rank;
}

// The window's parts in the order the Tab key goes through them. Within a
// part its list or outline comes first, then its other controls in the
// order they were made (top to bottom, left to right).
std::vector<QWidget*> ServerWindow::tabStops() const {
  if (!frame_) return {};
  const auto part = [&](const QWidget* stop) {
    const bool view = qobject_cast<const QAbstractItemView*>(stop) != nullptr;
    return partOf(stop) * 2 + (view ? 0 : 1);
  };
  std::vector<QWidget*> stops;
  // The frame's focus chain holds each of its widgets once; the walk is
  // bounded by their number all the same.
  const int widgets = int(frame_->findChildren<QWidget*>().size());
  QWidget* at = frame_->nextInFocusChain();
  for (int step = 0; at && at != frame_ && step <= widgets; ++step, at = at->nextInFocusChain()) {
    if (at->window() != frame_ || !at->isVisible() || !at->isEnabled() || !(at->focusPolicy() & Qt::TabFocus)) continue;
    if (at->focusProxy()) continue;
    // What lives in a list (a name being edited) is reached through it.
    bool inView = false;
    for (QWidget* up = at->parentWidget(); up && up != frame_ && !inView; up = up->parentWidget()) {
      inView = qobject_cast<QAbstractItemView*>(up) != nullptr;
    }
    if (inView) continue;
    stops.push_back(at);
  }
  std::stable_sort(stops.begin(), stops.end(), [&](QWidget* a, QWidget* b) { return part(a) < part(b); });
  return stops;
}

bool ServerWindow::moveFocus(bool next) {
  const std::vector<QWidget*> stops = tabStops();
  if (stops.empty()) return false;
  // The stop that holds the focus: the focused control, or the list whose
  // row's editor has it.
  QWidget* focused = QApplication::focusWidget();
  auto current = stops.end();
  for (QWidget* at = focused; at && current == stops.end(); at = at->parentWidget()) {
    current = std::find(stops.begin(), stops.end(), at);
    if (at == frame_) break;
  }
  if (current == stops.end() && focused && frame_->isAncestorOf(focused) &&
      (!focused->isVisible() || !focused->isEnabled() || focused->focusPolicy() == Qt::NoFocus)) {
    return keysLeftBy(focused, stops);
  }
  const std::ptrdiff_t count = std::ptrdiff_t(stops.size());
  std::ptrdiff_t index = current == stops.end() ? (next ? -1 : 0) : current - stops.begin();
  index = ((next ? index + 1 : index - 1) % count + count) % count;
  stops[std::size_t(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// The control that held the keys went (hidden, greyed out, its page
// replaced): they go to the list of its part, where the user was at work,
// else to the nearest list before it, never round to the toolbar.
bool ServerWindow::keysLeftBy(const QWidget* gone, const std::vector<QWidget*>& stops) {
  const int part = partOf(gone);
  QWidget* chosen = nullptr;
  for (QWidget* stop : stops) {
    if (!qobject_cast<QAbstractItemView*>(stop) || partOf(stop) > part) continue;
    if (!chosen || partOf(stop) >= partOf(chosen)) chosen = stop;
  }
  if (!chosen) chosen = stops.front();
  chosen->setFocus(Qt::OtherFocusReason);
  return true;
}

SidebarInvite ServerWindow::sidebarInviteMenu(SidebarSection section) { return sidebarInvitation(section); }

bool ServerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && opening_->walkHistory(static_cast<QMouseEvent*>(event)->button())) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ServerWindow::mousePressEvent(QMouseEvent* event) {
  if (opening_->walkHistory(event->button())) return event->accept();
  QWidget::mousePressEvent(event);
}

void ServerWindow::closeWindow() {
  if (closed_) return;
  closed_ = true;
  const auto self = shared_from_this();
  // What waits for an answer is answered Cancel: nobody is left to ask.
  questions_.cancelWaiting();
  listing_.reset();
  preview_.windowClosed();
  operationFrame_->stopAll();
  sidebar_->controller().server = nullptr;
  // A session that opens after this is let go of as it arrives.
  // The window goes at once; its close goes on in the core, which keeps the
  // window's hold until the last window's edits have sent what they could
  // and the session has ended. What they could not send the core keeps for
  // the connection's next opening, where it is offered: the report has
  // nobody left to read it here.
  giveUpWindowWork([this] { isConnecting_ = false; }, [this] { inspectorFeed_->stopSize(); }, operationTasks, live_);
  if (frame_) frame_->removeTab(this);
  frame_ = nullptr;
  ServerWindows::serverWindowClosed(this);
}

}  // namespace tessaly::app
