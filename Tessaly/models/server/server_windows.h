// The meeting point of the server windows and the rest of the application:
// the list of open server windows (one controller per window), opening a
// connection's window or bringing it to the front, and the hooks through
// which server windows reach the application's services without holding
// them. Every hook has a harmless default until the application sets it.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

class QWidget;

namespace tessaly::app {

class ServerConnecting;

// What the registry needs of a server window.
class ServerWindowController {
 public:
  virtual ~ServerWindowController() = default;
  virtual const std::string& connectionId() const = 0;
  virtual const std::string& connectionName() const = 0;
  // Whether its window is still there.
  virtual bool hasWindow() const = 0;
  // Shows the window for the first time.
  virtual void showWindow() = 0;
  // Makes its window key and brings it to the front.
  virtual void bringToFront() = 0;
  // Whether its window is the application's active one.
  virtual bool isFront() const = 0;
  // Starts (or starts again) the connection of the window; a window that
  // declines questions answers each question of the attempt Cancel.
  virtual void connect(bool declinesQuestions) = 0;
};

namespace ServerWindows {

// The open server windows, oldest first; the list keeps them alive.
std::vector<std::shared_ptr<ServerWindowController>>& registry();

// How a window is made; set by the windows layer.
using Factory = std::function<std::shared_ptr<ServerWindowController>(
    const std::string& id, const std::string& name, std::optional<Bytes> startFolder)>;
extern Factory makeController;

// Brings the connection's window to the front, or opens one and connects.
void openServerWindow(const std::string& id, const std::string& name);
// The same as a tab of the front server window. There are no window tabs
// here yet: the new window stands on its own.
void openAsTab(const std::string& id, const std::string& name);
bool bringServerWindowToFront(const std::string& id);
std::vector<std::shared_ptr<ServerWindowController>> serverWindowsForConnection(const std::string& id);
std::shared_ptr<ServerWindowController> frontServerWindow();
// Removes that very controller, then tells the application.
void serverWindowClosed(const ServerWindowController* controller);

// Through which every server window opens its session; none while the core
// did not open.
extern std::shared_ptr<ServerConnecting> serverConnector;

// The hooks, each with its default.
extern std::function<std::optional<std::string>(const std::string& id)> lookUpConnectionName;
extern std::function<void()> serverWindowsDidChange;
extern std::function<std::optional<std::string>(const std::string& name)> editorForFile;
extern std::function<void()> showConnectionsForNewTab;
extern std::function<void(std::function<void(std::optional<std::string>)> done)> lookUpPublicAddress;
extern std::function<void()> noteConnectionOpened;
extern std::function<bool()> serverTrashEnabled;
// Opens the connection's editor as a sheet of that window; absent by default.
using EditConnection = std::function<void(const std::string& id, QWidget* window)>;
extern EditConnection editConnection;

// Every hook back to its default, and the registry emptied (for tests).
void resetHooks();

}  // namespace ServerWindows
}  // namespace tessaly::app
