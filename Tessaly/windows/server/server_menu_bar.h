// The server commands in a server window's menu bar: the items of the
// table put right after each menu's placeholder (earlier ones replaced),
// and the submenus filled from the window in front each time they open.
#pragma once

#include <functional>
#include <optional>

#include "models/common/commands.h"
#include "models/commands/server_menus.h"

class QAction;
class QMenu;
class QMenuBar;

namespace tessaly::app {

namespace ServerMenuBar {

// Puts the items into the menus of `bar`; `send` carries out a command of
// an item. Installing again replaces what an earlier installation put.
void install(QMenuBar* bar, std::function<void(Command)> send);
// The command of an item the installation made; none for any other item.
std::optional<Command> commandOf(const QAction* item);
// Fills a submenu of `kind` from the server window in front (its one
// disabled item, or nothing for the columns, when it gives none).
void refill(QMenu* menu, ServerMenus::Filled kind);

}  // namespace ServerMenuBar

}  // namespace tessaly::app
