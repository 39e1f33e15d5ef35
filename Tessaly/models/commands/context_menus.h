// The right-click menus of a server window's folder outline, as data: the
// row menu for the rows under the click and the menu of a click beside the
// rows, each an ordered list of entries (title key and its values, the
// command, a submenu), laid out afresh at each opening from what the
// window shows then; and the invitation of an empty sidebar section. Only
// the layout is here: every entry's state comes from the window's one
// rule, and nothing here reaches the server. Plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/bridge/listing_records.h"
#include "models/common/commands.h"
#include "models/commands/server_validation.h"
#include "models/server/sidebar_rail.h"

namespace tessaly::app {

// A row of the menu, as the layout reads it.
struct MenuRow {
  Bytes path;
  FolderRowKind kind = FolderRowKind::file;
  std::string display;
  bool domain = false;     // the folder of a web domain
  bool archive = false;    // an archive the server may open
  bool syncPoint = false;  // the folder of a synchronisation point
};

struct ContextMenuFacts {
  // The rows the commands act on: the right-clicked row alone when it lies
  // outside the selection, else the selected rows.
  std::vector<MenuRow> rows;
  bool hasSession = false;
  bool searchShown = false;
  // Deletions go to the server's trash.
  bool serverTrashOn = false;
  // Beside the rows: whether the folder the folder commands act on is a
  // synchronisation point's folder (false when there is none).
  bool targetIsSyncPoint = false;
};

struct MenuEntry {
  enum class Kind { command, separator, submenu, openWith };
  Kind kind = Kind::command;
  // The text key of the title and what it is formatted with.
  std::string key;
  std::vector<std::string> values;
  std::optional<std::int64_t> count;
  std::optional<Command> command;
  std::vector<MenuEntry> children;  // a submenu's entries

  // The title in the user's language.
  std::string title() const;
  // The same as the menu item's text, its mnemonic marked.
  std::string menuTitle() const;
};

// The menu of a click on a row, in its order.
std::vector<MenuEntry> rowMenu(const ContextMenuFacts& facts);
// The menu of a click beside the rows.
std::vector<MenuEntry> emptyAreaMenu(const ContextMenuFacts& facts);
// The synchronisation entries of a folder: the four of a point (with a
// session), else the one that makes a point.
std::vector<MenuEntry> syncEntries(bool hasSession, bool isSyncPoint);

// What an empty sidebar section invites: its command and the folder it
// would act on; none for the sections that invite nothing.
struct SectionInvitation {
  Command command = Command::addBookmark;
  std::optional<Bytes> folder;
  bool operator==(const SectionInvitation&) const = default;
};
std::optional<SectionInvitation> sectionInvitation(SidebarSection section, const WindowFacts& facts);

}  // namespace tessaly::app
