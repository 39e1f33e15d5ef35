/*
 * Fills the inspector model's actions with closures that reach the window, its feed and its
 * session. They share one set of window hooks and, except for revealing a local folder, ask
 * whether the window is alive before they touch anything of it. Edits to bookmarks and sync points
 * go through the live session, then tell the window that its places changed.
 */
#include "windows/inspector/inspector_binding.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include "models/common/launch.h"
#include "models/bridge/texts.h"
#include "models/bridge/live_core.h"
#include "models/server/path_copies.h"
#include "shell/desktop_bus.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {

void bindInspector(InspectorModel& model, InspectorFeed& feed, InspectorWindow window) {
  // Shared by the closures, so the hooks last as long as any action that holds them, even past the
  // window itself.
  auto hooks = std::make_shared<InspectorWindow>(std::move(window));
  // What the window's session is, while the window is there.
  auto live = [hooks]() -> std::shared_ptr<ServerSession> {
    // Null has two sources, a window that is gone or a `live` hook that returns none, and callers
    // treat both alike.
    return hooks->alive() ? hooks->live() : nullptr;
  };
  auto copy = [hooks](const std::string& text) {
    if (!hooks->alive()) return;
    QGuiApplication::clipboard()->setText(qs(text));
    hooks->toast(texts::serverPathCopied());
  };
  InspectorModel::Actions& actions = model.actions;
  actions.rightsText = [live](std::uint32_t mode) { return live() ? rights_text(mode) : std::string(); };
  actions.allows = [hooks](InspectorCommand command) { return hooks->alive() && hooks->allows(command); };
  // The feed is held as a bare pointer, so it must exist for as long as `alive` answers true.
  actions.computeSize = [hooks, feed = &feed] {
    if (hooks->alive()) feed->computeSize();
  };
  actions.stopSize = [hooks, feed = &feed] {
    if (hooks->alive()) feed->stopSize();
  };
  actions.checkDomain = [hooks, feed = &feed] {
    // Permission is asked again at the moment of the call, not only when `allows` was last
    // queried.
    if (hooks->alive() && hooks->allows(InspectorCommand::checkDomain)) feed->checkDomain();
  };
  actions.copyPath = [hooks, copy] {
    if (!hooks->alive()) return;
    copy(joinedLines(hooks->selectedPaths()));
  };
  actions.copyText = copy;
  actions.copyLocal = copy;
  // The address of the item shown: a web page only, never another scheme.
  auto address = [&model, hooks]() -> std::optional<std::string> {
    // Comes before the model is read, since the model is held by reference only.
    if (!hooks->alive()) return std::nullopt;
    auto* one = std::get_if<InspectorModel::One>(&model.selection.get());
    if (!one || !one->webAddress) return std::nullopt;
    return one->webAddress->url;
  };
  actions.openAddress = [address] {
    if (auto url = address(); url && isWebAddress(*url)) openOnDesktop(QUrl(qs(*url)));
  };
  // Holds nothing of the window: the folder on this computer is shown
  // selected in the file manager, or opened where none answers.
  actions.revealLocal = [](const std::string& path) {
    revealInFileManager(qs(path), QUrl::fromLocalFile(qs(path)), [](const QUrl& folder) { openOnDesktop(folder); });
  };
  actions.removeBookmark = [hooks, live](const Bytes& path) {
    if (auto session = live()) {
      session->removeBookmark(path);
      hooks->placesChanged();
    }
  };
  actions.labelBookmark = [hooks, live](const Bytes& path, const std::string& label) {
    if (auto session = live()) {
      session->labelBookmark(path, label);
      hooks->placesChanged();
    }
  };
  actions.labelSync = [hooks, live](const std::string& id, const std::string& label) {
    auto session = live();
    if (!session) return;
    // Each point is a copy, so the new label reaches the session only through `savePoint`; an
    // unknown id changes nothing.
    for (SyncPointSummary point : session->sync().syncPoints()) {
      if (point.id != id) continue;
      point.label = label;
      session->sync().savePoint(std::move(point), [hooks](Expected<SyncPointSummary>) {
        // The save may finish after the window has closed, hence the second check.
        if (hooks->alive()) hooks->placesChanged();
      });
      return;
    }
  };
}

}  // namespace tessaly::app
