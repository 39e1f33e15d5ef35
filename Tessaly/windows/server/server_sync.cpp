// The server window's ways to its synchronisation points: the places'
// menus, the inspector's buttons and the sidebar's invitation, each handed
// to the family of the synchronisation commands (sync_family.cpp).
#include <QPointer>

#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

// A closure of the window's panes: it does nothing once the window closed.
template <class F>
auto whileOpen(ServerWindow* window, F body) {
  return [held = QPointer<ServerWindow>(window), body = std::move(body)](auto&&... arguments) {
    if (held && held->hasWindow()) body(*held, std::forward<decltype(arguments)>(arguments)...);
  };
}

}  // namespace

void ServerWindow::synchronizePoint(const std::string& id, SyncWay way, bool stopped) {
  syncCommands().synchronizePoint(id, way, stopped);
}

void ServerWindow::editSyncPoint(const std::string& id) { syncCommands().editSyncPoint(id); }

void ServerWindow::confirmRemoveSyncPoint(const std::string& id) { syncCommands().confirmRemoveSyncPoint(id); }

void ServerWindow::bindSyncActions() {
  InspectorModel::Actions& actions = inspectorModel_->actions;
  actions.linkSync = whileOpen(this, [](ServerWindow& window) { window.syncCommands().linkTargetFolder(); });
  actions.synchronize = whileOpen(this, [](ServerWindow& window) { window.syncCommands().synchronizeTargetFolder(SyncWay::toServer); });
  actions.fetchSync = whileOpen(this, [](ServerWindow& window) { window.syncCommands().synchronizeTargetFolder(SyncWay::fromServer); });
  actions.removeSync = whileOpen(this, [](ServerWindow& window) { window.syncCommands().removeTargetSyncPoint(); });
  actions.removePoint = whileOpen(this, [](ServerWindow& window, const std::string& id) { window.confirmRemoveSyncPoint(id); });
  actions.labelSync = whileOpen(this, [](ServerWindow& window, const std::string& id, const std::string& label) {
    window.syncCommands().labelSyncPoint(id, label);
  });
}

// The invitation of the points' section links the target folder while
// Link to Local Folder may run there.
SidebarInvite ServerWindow::syncInviteMenu() {
  const std::optional<Bytes> target = sync_->syncTargetFolder();
  const std::optional<CommandState> link = sync_->validate(Command::linkSyncFolder);
  return sidebarInviteOffer(SidebarSection::sync, target, link && link->enabled,
                            whileOpen(this, [](ServerWindow& window) { window.syncCommands().linkTargetFolder(); }));
}

}  // namespace tessaly::app
