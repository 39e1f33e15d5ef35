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
#include "models/commands/commands.h"
#include "models/commands/operation_frame.h"
#include "models/commands/server_validation.h"
#include "models/commands/rights_commands.h"
#include "models/commands/undo_stack.h"
#include "models/inspector/inspector_feed.h"
#include "models/inspector/inspector_model.h"
#include "models/server/server_sidebar.h"
#include "models/server/server_view_state.h"
#include "models/server/server_windows.h"
#include "models/server/session_overlays.h"
#include "models/trash_sync/trash_view_model.h"
#include "windows/server/server_frame.h"
#include "models/transfers/transfers_panel_model.h"
#include "windows/folders/folder_content.h"

class QSplitter;

namespace tessaly::app {

class InspectorView;
class ServerOverlayFrame;
class ServerSidebarView;
class WindowTransfers;

class ServerWindow : public QWidget,
                     public ServerWindowController,
                     public ServerAsking,
                     public ServerSessionObserver,
                     public Responder,
                     public SidebarWindow,
                     public RightsWindow,
                     public FolderOutlineActions,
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

  void ask(ServerQuestion question, std::function<void(ServerAnswer)> reply) override;
  void sessionStateChanged(ServerSessionState state) override;
  void folderViewChanged(std::uint64_t view) override;
  void transfersChanged(TransfersSnapshot snapshot) override;
  void editFailed() override { reloadSidebar(); }
  void editChanged(std::uint64_t number, EditChange change) override;
  void sessionInfoChanged() override;
  void domainsChanged() override;
  void trashChanged() override { reloadSidebar(); }

  // What the sidebar reads of the window and asks of it.
  std::optional<SidebarSource> sidebarSource() override { return sidebarSourceOf(live_.get()); }
  bool trashShown() const override { return false; }
  std::optional<Bytes> folderForSelection() const override;
  std::optional<Bytes> singleSelectedRow() const override;
  std::optional<Bytes> pendingRevealPath() const override;
  std::optional<Bytes> missingPlace() const override { return std::nullopt; }
  void navigate(const Bytes& path, bool remember, bool place) override;
  void showHome(const Bytes& home) override { showFolder(home); }
  void showRoot() override;
  void showTrash() override;
  void focusFolderOutline() override;
  SidebarInvite sidebarInviteMenu(SidebarSection section) override;
  void applySidebarRailToToolbar(bool rail) override { sidebarRail_ = rail; }

  // The window's own commands; those of the folder views are not there yet.
  std::optional<CommandState> validate(Command command) override;
  void perform(Command command) override;

  // What the commands that change the server ask of the window.
  std::shared_ptr<ServerOperating> operations() override;
  std::function<void()> beginActivity(std::string title, std::function<void()> stop) override;
  void runOperation(WindowOperation operation) override;
  void showProblem(std::string title, ServerProblem problem, std::string text) override;
  void flushPendingViews() override { readRows(); }
  void registerUndo(UndoStep step) override { undo_.registerUndo(std::move(step)); }
  // The outline's keys, each through the command's validation.
  void openSelection() override;
  void renameSelection() override;
  void deleteKey() override;
  void togglePreview() override {}
  bool showsSearchOrFilter() const override { return false; }
  void clearSearch() override {}
  void typeSelect(const QString& typed, bool continuing) override;
  void collapseAll() override;

  // Its session ends for this window, which leaves its frame and the registry.
  void closeWindow();
  // Its tab came to the front of the key window.
  void becameKey();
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
  const std::shared_ptr<ServerViewState>& viewState() const { return viewState_; }
  InspectorModel& inspectorModel() { return *inspectorModel_; }
  TransfersPanelModel& transfersModel() { return *transfersModel_; }
  WindowTransfers& transfers() { return *transfers_; }
  TrashViewModel& trashModel() { return *trashModel_; }
  std::shared_ptr<ServerSession> liveSession() const override { return live_; }
  // The core's session under it; none before it connects.
  std::shared_ptr<Session> session() const;
  const std::optional<Bytes>& folderShown() const { return folder_; }
  // Shows that folder of the server: its rows, the sidebar's mark, the
  // inspector; `select` is the name of the row to select once it is listed.
  void showFolder(Bytes folder, std::optional<Bytes> select = std::nullopt);
  // The rows selected in whichever view shows the folder: the inspector
  // shows them.
  void inspectRows(std::vector<InspectedRow> rows);
  // Draws the inspector again from what the window shows; `readDetailsAgain`
  // after what may change a single item's details on the server.
  void updateInspector(bool readDetailsAgain = false) override;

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
  void askQuestion();
  void readRows();
  void reloadSidebar();
  void openRow(const QModelIndex& row);
  // What a command of the rows acts on: the selected rows, from the top.
  std::vector<RowItem*> actionItems() const;
  bool mayChangeServer() const;
  // A key whose command its validation refuses.
  bool refusedKey(Command command);
  void deleteItems();
  // The mouse's back and forward buttons walk the folders' history.
  bool walkHistory(Qt::MouseButton button);
  void lookAtSyncPoints();
  void showHostKeyChanged(const ServerProblem& problem);
  std::optional<Bytes> firstSelectedPath() const;
  // The selected rows' paths, each with whether it is a folder.
  std::vector<std::pair<Bytes, bool>> selectedPaths() const;
  std::vector<InspectedRow> selectedRows() const;
  void bindInspectorModel();
  // The rights commands and the undo history (server_rights.cpp).
  std::optional<CommandState> validateEditing(Command command);
  void performEditing(Command command);
  // Connected and allowed to change the server.
  bool changesAllowed() const;
  // The folder what it holds gets new rights; the folder whose web rights
  // are restored.
  std::optional<Bytes> insideFolder() const;
  std::optional<Bytes> webRightsFolder() const;
  void showRightsSheet(bool inside);

 public:
  // The server commands: the one rule's facts, what the window performs,
  // the frame of long commands, problems and failures (server_actions.cpp).
  static const std::set<Command>& performedHere();
  // `readClipboard`: with what the clipboard holds.
  WindowFacts commandFacts(bool readClipboard = false) const;
  // None for a command that is not the server commands'.
  std::optional<CommandState> validateServerCommand(Command command);
  // False for a command whose body is elsewhere.
  bool performServerCommand(Command command);
  void goToPlace(const Bytes& path);
  // The inspector's buttons, by the same rule.
  bool inspectorAllows(InspectorCommand command) const;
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
  void readServerTools();
  std::unique_ptr<OperationFrame> operationFrame_;
  std::optional<ServerTools> tools_;

  const std::string id_;
  const std::string name_;
  const std::optional<Bytes> startFolder_;
  std::function<void(ServerFrame*)> dressFrame_;
  QPointer<ServerFrame> frame_;
  bool closed_ = false;

  const std::shared_ptr<ServerViewState> viewState_;
  SessionOverlays sessionOverlays_;
  const std::unique_ptr<InspectorModel> inspectorModel_;
  const std::unique_ptr<InspectorFeed> inspectorFeed_;
  std::vector<InspectedRow> inspectedRows_;
  const std::unique_ptr<TransfersPanelModel> transfersModel_;
  const std::unique_ptr<TrashViewModel> trashModel_;
  // Its button and panel go before the model they show.
  std::unique_ptr<WindowTransfers> transfers_;

  std::shared_ptr<ServerSession> live_;
  std::shared_ptr<FolderListing> listing_;
  // The listings whose doorbells rang since the last reading.
  std::set<std::uint64_t> pendingViews_;
  std::string subtitle_;
  std::optional<Bytes> folder_;
  std::optional<Bytes> pendingSelect_;
  bool isConnecting_ = false;
  std::optional<ServerProblem> failure_;
  std::uint64_t attempt_ = 0;
  std::deque<std::pair<ServerQuestion, std::function<void(ServerAnswer)>>> questions_;
  bool asking_ = false;
  bool rowsDue_ = false;
  bool sidebarRail_ = false;
  UndoStack undo_;

  QSplitter* split_ = nullptr;
  ServerSidebarView* sidebar_ = nullptr;
  FolderContent* content_ = nullptr;
  FolderOutlineView* rows_ = nullptr;
  ServerOverlayFrame* overlayFrame_ = nullptr;
  InspectorView* inspectorView_ = nullptr;
};

}  // namespace tessaly::app
