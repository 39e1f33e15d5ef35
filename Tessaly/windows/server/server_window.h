// A server window: the controller of one connection's window or tab. It
// opens the connection's session as its asker and observer, holds the live
// session, and shows the split of the sidebar (or its rail), the folder
// shown with the overlays of the session's state, and the inspector. It
// lives in a ServerFrame, alone or as one of its tabs. The folder shown is
// the folder outline, whose rows page in from the core as they scroll.
#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "models/bridge/live_connector.h"
#include "models/common/commands.h"
#include "models/commands/delete_commands.h"
#include "models/folders/file_promises.h"

#include "models/commands/navigation_commands.h"

#include "models/commands/context_menus.h"
#include "models/commands/operation_frame.h"
#include "models/commands/server_validation.h"
#include "models/commands/rights_commands.h"
#include "models/commands/transfer_commands.h"
#include "models/commands/undo_stack.h"
#include "models/inspector/inspector_feed.h"
#include "models/inspector/inspector_model.h"
#include "models/folders/folder_shown.h"
#include "models/server/server_closing.h"
#include "models/server/server_edit_questions.h"
#include "models/server/server_preview.h"
#include "models/server/server_sidebar.h"
#include "models/server/server_view_state.h"
#include "models/server/path_bar_feed.h"
#include "models/server/server_windows.h"
#include "models/server/sheet_presenter.h"
#include "models/server/session_overlays.h"
#include "models/trash_sync/sync_commands.h"
#include "models/server/window_news.h"
#include "models/trash_sync/trash_view_model.h"
#include "windows/server/news_button.h"
#include "windows/server/server_frame.h"
#include "models/transfers/transfers_panel_model.h"
#include "windows/folders/folder_content.h"
#include "windows/folders/outline_drops.h"
#include "windows/server/copy_texts_family.h"
#include "windows/server/cross_copy_family.h"
#include "windows/server/deleting_family.h"
#include "windows/server/domains_family.h"
#include "windows/server/naming_family.h"
#include "windows/server/opening_family.h"
#include "windows/server/preview_window.h"
#include "windows/server/rights_family.h"
#include "windows/server/sync_family.h"
#include "windows/server/trash_family.h"
#include "windows/server/view_family.h"
#include "windows/server/transfers_family.h"
#include "windows/server/window_context.h"

class QDialog;
class QLineEdit;
class QMenu;
class QMimeData;
class QSplitter;

namespace tessaly::app {
class AlertDialog;
}  // namespace tessaly::app

namespace tessaly::app {

class FolderPickerController;
class InspectorView;
class ServerToolbar;
class ServerOverlayFrame;
class ServerPathBar;
class ServerSidebarView;
class ServerTrashView;
class SidebarDrops;
class SidebarPlaceMenu;
class WindowTransfers;

class ServerWindow : public QWidget,
                     public ServerWindowController,
                     public ServerAsking,
                     public ServerSessionObserver,
                     public Responder,
                     public SidebarWindow,
                     public FolderOutlineActions,
                     public PreviewWindowSide,
                     public NavigationWindow,
                     public WindowContext,
                     public std::enable_shared_from_this<ServerWindow> {
 public:
  // `dressFrame` is given each frame made for it (its menus).
  ServerWindow(std::string id, std::string name, std::optional<Bytes> startFolder,
               std::function<void(ServerFrame*)> dressFrame = {});
  ~ServerWindow() override;

  const std::string& connectionId() const override { return id_; }
  const std::string& connectionName() const override { return name_; }
  const std::optional<Bytes>& startFolder() const override { return startFolder_; }
  bool hasWindow() const override { return frame_ && !closed_; }
  const QObject* windowObject() const override;
  void showWindow(ServerWindowController* cascadeFrom) override;
  void bringToFront() override;
  bool isFront() const override;
  void addTab(ServerWindowController& other) override;
  void connect(bool declinesQuestions) override;
  std::optional<Bytes> restorationPath() const override;
  std::optional<Bytes> restorationFolder() const override;
  void showAgainAt(Bytes folder) override { shownAgainAt_ = std::move(folder); }
  int tabIndex() const override;
  bool isChosenTab() const override;

  void ask(ServerQuestion question, std::function<void(ServerAnswer)> reply) override;
  void sessionStateChanged(ServerSessionState state) override;
  void folderViewChanged(std::uint64_t view) override;
  void transfersChanged(TransfersSnapshot snapshot) override;
  void editFailed() override;
  void editChanged(std::uint64_t number, EditChange change) override;
  void sessionInfoChanged() override;
  void domainsChanged() override;
  void trashChanged() override;
  void siteFailed(SiteFailure failure) override;
  void siteRecovered(Bytes folder) override;

  // What the sidebar reads of the window and asks of it.
  std::optional<SidebarSource> sidebarSource() override { return sidebarSourceOf(live_.get()); }
  bool trashShown() const override { return trashShown_; }
  std::optional<Bytes> folderForSelection() const override;
  std::optional<Bytes> singleSelectedRow() const override;
  std::optional<Bytes> pendingRevealPath() const override;
  std::optional<Bytes> missingPlace() const override { return missingPlace_; }
  void navigate(const Bytes& path, bool remember, bool place) override;
  void showHome(const Bytes& home) override;
  void showRoot() override;
  void showTrash() override;
  void focusFolderOutline() override;
  SidebarInvite sidebarInviteMenu(SidebarSection section) override;
  void applySidebarRailToToolbar(bool rail) override { sidebarRail_ = rail; }

  // The window's own commands; those of the folder views are not there yet.
  std::optional<CommandState> validate(Command command) override;
  void perform(Command command) override;

  // What the commands that change the server ask of the window.
  std::shared_ptr<ServerOperating> operations();
  std::function<void()> beginActivity(std::string title, std::function<void()> stop);
  void runOperation(WindowOperation operation) override;
  void showProblem(std::string title, ServerProblem problem, std::string text) override;
  void flushPendingViews() override;
  void choosePlaceOfGoing(std::vector<Bytes> paths) override;
  void registerUndo(UndoStep step) override { undo_.registerUndo(std::move(step)); }
  void forgetModesWithin(const Bytes& folder) override { undo_.forgetModesWithin(folder); }
  void forgetUndoOfLots(const std::vector<std::string>& lots) override { undo_.forgetLots(lots); }
  // What the families of commands use of the window.
  std::shared_ptr<ServerSession> openSession() const override { return live_ && !closed_ ? live_ : nullptr; }
  bool changesAllowed() const override;
  std::vector<InspectedRow> selectedRows() const override;
  std::size_t selectedRowCount() const override;
  QWidget* sheetParent() const override;
  void showToast(const std::string& text) override;
  std::weak_ptr<WindowContext> weakContext() override { return weak_from_this(); }
  DeletingFamily& deleting() { return *deleting_; }
  // The outline's keys, each through the command's validation.
  void openSelection() override;
  void renameSelection() override;
  void deleteKey() override;
  void togglePreview() override;
  bool showsSearchOrFilter() const override;
  void clearSearch() override;
  void typeSelect(const QString& typed, bool continuing) override;
  void collapseAll() override;

  // Its session ends for this window, which leaves its frame and the registry.
  void closeWindow();
  // Its tab came to the front of the key window.
  void becameKey();
  // The keyboard focus to the next (or previous) stop of the window's Tab
  // chain: the toolbar, the sidebar, the folder, its path bar, the
  // inspector, then round again; false when there is none.
  bool moveFocus(bool next);
  // The stops of the Tab chain, in their order.
  std::vector<QWidget*> tabStops() const;
  // The rank of the window's part that holds `stop`, in the Tab order:
  // the toolbar, the sidebar, the folder content, the path bar, the inspector.
  int partOf(const QWidget* stop) const;
  bool keysLeftBy(const QWidget* gone, const std::vector<QWidget*>& stops);
  // The focus on a control that takes no keys, or one not shown, goes to
  // the folder outline (else to the list of the part that held it, or the
  // nearest list before); the menu bar keeps what Alt and F10 gave it.
  void keepFocusOnAStop();
  // Full sidebar ⇄ rail, keeping the full width.
  void toggleSidebarKeepingWidth();
  bool sidebarIsNarrow() const;

  ServerFrame* frame() const { return frame_; }
  // The connection's address once connected, shown after its name.
  const std::string& subtitle() const { return subtitle_; }
  QSplitter* split() const { return split_; }
  ServerSidebarView* sidebar() const { return sidebar_; }
  FolderOutlineView* rows() const { return rows_; }
  FolderOutlineModel& outlineModel() { return content_->model(); }
  FolderContent* content() const { return content_; }
  ServerOverlayFrame* overlays() const { return overlayFrame_; }
  InspectorView* inspector() const { return inspectorView_; }
  ServerPathBar* pathBar() const;
  const std::shared_ptr<ServerViewState>& viewState() const { return viewState_; }
  InspectorModel& inspectorModel() { return *inspectorModel_; }
  TransfersPanelModel& transfersModel() { return *transfersModel_; }
  WindowTransfers& transfers() { return *transfers_; }
  TrashViewModel& trashModel() { return *trashModel_; }
  std::shared_ptr<ServerSession> liveSession() const override { return live_; }
  const TransfersPanelModel* transfersPanel() const override { return transfersModel_.get(); }
  // The core's session under it; none before it connects.
  std::shared_ptr<Session> session() const;
  const std::optional<Bytes>& folderShown() const override { return folder_; }
  // Shows that folder of the server: its rows, the sidebar's mark, the
  // inspector; `select` is the name of the row to select once it is listed.
  void showFolder(Bytes folder, std::optional<Bytes> select = std::nullopt);
  // The rows selected in whichever view shows the folder: the inspector
  // shows them.
  void inspectRows(std::vector<InspectedRow> rows);
  // The same for the rows selected in the outline, shared with what the
  // commands read of them.
  void inspectSelection();
  // Draws the inspector again from what the window shows; `readDetailsAgain`
  // after what may change a single item's details on the server.
  void updateInspector(bool readDetailsAgain = false);

  // The folder shown kept in step with the server (server_folder.cpp).
  // Makes that folder the folder shown, listed afresh also when it is.
  void setFolder(const Bytes& folder);
  void showCurrentFolder();
  // The window tries to show and select that path; it replaces any earlier.
  void setPendingReveal(PendingReveal reveal);
  // New rows chosen once listed, waited for as a new item is.
  void selectWhenListed(std::vector<Bytes> paths);
  void selectAlongside(const std::vector<Bytes>& paths);
  void revealPending();
  void selectionChanged();
  void saveExpandedFolders();
  void updateFolderStatus();
  void showMissingPlace(const Bytes& path);
  std::string titleForPath(const Bytes& path) const;
  std::optional<Bytes> rootPath() const;
  bool isPathInside(const Bytes& path, const Bytes& folder) const;
  std::optional<Bytes> folderForRows(const HeldItems& rows) const;
  // What the server offers: the commands that would fail are greyed out.
  const ServerToolsSummary& serverTools() const { return tools_; }
  const std::optional<PendingReveal>& pendingReveal() const { return pendingReveal_; }
  const std::vector<Bytes>& pendingExpansions() const { return pendingExpansions_; }
  // The count and spinner under the outline, for the path bar to show.
  Observable<FolderStatus> folderStatus;
  // Called where the path bar is refreshed, and where the window's
  // controls are (the toolbar validates its items); empty until set.
  std::function<void()> pathBarRefresh;
  std::function<void()> controlsRefresh;

  // --- The server trash in the window, its commands, and the one presenter
  // of the window's sheets (server_trash.cpp).
  // The family of the trash's commands.
  TrashFamily& trash() { return *trash_; }
  // Every sheet of the window: showing one ends the one shown.
  void dismissSheets() override;
  void presentSheet(const std::function<QDialog*(QWidget* parent)>& open) override;
  ServerTrashView* trashView() const { return trashView_; }
  std::shared_ptr<FolderPickerController> folderPicker() const { return folderPicker_.lock(); }

  // The toolbar, its news button and its search field (server_toolbar_window.cpp).
  ServerToolbar* toolbar() const { return toolbar_; }
  NewsButton* newsButton() const { return newsButton_; }
  QLineEdit* searchField() const { return searchField_; }
  NewsPopover* newsPopover() const { return newsPopover_; }
  const std::shared_ptr<FolderListing>& searchListing() const { return searchListing_; }
  const std::string& filterText() const { return filterText_; }
  // The items validated again after a change of what the window shows.
  void refreshControls();
  void pulseNewsButton();
  void showNews() override;
  void showNewsPopover();
  bool newsItemVisible() const;
  bool presentPendingNews();
  // The search field's text filters the folder shown; Return searches it.
  void filterChanged(const std::string& text);
  void searchChanged();

  // The preview of the selected files in the shared preview window
  // (server_preview.cpp).
  std::vector<PreviewRow> previewRows() const override;
  std::shared_ptr<ServerOperating> previewOperations() const override { return const_cast<ServerWindow*>(this)->operations(); }
  ServerPreview& preview() override { return preview_; }
  void makeKey() override { bringToFront(); }
  void outlineKeyDown(int key) override;
  const QObject* previewHost() const override { return frame_.data(); }
  void refreshPreview();

  // Closing asks first about the work still running; a window brought to
  // the front catches up (server_closing.cpp).
  // Whether it closes now; else it asks, and closes later when told to.
  bool shouldClose();
  // Closes when nothing is to be asked, else asks.
  void requestClose();

 private:
  CloseFacts closeFacts();
  void confirmCloseWithOperations(const std::vector<std::string>& titles);
  void confirmCloseWithTransfers(std::uint32_t active);
  bool confirmCloseWithEdits();
  void catchUp();
  bool closesDespiteOperations_ = false;
  QPointer<AlertDialog> closeQuestion_;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // A closure of the window's models: it holds the window weakly and does
  // nothing once the window closed.
  template <class F>
  auto weakly(F body);
  void wireModels();
  SessionOverlays::Hooks overlayHooks();
  FolderContent::Hooks contentHooks();
  FolderRow rootRow(const Bytes& folder) const;
  void buildSplit();
  void buildTransfers();
  void keepSplit();
  void moveSidebarDivider(int width);
  void connected(std::shared_ptr<ServerSession> live);
  void connectionFailed(const ServerProblem& problem);
  void reloadSidebar();
  // What a command of the rows acts on: the selected rows, from the top.
  HeldItems actionItems() const;
  bool mayChangeServer() const;
  // Edit › Select All: every row shown but the folder's own.
  bool hasRowsToSelect() const;
  void selectAllRows();
  // A key whose command its validation refuses.
  bool refusedKey(Command command);
  void lookAtSyncPoints();
  void showHostKeyChanged(const ServerProblem& problem);
  // Closes the alarm of this window's server key once the server is
  // reached again.
  void closeHostKeyAlarm();
  std::optional<Bytes> firstSelectedPath() const;
  // The selected rows' paths, each with whether it is a folder.
  std::vector<std::pair<Bytes, bool>> selectedPaths() const;
  void bindInspectorModel();
  // The undo history, and the rights family whose changes fill it
  // (server_rights.cpp).
  std::optional<CommandState> validateEditing(Command command);
  void performEditing(Command command);
  // The server trash (server_trash.cpp).
  void buildTrash();
  void wireTrashModel();
  void leaveTrash();
  bool trashShown_ = false;
  SheetPresenter sheets_;
  std::weak_ptr<FolderPickerController> folderPicker_;
  ServerTrashView* trashView_ = nullptr;

  // The toolbar's side (server_toolbar_window.cpp).
  void buildToolbar();
  void showToolbarTag();
  std::optional<CommandState> validateToolbar(Command command);
  bool performToolbar(Command command);
  bool searchFieldKey(int key);
  std::optional<Bytes> searchFolder() const;
  void leaveSearch();
  void endSearchForFolder();
  void searchFacts(CenterFacts& facts) const;
  ServerToolbar* toolbar_ = nullptr;
  NewsButton* newsButton_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QPointer<NewsPopover> newsPopover_;
  std::string filterText_;
  std::shared_ptr<FolderListing> searchListing_;
  // The field's text stays while the folder comes back to be filtered.
  bool keepsFilter_ = false;

  // The path bar, the session's news and its questions (server_news.cpp).
  void updatePathBar();
  QuestionQueue::Hooks questionHooks();

 public:
  // Drag and drop of the folder outline (server_drops.cpp).
  OutlineDrops* drops() const { return drops_; }
  // The selected rows a drag takes, as server items; none when none goes.
  std::unique_ptr<QMimeData> dragData() const;
  // What a drop of `data` into `folder` of this server would do, and the
  // drop carried out (false when it is refused); every place that takes
  // drops into a folder of the window goes through these.
  DropOperation validateDropIntoFolder(const QMimeData& data, bool copyHeld, const Bytes& folder) const;
  bool acceptDropIntoFolder(const QMimeData& data, bool copyHeld, const Bytes& folder);
  // Another server's items copied into a folder through this computer.
  CrossCopyFamily& crossCopy() { return *crossCopy_; }

 private:
  void setUpDrops();
  DropWindowState dropWindowState() const;
  bool performDrop(DropOperation operation, const DraggedItems& dragged, const Bytes& folder);
  void showTransfersPanel();
  OutlineDrops* drops_ = nullptr;
  // The rows that drags promised to other applications, until their
  // downloads end.
  std::unique_ptr<FilePromiseWriter> promiseWriter_;

 public:
  // The server commands: the one rule's facts, what the window performs,
  // the frame of long commands, problems and failures (server_actions.cpp).
  static const std::set<Command>& performedHere();
  // The inspector's width as a window first shows it: wider in a language
  // whose names of the rights are long.
  static int inspectorFirstWidth();
  WindowFacts commandFacts() const override;
  // None for a command that is not the server commands'.
  std::optional<CommandState> validateServerCommand(Command command);
  // While the server's trash is shown: the trash view's answer, which comes
  // before every other (none when it passes the command on).
  std::optional<CommandState> validateInTrash(Command command);
  // False for a command whose body is elsewhere.
  bool performServerCommand(Command command);
  void goToPlace(const Bytes& path);
  // The inspector's buttons, by the same rule.
  bool inspectorAllows(InspectorCommand command) const;
  void closeUnreadFolder(const FolderNode& node, const FolderChangeSet& changes);
  void showProblem(const std::string& title, const ServerProblem& problem, const std::optional<std::string>& text,
                   std::function<void()> then);
  void reportFailures(const OperationOutcome& outcome, const std::string& title);
  OperationFrame& operationFrame() { return *operationFrame_; }

 protected:
  // A server command's key that no item took: refused by the rule (a beep),
  // or carried out.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildCommands();
  // The banner changed: what it says of the connection is read out.
  void bannerChanged();
  std::unique_ptr<OperationFrame> operationFrame_;

  const std::string id_;
  // Follows the stored connection when it is renamed.
  std::string name_;
  const std::optional<Bytes> startFolder_;
  // A restored window's folder shown, at the top at its first connection.
  std::optional<Bytes> shownAgainAt_;
  std::function<void(ServerFrame*)> dressFrame_;
  QPointer<ServerFrame> frame_;
  bool closed_ = false;

  const std::shared_ptr<ServerViewState> viewState_;
  // The banner last heard: a connection's case is read out as it comes.
  std::optional<ServerViewState::Banner> bannerHeard_;
  Observers::Token bannerHearing_ = 0;
  SessionOverlays sessionOverlays_;
  // The banners of failing sites, and the session's questions one at a time.
  SiteBanners siteBanners_;
  QuestionQueue questions_;
  // What the path bar shows: drawn again only when it changes.
  std::vector<PathSegment> pathSegments_;
  const std::unique_ptr<InspectorModel> inspectorModel_;
  const std::unique_ptr<InspectorFeed> inspectorFeed_;
  std::shared_ptr<const std::vector<InspectedRow>> inspectedRows_;
  // In place of the rows, when the selection holds more than one.
  std::shared_ptr<const InspectedMany> inspectedMany_;
  // The serial of the selection `inspectedMany_` was read from.
  std::uint64_t inspectedManyOf_ = 0;
  // The facts of many chosen rows, read a stretch at a time between the
  // window's events: the inspector shows them once they are read, so that a
  // selection of any length holds the window no longer than a stretch.
  struct ManyReading;
  std::shared_ptr<ManyReading> manyReading_;
  void readMany(const std::shared_ptr<ManyReading>& reading);
  struct SelectionFacts {
    std::uint64_t serial = 0;
    std::shared_ptr<RowItem> clicked;
    ChosenRows rows, selected;
    bool canCollapseAll = false;
  };
  const SelectionFacts& selectionFacts() const;
  mutable std::optional<SelectionFacts> selectionFacts_;
  const std::unique_ptr<TransfersPanelModel> transfersModel_;
  const std::unique_ptr<TrashViewModel> trashModel_;
  // Its button and panel go before the model they show.
  std::unique_ptr<WindowTransfers> transfers_;

  std::shared_ptr<ServerSession> live_;
  std::shared_ptr<FolderListing> listing_;
  std::string subtitle_;
  std::optional<Bytes> folder_;
  bool isConnecting_ = false;
  std::optional<ServerProblem> failure_;
  // The server (host and port) whose changed key this window met.
  std::optional<std::pair<std::string, std::uint16_t>> keyAlarmServer_;
  std::uint64_t attempt_ = 0;
  bool sidebarRail_ = false;
  UndoStack undo_;

  QSplitter* split_ = nullptr;
  ServerSidebarView* sidebar_ = nullptr;
  FolderContent* content_ = nullptr;
  FolderOutlineView* rows_ = nullptr;
  ServerOverlayFrame* overlayFrame_ = nullptr;
  InspectorView* inspectorView_ = nullptr;

  // Uploads, downloads, duplicates, copies and moves, and the clipboard's
  // commands: their family (transfers_family.cpp).
 public:
  TransfersFamily& transferCommands() { return *transfersFamily_; }
  void uploadDropped(QList<QUrl> files, Bytes folder) { transfersFamily_->uploadDropped(std::move(files), std::move(folder)); }

  // The folder shown and its history as the navigation reaches them
  // (server_navigation.cpp); the commands that go and open are their
  // family's (opening_family.cpp).
 public:
  std::shared_ptr<FolderBrowsing> navigationBrowser() override;
  Bytes sessionHome() const override;
  Bytes corePath(const Bytes& path) const override;
  Bytes serverRoot() const override;
  std::optional<Bytes> outlineTop() const override;
  bool liesInside(const Bytes& path, const Bytes& folder) const override;
  void forgetMissingPlace() override { missingPlace_.reset(); }
  void leaveTrashShown() override;
  bool searchOrFilterShown() const override { return showsSearchOrFilter(); }
  void endSearchAndFilter() override { clearSearch(); }
  void showAtTop(const Bytes& folder) override { setFolder(folder); }
  void revealWhenListed(PendingReveal reveal) override { setPendingReveal(std::move(reveal)); }
  void selectTopRow() override;
  std::vector<NavigationRow> navigationSelection() const override;
  void controlsChanged() override { refreshControls(); }
  OpeningFamily& opening() { return *opening_; }

  // Synchronisation points: the family of their commands, and the
  // inspector's and the sidebar's ways to them (server_sync.cpp).
 public:
  void synchronizePoint(const std::string& id, SyncWay way, bool stopped);
  void editSyncPoint(const std::string& id);
  void confirmRemoveSyncPoint(const std::string& id);
  SyncCommands& syncCommands() { return sync_->commands(); }
  SyncFamily& sync() { return *sync_; }

 private:
  void bindSyncActions();
  SidebarInvite syncInviteMenu();

  // The folder shown kept in step with the server (server_folder.cpp).
  std::optional<ServerPlace> serverPlace() const;
  RevealOutcome revealInOutline(const Bytes& path, bool select, bool rename);
  void refreshCenter();
  void refreshPathBar();
  // What the rows shown say again: the centre, the count, the inspector.
  void refreshShownRows();
  void probeTools();
  void checkSyncPoint(const Bytes& path, bool missing);
  PendingViews pendingViews_;
  std::optional<PendingReveal> pendingReveal_;
  std::vector<Bytes> pendingExpansions_;
  std::optional<Bytes> missingPlace_;
  bool searchLimitReached_ = false;
  ServerToolsSummary tools_;
  const std::shared_ptr<MainClock> clock_ = MainClock::standard();

  // The shared preview window, fed by this window while it shows it.
  ServerPreview preview_{sharedPreviewPanel};

  // The places' context menus, bookmarks dragged and drops onto places and
  // path segments (server_place_menus.cpp).
 public:
  SidebarPlaceMenu* placeMenu() const { return placeMenu_; }
  SidebarDrops* sidebarDrops() const { return sidebarDrops_; }

 private:
  void bindPlaceGestures();
  SidebarPlaceMenu* placeMenu_ = nullptr;
  SidebarDrops* sidebarDrops_ = nullptr;

  // The families of the window's commands, each in a file of its own.
 private:
  const std::unique_ptr<DeletingFamily> deleting_;
  const std::shared_ptr<RightsFamily> rights_;
  const std::unique_ptr<CopyTextsFamily> copyTexts_;
  const std::shared_ptr<SyncFamily> sync_;
  const std::unique_ptr<TrashFamily> trash_;
  const std::unique_ptr<DomainsFamily> domains_;
  const std::shared_ptr<TransfersFamily> transfersFamily_;
  const std::unique_ptr<CrossCopyFamily> crossCopy_;
  const std::unique_ptr<ViewFamily> view_;

  // Going to a typed path, a folder's size, and folders tied to web sites
  // with the undo of each tie (server_go_to.cpp, server_domains.cpp).
 public:
  void showGoToFolder();
  // Computes the size of what the selection designates, into the inspector.
  void computeSelectionSize();
  DomainsFamily& domains() { return *domains_; }

 private:
  bool performDomainCommand(Command command);
  void bindDomainActions();

  // The view commands are their family's (view_family.cpp); the search
  // from the field, the connection's commands and the questions about
  // edited files are the window's (server_toolbar_window.cpp,
  // server_connection_commands.cpp, server_edit_questions.cpp).
 public:
  ViewFamily& view() { return *view_; }
  // Return in the search field: a search of the server from the home or the
  // designated folder, never while results show.
  void startSearch();
  // The text under the field, from the search listing as last read.
  void searchStatusText();
  // Every window and tab of the connection asked to close.
  void disconnectConnection();
  void reviewEdits() override;
  // The edits earlier sessions left unsent, offered once each.
  void askUnsentEdits();
  // Closes when told to wait and the last edit is sent.
  void closeWhenEditsSent();
  bool closesWhenEditsSent() const { return closesWhenEditsSent_; }

 private:
  void searchIn(const Bytes& start);
  EditSheetHooks editSheetHooks();
  EditReview& editReview();
  UnsentEditOffers& unsentOffers();
  void viewServerVersion(std::uint64_t number, const std::string& name, std::function<void()> opened);
  void sendUnsentEdit(const UnsentEditSummary& edit);
  std::unique_ptr<EditReview> editReview_;
  std::unique_ptr<UnsentEditOffers> unsentOffers_;
  bool closesWhenEditsSent_ = false;

  // Right-click menus of the rows and the sidebar's invitations
  // (server_context_menu.cpp); new folders and text files, and names typed
  // in place, are their family's (naming_family.cpp).
 public:
  // The menu of a right click on a row or beside the rows, at `global`.
  void openContextMenu(const QPoint& global, bool onRow);
  QMenu* contextMenu() const;
  NamingFamily& naming() { return *naming_; }

 private:
  void buildContextMenus();
  ContextMenuFacts contextMenuFacts() const;
  void fillContextMenu(QMenu& menu, const std::vector<MenuEntry>& entries);
  SidebarInvite sidebarInvitation(SidebarSection section);
  QPointer<QMenu> contextMenu_;
  const std::shared_ptr<NamingFamily> naming_;
  const std::shared_ptr<OpeningFamily> opening_;
};

}  // namespace tessaly::app
