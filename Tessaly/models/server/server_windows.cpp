/*
 * Keeps the open server windows in one shared list and saves what is needed to open them again at
 * the next start. The open and restore functions have a controller made by the factory, register
 * it and have it connect; frontServerWindow combines the list with the order of activation. A
 * close takes the controller out of both at once but destroys it only at the next turn of the
 * event loop. Saving turns the list into one CBOR record per controller, grouped by window, and
 * restoreSavedWindows reads those records back into windows and tabs. The lists are plain statics
 * without locks; only encoded records are passed to the writer thread.
 */
#include "models/server/server_windows.h"

#include <QCborMap>
#include <QCborValue>
#include <QThreadPool>
#include <QVariantList>
#include <algorithm>

#include "models/bridge/live_connector.h"
#include "models/bridge/live_session.h"
#include "models/common/main_thread.h"
#include "models/common/user_defaults.h"
#include "models/folders/editors.h"

namespace tessaly::app {

// An absent optional gets no key at all, so decoding can tell a missing path from an empty one.
// Paths go in as byte arrays, since a server's path need not be valid UTF-8 and a text string
// would change such bytes.
QByteArray encodeRestoration(const RestorationRecord& record) {
  QCborMap map;
  map.insert(QStringLiteral("connection"), QString::fromStdString(record.connection));
  map.insert(QStringLiteral("name"), QString::fromStdString(record.name));
  if (record.path) map.insert(QStringLiteral("path"), QByteArray::fromStdString(*record.path));
  if (record.folder) map.insert(QStringLiteral("folder"), QByteArray::fromStdString(*record.folder));
  if (record.frame) map.insert(QStringLiteral("frame"), qint64(*record.frame));
  if (record.chosen) map.insert(QStringLiteral("chosen"), true);
  return map.toCborValue().toCbor();
}

// Gives nothing for input that is empty, over the limit, not a CBOR map or without a connection
// id. Every other field is optional: one of the wrong type is dropped and the rest of the record
// still counts.
std::optional<RestorationRecord> decodeRestoration(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > RESTORATION_RECORD_LIMIT) return std::nullopt;
  QCborParserError error;
  const QCborValue value = QCborValue::fromCbor(bytes, &error);
  if (error.error != QCborError::NoError || !value.isMap()) return std::nullopt;
  const QCborMap map = value.toMap();
  const QCborValue connection = map.value(QStringLiteral("connection"));
  if (!connection.isString() || connection.toString().isEmpty()) return std::nullopt;
  RestorationRecord record;
  record.connection = connection.toString().toStdString();
  record.name = map.value(QStringLiteral("name")).toString().toStdString();
  const QCborValue path = map.value(QStringLiteral("path"));
  if (path.isByteArray()) record.path = path.toByteArray().toStdString();
  const QCborValue folder = map.value(QStringLiteral("folder"));
  if (folder.isByteArray()) record.folder = folder.toByteArray().toStdString();
  const QCborValue frame = map.value(QStringLiteral("frame"));
  // Checked before narrowing: 4294967296 would otherwise become 0 and put the tab into frame 0. A
  // frame out of range is left unset, which gives the record a window of its own.
  if (frame.isInteger() && frame.toInteger() >= 0 && frame.toInteger() <= UINT32_MAX) {
    record.frame = std::uint32_t(frame.toInteger());
  }
  record.chosen = map.value(QStringLiteral("chosen")).toBool(false);
  return record;
}

// The registry is in order of registration, so the first match decides, and the next window of the
// connection takes over once that one has closed. False for a controller that is not registered.
bool ServerWindowController::isFirstWindowOfConnection() const {
  for (const auto& controller : ServerWindows::registry()) {
    if (controller->connectionId() == connectionId()) return controller.get() == this;
  }
  return false;
}

std::vector<EditSummary> ServerWindowController::pendingEdits(const ServerSession& session) const {
  std::vector<EditSummary> pending;
  for (auto& edit : session.edits()) {
    if (edit.unsent) pending.push_back(std::move(edit));
  }
  return pending;
}

// Tests for presence, not content: with "/a/b" selected while "/a" is shown the result is "/a/b",
// and with nothing selected it is "/a". A present but empty path also wins over the later ones.
std::optional<Bytes> restorationPathOf(const std::optional<Bytes>& firstSelected,
                                       const std::optional<Bytes>& folderShown,
                                       const std::optional<Bytes>& startFolder) {
  if (firstSelected) return firstSelected;
  if (folderShown) return folderShown;
  return startFolder;
}

namespace ServerWindows {

// Owns the controllers, in the order they were registered. That order matters: it decides the
// first window of a connection, the order of the saved frames and the fallback of
// frontServerWindow.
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

// The list is moved to a local first, so the controllers are destroyed on return, when closing()
// is already empty. A destructor that closes another window can then add to the list without
// disturbing the one being destroyed.
void letGoOfClosed() {
  auto leaving = std::move(closing());
  closing().clear();
}

// The registered windows by their last activation, the latest last. Only
// compared, never followed: a window leaves it as it leaves the registry.
std::vector<const ServerWindowController*>& activations() {
  static std::vector<const ServerWindowController*> order;
  return order;
}

// While true, both save functions do nothing, so windows closing one by one during a quit do not
// shrink the saved list.
bool restorationKept = false;

std::optional<std::string> noName(const std::string&) { return std::nullopt; }
void nothing() {}
// Answers through postToMain instead of calling `done` directly, so the caller is not called back
// from inside its own request.
void noAddress(std::function<void(std::optional<std::string>)> done) {
  postToMain([done = std::move(done)] { done(std::nullopt); });
}
bool trashOn() { return true; }

}  // namespace

// While this is empty, or when it returns null, no window is registered and the open and restore
// functions give up quietly.
Factory makeController;
std::shared_ptr<ServerConnecting> serverConnector;
std::function<std::optional<std::string>(const std::string&)> lookUpConnectionName = noName;
std::function<void()> serverWindowsDidChange = nothing;
std::function<void()> showConnectionsForNewTab = nothing;
std::function<void(std::function<void(std::optional<std::string>)>)> lookUpPublicAddress = noAddress;
std::function<void()> noteConnectionOpened = nothing;
std::function<bool()> serverTrashEnabled = trashOn;
std::function<void()> readNews = nothing;
ConnectionEditorHook showConnectionEditor;

// The controllers are let go before the hooks are replaced, so a destructor that calls a hook
// still finds the one that was set. Closed windows still waiting for their turn are destroyed here
// at once.
void resetHooks() {
  registry().clear();
  activations().clear();
  letGoOfClosed();
  restorationKept = false;
  serverConnector = nullptr;
  lookUpConnectionName = noName;
  serverWindowsDidChange = nothing;
  settingsEditorFor = noSettingsEditor;
  showConnectionsForNewTab = nothing;
  lookUpPublicAddress = noAddress;
  noteConnectionOpened = nothing;
  serverTrashEnabled = trashOn;
  readNews = nothing;
  showConnectionEditor = nullptr;
}

namespace {

// Registers before any window shows, so a second request for the same id already finds this
// controller. Telling serverWindowsDidChange is left to the callers, as each has its own moment
// for it.
std::shared_ptr<ServerWindowController> makeAndRegister(const std::string& id, const std::string& name,
                                                        std::optional<Bytes> startFolder) {
  if (!makeController) return nullptr;
  auto controller = makeController(id, name, std::move(startFolder));
  if (!controller) return nullptr;
  registry().push_back(controller);
  return controller;
}

// `besides` is the controller about to be shown, which is already registered and must not be
// placed relative to itself.
ServerWindowController* keyServerWindow(const ServerWindowController* besides) {
  for (const auto& controller : registry()) {
    if (controller.get() != besides && controller->hasWindow() && controller->isFront()) return controller.get();
  }
  return nullptr;
}

}  // namespace

void openServerWindow(const std::string& id, const std::string& name) {
  if (bringServerWindowToFront(id)) return;
  auto controller = makeAndRegister(id, name, std::nullopt);
  if (!controller) return;
  controller->showWindow(keyServerWindow(controller.get()));
  // Told once the window shows: the application closes the Connections
  // window then, and a screen left without any window would end it.
  serverWindowsDidChange();
  controller->connect(false);
}

void openAsTab(const std::string& id, const std::string& name) {
  if (bringServerWindowToFront(id)) return;
  // Asked before the new controller is registered: with no activation noted yet, frontServerWindow
  // falls back to the last registered one, which would then be the new controller itself.
  auto front = frontServerWindow();
  if (!front || !front->hasWindow()) return openServerWindow(id, name);
  auto controller = makeAndRegister(id, name, std::nullopt);
  if (!controller) return;
  front->addTab(*controller);
  controller->bringToFront();
  serverWindowsDidChange();
  controller->connect(false);
}

// True means that the connection already has a controller, even one whose window does not exist
// yet; callers take it as a reason not to make a second.
bool bringServerWindowToFront(const std::string& id) {
  for (const auto& controller : registry()) {
    if (controller->connectionId() != id) continue;
    if (controller->hasWindow()) controller->bringToFront();
    return true;
  }
  return false;
}

// Returns owning copies, so a caller may close windows while walking the result, though each close
// changes the registry.
std::vector<std::shared_ptr<ServerWindowController>> serverWindowsForConnection(const std::string& id) {
  std::vector<std::shared_ptr<ServerWindowController>> found;
  for (const auto& controller : registry()) {
    if (controller->connectionId() == id) found.push_back(controller);
  }
  return found;
}

// With A, B and C registered and activations B, A, the result is A. Without any activation it is
// C, the last registered, and with no windows it is null.
std::shared_ptr<ServerWindowController> frontServerWindow() {
  auto& windows = registry();
  const auto& order = activations();
  for (auto latest = order.rbegin(); latest != order.rend(); ++latest) {
    for (const auto& controller : windows) {
      if (controller.get() == *latest) return controller;
    }
  }
  return windows.empty() ? nullptr : windows.back();
}

std::shared_ptr<ServerWindowController> controllerForWindow(const QObject* window) {
  // A controller can be without a window object, so a null argument could otherwise match one of
  // those.
  if (!window) return nullptr;
  for (const auto& controller : registry()) {
    if (controller->windowObject() == window) return controller;
  }
  return nullptr;
}

void serverWindowActivated(const ServerWindowController* controller) {
  const bool registered = std::any_of(registry().begin(), registry().end(),
                                      [&](const auto& held) { return held.get() == controller; });
  // The order holds bare pointers. Noting a controller that has already left the registry would
  // leave its pointer behind, and a later controller at the same address could be taken for it.
  if (!registered) return;
  auto& order = activations();
  // Erased before it is added, so each controller stands in the order once: A activated in [A, B]
  // gives [B, A].
  std::erase(order, controller);
  order.push_back(controller);
}

void serverWindowClosed(const ServerWindowController* controller) {
  auto& windows = registry();
  // Held until the next turn, so that the closing window's own call ends
  // before the controller does.
  bool found = false;
  for (auto it = windows.begin(); it != windows.end();) {
    if (it->get() == controller) {
      // Copied to the closing list before the erase, which could otherwise drop the last reference
      // while the controller is still running its close.
      closing().push_back(*it);
      it = windows.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  std::erase(activations(), controller);
  // Saved after the erase, so the records no longer hold the closed window.
  if (found) saveRestoration();
  serverWindowsDidChange();
  // Several closes in one turn post several calls; the first lets go of them all and the others
  // find an empty list.
  if (found) postToMain([] { letGoOfClosed(); });
}

// Null when the connection's name is no longer known, when it already has a window or when no
// controller could be made. It does not call showWindow; restoreSavedWindows does so once it knows
// which tabs belong together.
std::shared_ptr<ServerWindowController> restoreServerWindow(const std::string& id,
                                                            std::optional<Bytes> path,
                                                            std::optional<Bytes> folder) {
  auto name = lookUpConnectionName(id);
  if (!name) return nullptr;
  if (!serverWindowsForConnection(id).empty()) return nullptr;
  auto controller = makeAndRegister(id, *name, std::move(path));
  if (!controller) return nullptr;
  if (folder) controller->showAgainAt(std::move(*folder));
  serverWindowsDidChange();
  controller->connect(true);
  return controller;
}

namespace {

// The records of the open windows, in their order.
QVariantList restorationRecords() {
  // The windows in the order their first tab was opened, each with its
  // tabs in the order they stand.
  std::vector<std::vector<ServerWindowController*>> frames;
  // Runs parallel to `frames`: the key at index i belongs to the tabs at index i.
  std::vector<const void*> frameKeys;
  for (const auto& controller : registry()) {
    const void* key = controller->windowObject();
    // A controller without a window object is keyed by its own address; a shared null key would
    // make all such controllers tabs of one window.
    if (!key) key = controller.get();
    const auto found = std::find(frameKeys.begin(), frameKeys.end(), key);
    if (found == frameKeys.end()) {
      frameKeys.push_back(key);
      frames.push_back({controller.get()});
    } else {
      frames[std::size_t(found - frameKeys.begin())].push_back(controller.get());
    }
  }
  QVariantList records;
  for (std::size_t number = 0; number < frames.size(); ++number) {
    auto& tabs = frames[number];
    std::stable_sort(tabs.begin(), tabs.end(),
                     [](const auto* a, const auto* b) { return a->tabIndex() < b->tabIndex(); });
    // A window with a single tab is saved without a frame. With A alone and B and C as tabs, A has
    // none and B and C both get 1.
    const bool tabbed = tabs.size() > 1;
    for (const ServerWindowController* tab : tabs) {
      RestorationRecord record{tab->connectionId(), tab->connectionName(), tab->restorationPath(),
                               tab->restorationFolder()};
      if (tabbed) {
        record.frame = std::uint32_t(number);
        record.chosen = tab->isChosenTab();
      }
      records.append(encodeRestoration(record));
    }
  }
  return records;
}

// Written only when they changed: each write syncs the whole file to disk.
void writeRestoration(QSettings& defaults, const QVariantList& records) {
  if (defaults.value(RESTORATION_KEY) != QVariant(records)) defaults.setValue(RESTORATION_KEY, records);
}

// The one thread that writes the records handed to it, in turn; and the
// records last handed to it or written.
QThreadPool& restorationWriter() {
  // Never deleted, so no pool is destroyed among the statics at exit. The single thread keeps the
  // writes in the order they were handed over, so older records cannot land on newer ones.
  static QThreadPool* const writer = [] {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    return pool;
  }();
  return *writer;
}
QVariantList& restorationWritten() {
  static QVariantList written;
  return written;
}

}  // namespace

// Writes before it returns. Waiting for the writer first keeps a queued older list from
// overwriting this one afterwards.
void saveRestoration() {
  if (restorationKept) return;
  QVariantList records = restorationRecords();
  // After what the writer was handed, whatever it was.
  restorationWriter().waitForDone();
  writeRestoration(*userDefaults(), records);
  restorationWritten() = std::move(records);
}

void saveRestorationSoon() {
  if (restorationKept) return;
  QVariantList records = restorationRecords();
  // Compared with what was last handed over, not with the file, so repeated calls without a change
  // queue no work even while the write is still waiting.
  if (records == restorationWritten()) return;
  restorationWritten() = records;
  // To the file of the defaults now, whatever they name later.
  const QString file = userDefaults()->fileName();
  restorationWriter().start([file, records = std::move(records)] {
    // The job has a QSettings of its own instead of sharing the main thread's object; its
    // destructor at the end of the job writes out what changed.
    QSettings defaults(file, QSettings::IniFormat);
    writeRestoration(defaults, records);
  });
}

void keepRestorationForQuit() {
  // Must come before the flag is set, since saveRestoration returns early once it is.
  saveRestoration();
  restorationKept = true;
}

std::size_t restoreSavedWindows() {
  const QVariantList saved = userDefaults()->value(RESTORATION_KEY).toList();
  struct Restored {
    std::shared_ptr<ServerWindowController> controller;
    bool chosen = false;
  };
  // The windows to show, each with its tabs in their order.
  std::vector<std::vector<Restored>> frames;
  std::optional<std::uint32_t> lastFrame;
  std::size_t opened = 0;
  for (const QVariant& bytes : saved) {
    auto record = decodeRestoration(bytes.toByteArray());
    if (!record) continue;
    auto controller =
        restoreServerWindow(record->connection, std::move(record->path), std::move(record->folder));
    if (!controller) continue;
    ++opened;
    // Joins only neighbouring records with the same frame: none, 1, 1 gives two windows, the
    // second with two tabs. The first test matters because two absent frames compare equal, yet
    // each such record is a window of its own. A skipped record leaves lastFrame alone, so the
    // tabs around it stay together.
    const bool sameFrame = record->frame && lastFrame == record->frame && !frames.empty();
    if (!sameFrame) frames.emplace_back();
    frames.back().push_back({std::move(controller), record->chosen});
    lastFrame = record->frame;
  }
  // The first window at the saved frame, each further one below the one
  // before; the tabs join their window's first one in their order, and the
  // one it showed comes to the front.
  ServerWindowController* previous = nullptr;
  for (const auto& tabs : frames) {
    ServerWindowController* first = tabs.front().controller.get();
    first->showWindow(previous);
    ServerWindowController* last = first;
    ServerWindowController* chosen = first;
    for (std::size_t i = 1; i < tabs.size(); ++i) {
      // Each tab is added to the one before it rather than to the first, which carries the saved
      // order along.
      last->addTab(*tabs[i].controller);
      last = tabs[i].controller.get();
    }
    for (const auto& tab : tabs) {
      // Without a chosen tab the first one stays chosen; if several are marked, the last wins.
      if (tab.chosen) chosen = tab.controller.get();
    }
    if (tabs.size() > 1) chosen->bringToFront();
    previous = first;
  }
  // Replaces the saved list by what really opened, so records that could not be read or restored
  // drop out of it.
  saveRestoration();
  return opened;
}

}  // namespace ServerWindows
}  // namespace tessaly::app
