/*
 * Lays out the menus from one fixed table and the facts of the moment. For a click on rows,
 * rowMenu() walks the table, drops the lines that shows() refuses and turns each other line into
 * one or more entries, the folder and delete parts having helpers of their own. The menu beside
 * the rows is a fixed list, and both menus end their folder entries with those of syncEntries().
 * Nothing is kept between calls but the table, and whether a command is enabled is not decided
 * here.
 */
#include "models/commands/context_menus.h"

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using C = Command;
using Kind = MenuEntry::Kind;

// The parts of the row menu: plain commands, and the entries whose title
// or presence the rows decide.
enum class Part { command, separator, openWith, compress, copyAs, folderEntries, deleteEntries };
// When a line of the row menu shows.
enum class Shown { always, oneFile, oneArchive, oneFolder, search };

// One line of the table. The defaults make it a plain command that shows at every opening, so a
// line names only what differs.
struct Line {
  Part part = Part::command;
  const char* key = "";
  Command command = C::openItems;
  Shown shown = Shown::always;
};

// Only the part counts: rowMenu() makes a fresh separator() for it and never reads the default
// command.
const Line SEPARATOR{Part::separator};

// The row menu, top to bottom.
const std::vector<Line>& rowLines() {
  // Built at the first call and kept. Each group between two separators holds at least one line
  // that is always shown, so hiding the conditional ones never leaves two separators together or
  // one at the end. A new group needs such a line too.
  static const std::vector<Line> lines = {
      {Part::command, "server.menu.open", C::openItems},
      {Part::openWith, "server.menu.openWith", C::openWith, Shown::oneFile},
      {Part::command, "server.menu.preview", C::quickLook},
      {Part::command, "server.menu.getInfo", C::getInfo},
      {Part::command, "server.menu.collapseAll", C::collapseAll},
      SEPARATOR,
      {Part::command, "server.menu.newFolder", C::newFolder},
      {Part::command, "server.menu.newTextFile", C::newTextFile},
      SEPARATOR,
      {Part::command, "server.menu.download", C::downloadItems},
      {Part::command, "server.menu.downloadTo", C::downloadItemsTo},
      SEPARATOR,
      {Part::command, "server.menu.rename", C::renameItem},
      {Part::command, "server.menu.duplicate", C::duplicateItems},
      {Part::compress, "server.menu.compress", C::compressItems},
      {Part::command, "server.menu.decompress", C::decompressItem, Shown::oneArchive},
      SEPARATOR,
      {Part::command, "server.menu.copy", C::copy},
      {Part::copyAs, "server.menu.copyAs", C::copyNames},
      SEPARATOR,
      {Part::command, "server.menu.openWebAddress", C::openWebAddress},
      {Part::folderEntries, "", C::addBookmark, Shown::oneFolder},
      {Part::command, "server.menu.revealInFolder", C::revealInFolder, Shown::search},
      SEPARATOR,
      {Part::deleteEntries, "", C::deleteItems},
  };
  return lines;
}

// Leaves values and count unset, so the title is the text of the key alone.
MenuEntry item(std::string key, Command command) {
  MenuEntry entry;
  entry.key = std::move(key);
  entry.command = command;
  return entry;
}

MenuEntry separator() {
  MenuEntry entry;
  entry.kind = Kind::separator;
  return entry;
}

bool shows(Shown shown, const ContextMenuFacts& facts) {
  // Null for no row as for several, so the three cases for one row are false in both.
  const MenuRow* single = facts.rows.size() == 1 ? &facts.rows.front() : nullptr;
  switch (shown) {
    case Shown::always: return true;
    case Shown::oneFile:
      // Whatever is not a folder or a link to one counts as a file here, other special kinds
      // included.
      return single && single->kind != FolderRowKind::folder && single->kind != FolderRowKind::linkToFolder;
    case Shown::oneArchive: return single && single->archive;
    // A link to a folder gets none of the folder entries.
    case Shown::oneFolder: return single && single->kind == FolderRowKind::folder;
    case Shown::search: return facts.searchShown;
  }
  // Reached only by a value outside the enum, which hides the line.
  return false;
}

// The row is a real folder, since its table line shows only for Shown::oneFolder. Editing a domain
// and associating one run the same command under two titles; only dissociating is an entry more.
void addFolderEntries(std::vector<MenuEntry>& menu, const MenuRow& row, bool hasSession) {
  if (row.domain) {
    menu.push_back(item("server.menu.editDomain", C::associateDomain));
    menu.push_back(item("server.menu.dissociateDomain", C::dissociateDomain));
  } else {
    menu.push_back(item("server.menu.associateDomain", C::associateDomain));
  }
  menu.push_back(item("server.menu.addBookmark", C::addBookmark));
  for (MenuEntry& entry : syncEntries(hasSession, row.syncPoint)) menu.push_back(std::move(entry));
}

// One row is named, several counted; with the server's trash on, deleting
// for good follows as an item of its own.
void addDeleteEntries(std::vector<MenuEntry>& menu, const ContextMenuFacts& facts) {
  // Three rows with the trash on give trashMany with a count of 3, then deleteNow; one row with it
  // off gives deleteOne with its name and nothing after.
  const bool one = facts.rows.size() == 1;
  MenuEntry entry;
  entry.command = C::deleteItems;
  if (facts.serverTrashOn) entry.key = one ? "server.menu.trashOne" : "server.menu.trashMany";
  else entry.key = one ? "server.menu.deleteOne" : "server.menu.deleteMany";
  if (one) entry.values = {facts.rows.front().display};
  else entry.count = std::int64_t(facts.rows.size());
  menu.push_back(std::move(entry));
  if (facts.serverTrashOn) menu.push_back(item("server.menu.deleteNow", C::deleteNow));
}

}  // namespace

// The count wins over the values, and of the values only the first is used: a text with two values
// would need a change here and in menuTitle().
std::string MenuEntry::title() const {
  if (count) return localized(key, {TextValue::count(*count)});
  if (!values.empty()) return localized(key, {TextValue::text(values.front())});
  return localized(key);
}

std::string MenuEntry::menuTitle() const {
  if (count) return localizedMenu(key, {TextValue::count(*count)});
  if (!values.empty()) return localizedMenu(key, {TextValue::text(values.front())});
  return localizedMenu(key);
}

// Without a session even the folder of a point gets the single linking entry. Linking and editing
// share one command, so only the key tells them apart.
std::vector<MenuEntry> syncEntries(bool hasSession, bool isSyncPoint) {
  if (!hasSession || !isSyncPoint) return {item("sync.link", C::linkSyncFolder)};
  return {item("sync.synchronize", C::synchronizeFolder), item("sync.fetch", C::fetchSyncFolder),
          item("sync.edit", C::linkSyncFolder), item("sync.remove", C::removeSyncFolder)};
}

std::vector<MenuEntry> rowMenu(const ContextMenuFacts& facts) {
  std::vector<MenuEntry> menu;
  for (const Line& line : rowLines()) {
    // Must come before the parts are built: addFolderEntries() is given the front row unchecked,
    // and this test is what ensures there is one.
    if (!shows(line.shown, facts)) continue;
    switch (line.part) {
      case Part::command: menu.push_back(item(line.key, line.command)); break;
      case Part::separator: menu.push_back(separator()); break;
      case Part::openWith: {
        MenuEntry entry = item(line.key, line.command);
        // Key and command stay those of the table line; the kind alone sets it apart from a plain
        // entry.
        entry.kind = Kind::openWith;
        menu.push_back(std::move(entry));
        break;
      }
      case Part::compress: {
        MenuEntry entry = item(line.key, line.command);
        // Two rows or more are counted: two give compressMany with a count of 2, while one keeps
        // the table's key and no count.
        if (facts.rows.size() >= 2) {
          entry.key = "server.menu.compressMany";
          entry.count = std::int64_t(facts.rows.size());
        }
        menu.push_back(std::move(entry));
        break;
      }
      case Part::copyAs: {
        // The submenu itself carries no command, so the one in its table line is unused; the
        // children hold theirs.
        MenuEntry entry;
        entry.kind = Kind::submenu;
        entry.key = line.key;
        entry.children = {item("server.menu.copyName", C::copyNames), item("server.menu.copyPath", C::copyPaths),
                          item("server.menu.copyWebAddress", C::copyWebAddresses),
                          item("server.menu.copyScp", C::copyScpAddresses)};
        menu.push_back(std::move(entry));
        break;
      }
      case Part::folderEntries: addFolderEntries(menu, facts.rows.front(), facts.hasSession); break;
      case Part::deleteEntries: addDeleteEntries(menu, facts); break;
    }
  }
  return menu;
}

// Reads no rows. The session and the target folder decide the last entries: four for a
// synchronisation point with a session, one otherwise.
std::vector<MenuEntry> emptyAreaMenu(const ContextMenuFacts& facts) {
  std::vector<MenuEntry> menu = {
      item("server.menu.newFolder", C::newFolder),     item("server.menu.newTextFile", C::newTextFile),
      item("server.menu.upload", C::uploadItems),      item("server.menu.paste", C::paste),
      separator(),
      item("server.menu.refresh", C::refresh),         item("server.menu.showHidden", C::toggleHiddenFiles),
      item("server.menu.collapseAll", C::collapseAll),
      separator(),
      item("server.menu.getInfo", C::getInfo),         item("server.menu.addBookmark", C::addBookmark),
  };
  for (MenuEntry& entry : syncEntries(facts.hasSession, facts.targetIsSyncPoint)) menu.push_back(std::move(entry));
  return menu;
}

// The folder may be none while the command is still given; a section that invites nothing gives no
// invitation at all.
std::optional<SectionInvitation> sectionInvitation(SidebarSection section, const WindowFacts& facts) {
  switch (section) {
    case SidebarSection::domains: return SectionInvitation{C::associateDomain, targetFolder(facts)};
    case SidebarSection::sync: return SectionInvitation{C::linkSyncFolder, targetFolder(facts)};
    case SidebarSection::bookmarks: {
      // One row is offered whatever its kind: the rule refuses a file.
      if (facts.rows.size() == 1) return SectionInvitation{C::addBookmark, facts.rows.front().path};
      // Reached with no row or with several, where no single path can be offered.
      return SectionInvitation{C::addBookmark, folderForRows(facts, facts.selected)};
    }
    case SidebarSection::server:
    case SidebarSection::edits: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tessaly::app
