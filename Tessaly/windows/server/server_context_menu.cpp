// The right-click menus of a server window's folder outline and the
// invitations of its empty sidebar sections: laid out by their tables from
// the rows under the click, every item enabled, checked and carried out by
// the window's one rule, as the menu bar's items are.
#include <QAction>
#include <QMenu>
#include <QPointer>

#include "models/bridge/live_sync.h"
#include "windows/common/menu_mnemonics.h"
#include "windows/common/plain_text.h"
#include "windows/server/server_menu_bar.h"
#include "windows/folders/folder_content.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

// Each item carries its command and its title's key, so that the menu can
// be read back.
constexpr const char* COMMAND_PROPERTY = "contextCommand";
constexpr const char* KEY_PROPERTY = "textKey";

}  // namespace

void ServerWindow::buildContextMenus() {
  QPointer<ServerWindow> self(this);
  rows_->setMenuOpener([self](const QPoint& global, bool onRow) {
    if (self && self->hasWindow()) self->openContextMenu(global, onRow);
  });
}

ContextMenuFacts ServerWindow::contextMenuFacts() const {
  ContextMenuFacts facts;
  facts.hasSession = live_ && !closed_;
  facts.searchShown = content_->tree().isSearch();
  facts.serverTrashOn = ServerWindows::serverTrashEnabled && ServerWindows::serverTrashEnabled();
  const auto isPoint = [&](const Bytes& path) {
    return facts.hasSession && syncPointForFolder(live_->sync(), path).has_value();
  };
  for (const auto& item : actionItems()) {
    const RowFacts row{item->path, item->row.kind, item->row.display, item->isRoot};
    facts.rows.push_back({item->path, item->row.kind, item->row.display, item->row.domain, isArchiveRow(row),
                          isPoint(item->path)});
  }
  if (const std::optional<Bytes> target = targetFolder(commandFacts())) facts.targetIsSyncPoint = isPoint(*target);
  return facts;
}

QMenu* ServerWindow::contextMenu() const { return contextMenu_; }

void ServerWindow::openContextMenu(const QPoint& global, bool onRow) {
  if (contextMenu_) contextMenu_->close();
  auto* menu = new QMenu(rows_);
  menu->setObjectName("folderContextMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  keepMnemonics(menu);
  const ContextMenuFacts facts = contextMenuFacts();
  fillContextMenu(*menu, onRow ? rowMenu(facts) : emptyAreaMenu(facts));
  contextMenu_ = menu;
  menu->popup(global);
}

void ServerWindow::fillContextMenu(QMenu& menu, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& entry : entries) {
    QAction* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::separator: menu.addSeparator(); continue;
      case MenuEntry::Kind::submenu: {
        QMenu* submenu = menu.addMenu(qs(entry.menuTitle()));
        keepMnemonics(submenu);
        fillContextMenu(*submenu, entry.children);
        item = submenu->menuAction();
        break;
      }
      case MenuEntry::Kind::openWith: {
        // The applications of the menu bar's Open With, for the same row.
        QMenu* submenu = menu.addMenu(qs(entry.menuTitle()));
        keepMnemonics(submenu);
        ServerMenuBar::refill(submenu, ServerMenus::Filled::openWith);
        item = submenu->menuAction();
        break;
      }
      case MenuEntry::Kind::command: {
        item = menu.addAction(qs(entry.menuTitle()));
        QObject::connect(item, &QAction::triggered, this, [this, command = *entry.command] {
          if (!refusedKey(command)) perform(command);
        });
        break;
      }
    }
    item->setProperty(KEY_PROPERTY, QString::fromStdString(entry.key));
    if (!entry.command) continue;
    item->setProperty(COMMAND_PROPERTY, int(*entry.command));
    const std::optional<CommandState> state = validate(*entry.command);
    item->setEnabled(state && state->enabled);
    if (state && state->checked) {
      item->setCheckable(true);
      item->setChecked(*state->checked);
    }
  }
}

// Every section but the points' offers the command that would fill it,
// while the rule allows it there.
SidebarInvite ServerWindow::sidebarInvitation(SidebarSection section) {
  if (section == SidebarSection::sync) return syncInviteMenu();
  const std::optional<SectionInvitation> invitation = sectionInvitation(section, commandFacts());
  if (!invitation) return {};
  const std::optional<CommandState> state = validate(invitation->command);
  return sidebarInviteOffer(section, invitation->folder, state && state->enabled,
                            [self = QPointer<ServerWindow>(this), command = invitation->command] {
                              if (self && self->hasWindow()) performIn({self.data()}, command);
                            });
}

}  // namespace tessaly::app
