// The meeting point of the server windows and the rest of the application:
// the list of open server windows (one controller per window or tab),
// opening a connection's window, as a tab or bringing its window to the
// front, the windows reopened at launch from the records kept when they
// were last open, and the hooks through which server windows reach the
// application's services without holding them. Every hook has a harmless
// default until the application sets it. Main thread only.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

class QObject;
class QWidget;

namespace tessaly::app {

class ServerConnecting;
class ServerSession;
class TransfersPanelModel;
struct EditSummary;

// A long command of a window still running: its title, and its stop.
struct RunningOperation {
  std::string title;
  std::function<void()> cancel;
};

// What the registry and the application need of a server window.
class ServerWindowController {
 public:
  virtual ~ServerWindowController() = default;
  virtual const std::string& connectionId() const = 0;
  virtual const std::string& connectionName() const = 0;
  // The folder given when it was made; none for the connection's own.
  virtual const std::optional<Bytes>& startFolder() const = 0;
  // Whether its window is still there.
  virtual bool hasWindow() const = 0;
  // The window that holds it (the frame of its tab); null once it closed.
  virtual const QObject* windowObject() const = 0;
  // Shows the window for the first time: a little below and right of
  // `cascadeFrom`'s window when given, else at its saved frame (centred
  // when it has none).
  virtual void showWindow(ServerWindowController* cascadeFrom) = 0;
  // Makes its window key and brings it to the front.
  virtual void bringToFront() = 0;
  // Whether its window is the application's key one.
  virtual bool isFront() const = 0;
  // Takes `other`'s window in as a tab after its own.
  virtual void addTab(ServerWindowController& other) = 0;
  // Starts (or starts again) the connection of the window; a window that
  // declines questions answers each question of the attempt Cancel.
  virtual void connect(bool declinesQuestions) = 0;
  // Where it would open again (restorationPathOf).
  virtual std::optional<Bytes> restorationPath() const = 0;
  // The folder its outline shows at the top, kept beside restorationPath;
  // none while it shows a search. Before it connects, the folder it is to
  // show again, if any.
  virtual std::optional<Bytes> restorationFolder() const { return std::nullopt; }
  // A restored window shows that folder again at its first connection,
  // with its start folder (the row chosen then) revealed in it.
  virtual void showAgainAt(Bytes folder) { (void)folder; }
  // Its place among the tabs of its window, from 0, and whether it is the
  // tab its window shows.
  virtual int tabIndex() const { return 0; }
  virtual bool isChosenTab() const { return true; }

  // The window's live session; none until it connects.
  virtual std::shared_ptr<ServerSession> liveSession() const { return nullptr; }
  // Its transfers as its panel holds them: the queue's latest snapshot.
  virtual const TransfersPanelModel* transfersPanel() const { return nullptr; }
  // Asks about the edits that wait for an answer (gone or changed on the
  // server, emptied, with a byte order mark) not in `editsAsked` yet.
  virtual void reviewEdits() {}
  // Shows the news under the window's news button.
  virtual void showNews() {}

  // Whether it is the first open window of its connection, the one that
  // tells the connection's transfer and edit news.
  bool isFirstWindowOfConnection() const;
  // The edits of `session` still being sent.
  std::vector<EditSummary> pendingEdits(const ServerSession& session) const;

  // The window's long commands still running, by number from 1.
  std::map<std::uint64_t, RunningOperation> operationTasks;
  // The edits the user was already asked about.
  std::set<std::uint64_t> editsAsked;
};

// Where a window opens again: the path of its first selected row, else the
// folder it shows (none while it shows a search), else its start folder;
// none when it has none of them.
std::optional<Bytes> restorationPathOf(const std::optional<Bytes>& firstSelected,
                                       const std::optional<Bytes>& folderShown,
                                       const std::optional<Bytes>& startFolder);

// What a server window leaves to be opened again at the next launch. The
// records of the tabs of one window follow each other in the tabs' order
// and bear the same frame number; a record without one is a window alone.
struct RestorationRecord {
  std::string connection;
  std::string name;  // kept, not used: the name comes from the connection
  std::optional<Bytes> path;
  // The folder the window showed at the top, so that a row chosen in it
  // comes back in it and not under the connection's start folder.
  std::optional<Bytes> folder;
  std::optional<std::uint32_t> frame;
  bool chosen = false;  // the tab its window showed
  bool operator==(const RestorationRecord&) const = default;
};

// The longest record read back; a longer one (or its path) is refused.
constexpr qsizetype RESTORATION_RECORD_LIMIT = 64 * 1024;

QByteArray encodeRestoration(const RestorationRecord& record);
// None for bytes that are no record, have no "connection", or pass the limit.
std::optional<RestorationRecord> decodeRestoration(const QByteArray& bytes);

namespace ServerWindows {

// The open server windows, oldest first; the list keeps them alive.
std::vector<std::shared_ptr<ServerWindowController>>& registry();

// How a window is made; set by the windows layer.
using Factory = std::function<std::shared_ptr<ServerWindowController>(
    const std::string& id, const std::string& name, std::optional<Bytes> startFolder)>;
extern Factory makeController;

// Brings the connection's window to the front, or opens one and connects.
void openServerWindow(const std::string& id, const std::string& name);
// The same as a tab of the front server window; with none, as a window.
void openAsTab(const std::string& id, const std::string& name);
bool bringServerWindowToFront(const std::string& id);
std::vector<std::shared_ptr<ServerWindowController>> serverWindowsForConnection(const std::string& id);
// The registered window activated last; else the newest.
std::shared_ptr<ServerWindowController> frontServerWindow();
// The registered controller held by that window; null when none is.
std::shared_ptr<ServerWindowController> controllerForWindow(const QObject* window);
// A window (or tab) came to the front.
void serverWindowActivated(const ServerWindowController* controller);
// Removes that very controller, then tells the application.
void serverWindowClosed(const ServerWindowController* controller);

// A window for a connection of a saved record: none when the connection is
// gone or already has a window. It connects without asking and is not shown;
// with `folder`, it shows that folder again with `path` revealed in it.
std::shared_ptr<ServerWindowController> restoreServerWindow(const std::string& id,
                                                            std::optional<Bytes> path,
                                                            std::optional<Bytes> folder = std::nullopt);
// The records of the open windows, in their order, kept in the user
// defaults; a window closed drops out of them at once.
void saveRestoration();
// The same for a change of a window's selection or folder, which comes at
// every gesture on its rows: written only when the records differ from
// those last written, and then on a thread of their own, in turn, since a
// write syncs the whole file to the disk.
void saveRestorationSoon();
// Quitting: the windows about to close stay in the records.
void keepRestorationForQuit();
// Opens and shows the windows of the saved records, the tabs of one window
// again as its tabs with the chosen one in front; the records that open
// nothing are dropped. Gives the number of windows and tabs opened.
std::size_t restoreSavedWindows();
// The user-default key of the records.
inline constexpr const char* RESTORATION_KEY = "server.restoration";

// Through which every server window opens its session; none while the core
// did not open.
extern std::shared_ptr<ServerConnecting> serverConnector;

// The hooks, each with its default.
extern std::function<std::optional<std::string>(const std::string& id)> lookUpConnectionName;
extern std::function<void()> serverWindowsDidChange;
extern std::function<void()> showConnectionsForNewTab;
extern std::function<void(std::function<void(std::optional<std::string>)> done)> lookUpPublicAddress;
extern std::function<void()> noteConnectionOpened;
extern std::function<bool()> serverTrashEnabled;
// Reads the news again; nothing by default.
extern std::function<void()> readNews;
// Opens the connection's editor as a sheet of that window; absent by default.
using ConnectionEditorHook = std::function<void(const std::string& id, QWidget* window)>;
extern ConnectionEditorHook showConnectionEditor;

// Every hook back to its default, and the registry emptied (for tests).
void resetHooks();

}  // namespace ServerWindows
}  // namespace tessaly::app
