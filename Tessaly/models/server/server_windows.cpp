#include "models/server/server_windows.h"

#include <algorithm>

#include "models/bridge/live_connector.h"
#include "models/common/main_thread.h"

namespace tessaly::app::ServerWindows {

std::vector<std::shared_ptr<ServerWindowController>>& registry() {
  static std::vector<std::shared_ptr<ServerWindowController>> windows;
  return windows;
}

namespace {

// Windows closed during a turn of the event loop, let go of at the next one
// (never inside their own close). They are held here, not by the posted
// call: a call still queued when the application ends is dropped with the
// queue's lock held, and a window destroyed then would wait on that lock.
std::vector<std::shared_ptr<ServerWindowController>>& closing() {
  static std::vector<std::shared_ptr<ServerWindowController>> windows;
  return windows;
}

void letGoOfClosed() {
  auto leaving = std::move(closing());
  closing().clear();
}

std::optional<std::string> noName(const std::string&) { return std::nullopt; }
void nothing() {}
std::optional<std::string> noEditor(const std::string&) { return std::nullopt; }
void noAddress(std::function<void(std::optional<std::string>)> done) {
  postToMain([done = std::move(done)] { done(std::nullopt); });
}
bool trashOn() { return true; }

}  // namespace

Factory makeController;
std::shared_ptr<ServerConnecting> serverConnector;
std::function<std::optional<std::string>(const std::string&)> lookUpConnectionName = noName;
std::function<void()> serverWindowsDidChange = nothing;
std::function<std::optional<std::string>(const std::string&)> editorForFile = noEditor;
std::function<void()> showConnectionsForNewTab = nothing;
std::function<void(std::function<void(std::optional<std::string>)>)> lookUpPublicAddress = noAddress;
std::function<void()> noteConnectionOpened = nothing;
std::function<bool()> serverTrashEnabled = trashOn;
EditConnection editConnection;

void resetHooks() {
  registry().clear();
  letGoOfClosed();
  serverConnector = nullptr;
  lookUpConnectionName = noName;
  serverWindowsDidChange = nothing;
  editorForFile = noEditor;
  showConnectionsForNewTab = nothing;
  lookUpPublicAddress = noAddress;
  noteConnectionOpened = nothing;
  serverTrashEnabled = trashOn;
  editConnection = nullptr;
}

namespace {

std::shared_ptr<ServerWindowController> makeAndRegister(const std::string& id, const std::string& name) {
  if (!makeController) return nullptr;
  auto controller = makeController(id, name, std::nullopt);
  if (!controller) return nullptr;
  registry().push_back(controller);
  serverWindowsDidChange();
  return controller;
}

}  // namespace

void openServerWindow(const std::string& id, const std::string& name) {
  if (bringServerWindowToFront(id)) return;
  auto controller = makeAndRegister(id, name);
  if (!controller) return;
  controller->showWindow();
  controller->connect(false);
}

void openAsTab(const std::string& id, const std::string& name) { openServerWindow(id, name); }

bool bringServerWindowToFront(const std::string& id) {
  for (const auto& controller : registry()) {
    if (controller->connectionId() != id) continue;
    if (controller->hasWindow()) controller->bringToFront();
    return true;
  }
  return false;
}

std::vector<std::shared_ptr<ServerWindowController>> serverWindowsForConnection(const std::string& id) {
  std::vector<std::shared_ptr<ServerWindowController>> found;
  for (const auto& controller : registry()) {
    if (controller->connectionId() == id) found.push_back(controller);
  }
  return found;
}

std::shared_ptr<ServerWindowController> frontServerWindow() {
  auto& windows = registry();
  for (const auto& controller : windows) {
    if (controller->isFront()) return controller;
  }
  return windows.empty() ? nullptr : windows.back();
}

void serverWindowClosed(const ServerWindowController* controller) {
  auto& windows = registry();
  // Held until the next turn, so that the closing window's own call ends
  // before the controller does.
  bool found = false;
  for (auto it = windows.begin(); it != windows.end();) {
    if (it->get() == controller) {
      closing().push_back(*it);
      it = windows.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  serverWindowsDidChange();
  if (found) postToMain([] { letGoOfClosed(); });
}

}  // namespace tessaly::app::ServerWindows
