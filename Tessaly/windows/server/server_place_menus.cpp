// The server window's side of the gestures on its places: the sidebar's
// context menus and their actions on the trash, bookmarks, synchronisation
// points and edited files; bookmarks moved and made by drags; drops onto
// places and path segments, which go into their folders through the same
// rule and the same work as drops on the folder outline; and Copy Path of
// a segment.
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "models/bridge/session_news.h"
#include "windows/common/plain_text.h"
#include "windows/folders/server_path_bar.h"
#include "windows/server/server_sidebar.h"
#include "windows/server/server_window.h"
#include "windows/server/sidebar_gestures.h"

namespace tessaly::app {
namespace {

// The window's live session while it stands, else none.
std::shared_ptr<ServerSession> liveOf(const QPointer<ServerWindow>& window) {
  return window && window->hasWindow() ? window->liveSession() : nullptr;
}

// The list changed at once: the sidebar shows it before the save is told.
void bookmarksChanged(const QPointer<ServerWindow>& window) {
  if (window && window->sidebar()) window->sidebar()->controller().reload();
}

class WindowPlaceActions : public PlaceActions {
 public:
  explicit WindowPlaceActions(ServerWindow* window) : window_(window) {}

  void emptyTrash() override {
    if (!window_ || !window_->hasWindow()) return;
    const std::optional<CommandState> state = window_->validate(Command::emptyTrash);
    if (state && state->enabled) window_->perform(Command::emptyTrash);
  }
  void removeBookmark(const Bytes& path) override {
    if (auto live = liveOf(window_)) live->removeBookmark(path);
    bookmarksChanged(window_);
  }
  void synchronizePoint(const std::string& id, SyncWay way) override {
    if (window_ && window_->hasWindow()) window_->synchronizePoint(id, way, false);
  }
  void editSyncPoint(const std::string& id) override {
    if (window_ && window_->hasWindow()) window_->editSyncPoint(id);
  }
  void confirmRemoveSyncPoint(const std::string& id) override {
    if (window_ && window_->hasWindow()) window_->confirmRemoveSyncPoint(id);
  }
  // The edits' new states come back through the edits' news, which reload
  // the sidebar; nothing is shown of them here.
  void stopEditing(std::uint64_t number) override {
    withEdit(number, [](ServerSession& live, std::shared_ptr<EditSession> edit) {
      live.finishEdit(std::move(edit), [](bool) {});
    });
  }
  void resendEdit(std::uint64_t number) override {
    withEdit(number, [](ServerSession&, std::shared_ptr<EditSession> edit) { edit->send_now(); });
  }
  void sendSavedAs(std::uint64_t number, const std::string& name) override {
    withEdit(number, [&](ServerSession& live, std::shared_ptr<EditSession> edit) {
      live.sendEditInstead(std::move(edit), name, [](bool) {});
    });
  }
  void restoreVersion(std::uint64_t number, std::uint32_t version) override {
    withEdit(number, [&](ServerSession& live, std::shared_ptr<EditSession> edit) {
      live.restoreEditVersion(std::move(edit), version, [](bool) {});
    });
  }

 private:
  template <class F>
  void withEdit(std::uint64_t number, F then) {
    const std::shared_ptr<ServerSession> live = liveOf(window_);
    if (!live) return;
    if (std::shared_ptr<EditSession> edit = editSessionForNumber(number)) then(*live, std::move(edit));
  }

  QPointer<ServerWindow> window_;
};

class WindowDropActions : public SidebarDropActions {
 public:
  explicit WindowDropActions(ServerWindow* window) : window_(window) {}

  void moveBookmark(std::size_t from, std::size_t to) override {
    if (auto live = liveOf(window_)) live->moveBookmarks(from, to);
    bookmarksChanged(window_);
  }
  void addBookmark(const Bytes& path, std::size_t index) override {
    if (auto live = liveOf(window_)) live->addBookmark(path, index);
    bookmarksChanged(window_);
  }
  bool dropIntoFolder(const QMimeData& data, bool copyHeld, const Bytes& folder) override {
    return window_ && window_->hasWindow() && window_->acceptDropIntoFolder(data, copyHeld, folder);
  }

 private:
  QPointer<ServerWindow> window_;
};

SidebarDropWindow sidebarDropWindow(const QPointer<ServerWindow>& window) {
  SidebarDropWindow facts;
  const std::shared_ptr<ServerSession> live = liveOf(window);
  if (!live) return facts;
  facts.hasSession = true;
  facts.ready = live->session()->state().is<SessionState::Ready>();
  facts.connection = window->connectionId();
  for (const ServerBookmark& bookmark : live->bookmarks()) facts.bookmarks.push_back(bookmark.path);
  facts.intoFolder = [window](const QMimeData& data, bool copyHeld, const Bytes& folder) {
    return window ? window->validateDropIntoFolder(data, copyHeld, folder) : DropOperation::none;
  };
  return facts;
}

}  // namespace

void ServerWindow::bindPlaceGestures() {
  QPointer<ServerWindow> self(this);
  SidebarPlaceMenu::Hooks menu;
  menu.emptyTrashEnabled = [self] {
    if (!self || !self->hasWindow()) return false;
    const std::optional<CommandState> state = self->validate(Command::emptyTrash);
    return state && state->enabled;
  };
  menu.actions = std::make_shared<WindowPlaceActions>(this);
  placeMenu_ = new SidebarPlaceMenu(sidebar_, std::move(menu));

  SidebarDrops::Hooks drops;
  drops.window = [self] { return sidebarDropWindow(self); };
  drops.actions = std::make_shared<WindowDropActions>(this);
  sidebarDrops_ = new SidebarDrops(sidebar_, std::move(drops));

  ServerPathBar* bar = pathBar();
  bar->onCopyPath = [self](const Bytes& path) {
    const std::shared_ptr<ServerSession> live = liveOf(self);
    QGuiApplication::clipboard()->setText(live ? qs(display_path(path)) : QString());
  };
  bar->onDrop = [self](const QMimeData& data, bool copyHeld, const Bytes& path, bool perform) {
    if (!self || !self->hasWindow()) return DropAction::none;
    const DropOperation operation = self->validateDropIntoFolder(data, copyHeld, path);
    if (operation == DropOperation::none) return DropAction::none;
    if (perform && !self->acceptDropIntoFolder(data, copyHeld, path)) return DropAction::none;
    return dropActionOf(operation);
  };
}

}  // namespace tessaly::app
