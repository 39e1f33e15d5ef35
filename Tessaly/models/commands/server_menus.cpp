/*
 * Keeps one ordered table of commands and derives from it both the menus and the keyboard lookup.
 * The table is built on the first call of entries() and then shared; layout() splits it by place,
 * while matchKey() searches it in the same order. Laid-out items point back to their entry by slot
 * number, so the order of the table shapes separators, submenus and key matches alike.
 */
#include "models/commands/server_menus.h"

#include <array>

#include "models/bridge/texts.h"
#include "models/server/server_windows.h"

namespace tessaly::app::ServerMenus {
namespace {

using K = QKeyCombination;
constexpr Qt::KeyboardModifiers CTRL = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers SHIFT = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ALT = Qt::AltModifier;
// The modifiers that count in a key match. A table key using another one could not match, because
// matchKey strips the rest from the pressed key.
constexpr Qt::KeyboardModifiers KEY_FLAGS = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Takes the title as a function and stores it uncalled, so its text is made when the menus are
// installed and not when the table is built.
Entry entry(Place place, std::function<std::string()> title, Command command, std::vector<K> keys = {},
            bool alternate = false, bool keyOnly = false) {
  return Entry{place, std::move(title), command, std::move(keys), alternate, keyOnly};
}

// Deletions go to the server's trash while the setting says so.
std::string deleteTitle() {
  // The setting is read at each call, which is why the table holds this function and not its
  // result.
  return ServerWindows::serverTrashEnabled() ? texts::menu::serverMenuTrash() : texts::menu::serverMenuDelete();
}

// The order of the rows has meaning. An empty slot belongs to the place of the entry before it,
// the first key of an entry is the one shown, and when two entries share a key the earlier one
// wins. SLOT_COUNT in the header states the number of rows, separators included, and has to change
// with them.
std::vector<std::optional<Entry>> makeEntries() {
  using P = Place;
  using C = Command;
  const std::optional<Entry> separator;
  return {
      entry(P::file, texts::menu::menuFileNewTab, C::newTab, {K(CTRL, Qt::Key_T)}, false, true),
      entry(P::file, texts::menu::serverMenuNewFolder, C::newFolder, {K(CTRL | SHIFT, Qt::Key_N)}),
      entry(P::file, texts::menu::serverMenuNewTextFile, C::newTextFile, {K(CTRL | ALT, Qt::Key_N)}),
      separator,
      entry(P::file, texts::menu::serverMenuOpen, C::openItems, {K(CTRL, Qt::Key_O)}),
      entry(P::file, texts::menu::serverMenuPreview, C::quickLook, {K(CTRL, Qt::Key_Y)}),
      entry(P::file, texts::menu::serverMenuGetInfo, C::getInfo, {K(CTRL, Qt::Key_I)}),
      separator,
      entry(P::file, texts::menu::serverMenuUpload, C::uploadItems, {K(CTRL | SHIFT, Qt::Key_U)}),
      entry(P::file, texts::menu::serverMenuDownload, C::downloadItems, {K(CTRL | SHIFT, Qt::Key_D)}),
      entry(P::file, texts::menu::serverMenuDownloadTo, C::downloadItemsTo),
      separator,
      entry(P::file, texts::menu::serverMenuRename, C::renameItem, {K(Qt::Key_F2)}),
      entry(P::file, texts::menu::serverMenuDuplicate, C::duplicateItems, {K(CTRL, Qt::Key_D)}),
      entry(P::file, texts::menu::serverMenuCompress, C::compressItems),
      entry(P::file, texts::menu::serverMenuDecompress, C::decompressItem),
      separator,
      entry(P::file, deleteTitle, C::deleteItems, {K(Qt::Key_Delete)}),
      entry(P::file, texts::menu::serverMenuDeleteNow, C::deleteNow, {K(SHIFT, Qt::Key_Delete)}, true),
      entry(P::edit, texts::menu::serverMenuMoveHere, C::moveItemsHere, {K(CTRL | ALT, Qt::Key_V)}),
      entry(P::edit, texts::menu::serverMenuCopyPath, C::copyPaths, {K(CTRL | ALT, Qt::Key_C)}),
      entry(P::edit, texts::menu::serverMenuCopyWebAddress, C::copyWebAddresses, {K(CTRL | ALT | SHIFT, Qt::Key_C)}),
      separator,
      entry(P::edit, texts::menu::serverMenuFind, C::focusSearch, {K(CTRL, Qt::Key_F)}),
      entry(P::view, texts::menu::serverMenuSidebarNarrow, C::toggleSidebar, {K(Qt::Key_F9)}),
      entry(P::view, texts::menu::serverMenuToggleInspector, C::toggleInspector, {K(CTRL | ALT, Qt::Key_I)}),
      entry(P::view, texts::menu::serverMenuPathBar, C::togglePathBar, {K(CTRL | ALT, Qt::Key_P)}),
      separator,
      entry(P::view, texts::menu::serverMenuShowHidden, C::toggleHiddenFiles, {K(CTRL, Qt::Key_H)}),
      entry(P::view, texts::menu::serverMenuFoldersFirst, C::toggleFoldersFirst),
      entry(P::go, texts::menu::serverMenuBack, C::goBack, {K(ALT, Qt::Key_Left), K(CTRL, Qt::Key_BracketLeft)}),
      entry(P::go, texts::menu::serverMenuForward, C::goForward, {K(ALT, Qt::Key_Right), K(CTRL, Qt::Key_BracketRight)}),
      entry(P::go, texts::menu::serverMenuParent, C::goToParent, {K(CTRL, Qt::Key_Up)}),
      entry(P::go, texts::menu::serverMenuExpandFolder, C::openItems, {K(CTRL, Qt::Key_Down)}),
      entry(P::go, texts::menu::serverMenuCollapseAll, C::collapseAll, {K(CTRL | SHIFT, Qt::Key_Left)}),
      separator,
      entry(P::go, texts::menu::serverMenuHome, C::goHome, {K(CTRL | SHIFT, Qt::Key_H)}),
      entry(P::go, texts::menu::serverMenuRoot, C::goRoot),
      separator,
      entry(P::go, texts::menu::serverMenuGoToFolder, C::goToFolder, {K(CTRL | SHIFT, Qt::Key_G)}),
      separator,
      entry(P::go, texts::menu::serverMenuAddBookmark, C::addBookmark, {K(CTRL, Qt::Key_B)}),
      entry(P::go, texts::menu::serverMenuRevealInFolder, C::revealInFolder, {K(CTRL | SHIFT, Qt::Key_R)}),
      entry(P::server, texts::menu::serverMenuOpenWebAddress, C::openWebAddress, {K(CTRL | SHIFT, Qt::Key_O)}),
      separator,
      entry(P::server, texts::menu::serverMenuAssociateDomain, C::associateDomain),
      entry(P::server, texts::menu::serverMenuCheckDomain, C::checkDomain),
      entry(P::server, texts::menu::serverMenuDissociateDomain, C::dissociateDomain),
      separator,
      entry(P::server, texts::menu::syncSynchronize, C::synchronizeFolder, {K(CTRL | ALT, Qt::Key_S)}),
      entry(P::server, texts::menu::syncFetch, C::fetchSyncFolder),
      entry(P::server, texts::menu::syncLink, C::linkSyncFolder),
      entry(P::server, texts::menu::syncRemove, C::removeSyncFolder),
      separator,
      entry(P::server, texts::menu::serverMenuRights, C::editRights),
      entry(P::server, texts::menu::inspectorApplyInside, C::applyRightsInside),
      entry(P::server, texts::menu::serverMenuWebRights, C::restoreWebRights),
      entry(P::server, texts::menu::serverMenuComputeSize, C::computeSize),
      entry(P::server, texts::menu::serverMenuEmptyFolder, C::emptyFolder),
      entry(P::server, texts::menu::serverMenuEmptyTrash, C::emptyTrash),
      separator,
      entry(P::server, texts::menu::serverMenuRefresh, C::refresh, {K(CTRL, Qt::Key_R), K(Qt::Key_F5)}),
      entry(P::server, texts::menu::serverMenuReconnect, C::reconnect),
      entry(P::server, texts::menu::serverMenuDisconnect, C::disconnect),
      entry(P::server, texts::menu::commonEditConnection, C::editConnection),
      entry(P::window, texts::menu::serverMenuTransfers, C::showTransfers, {K(CTRL, Qt::Key_J)}),
  };
}

// The submenus that follow an entry.
std::vector<Item> itemsAfter(const Entry& entry) {
  using Kind = Item::Kind;
  // The place is tested as well as the command, because openItems stands in the table twice: under
  // file with Ctrl+O and under go with Ctrl+Down. Only the file one is followed by the submenu.
  if (entry.place == Place::file && entry.command == Command::openItems) return {{Kind::filled, 0, Filled::openWith}};
  if (entry.place == Place::view && entry.command == Command::toggleFoldersFirst) {
    return {{Kind::sortBy}, {Kind::filled, 0, Filled::columns}};
  }
  if (entry.place == Place::go && entry.command == Command::goRoot) {
    return {{Kind::filled, 0, Filled::bookmarks}, {Kind::filled, 0, Filled::domains}};
  }
  return {};
}

}  // namespace

std::optional<Place> placeOfRaw(int raw) {
  // The range is checked before the cast because Place is stored in eight bits: 5 gives window and
  // 6 gives none, but an unchecked 256 would wrap round to file.
  if (raw < 0 || raw >= PLACE_COUNT) return std::nullopt;
  return Place(raw);
}

const std::vector<std::optional<Entry>>& entries() {
  // Built once, at the first call, and kept until the program ends, so references to the table and
  // slot numbers stay valid.
  static const std::vector<std::optional<Entry>> table = makeEntries();
  return table;
}

// Walks the table once and appends to the list of each entry's place. For the file menu, slot 0 is
// key-only and skipped, slots 1 and 2 become items, the empty slot 3 sets the waiting flag, and
// slot 4 then adds a separator, its own item and the submenu that follows it.
std::vector<std::vector<Item>> layout() {
  std::vector<std::vector<Item>> places(PLACE_COUNT);
  std::array<bool, PLACE_COUNT> waiting{};
  std::optional<Place> last;
  const auto& table = entries();
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    const std::optional<Entry>& entry = table[slot];
    if (!entry) {
      // An empty slot only leaves a note for its place. The separator is added when a later entry
      // of that place arrives, so several in a row become one and a trailing one disappears.
      if (last) waiting[int(*last)] = true;
      continue;
    }
    // Skipped before `last` is set and before the waiting flag is used, so a key-only entry
    // neither takes a separator nor decides where the next one goes.
    if (entry->keyOnly) continue;
    std::vector<Item>& items = places[int(entry->place)];
    // The exchange has to come first in the condition: it clears the flag even when the place is
    // still empty, and the separator is then dropped instead of showing up later.
    if (std::exchange(waiting[int(entry->place)], false) && !items.empty()) items.push_back({Item::Kind::separator});
    items.push_back({Item::Kind::entry, slot});
    for (const Item& after : itemsAfter(*entry)) items.push_back(after);
    last = entry->place;
  }
  return places;
}

std::string filledTitle(Filled kind) {
  switch (kind) {
    case Filled::openWith: return texts::menu::serverMenuOpenWith();
    case Filled::columns: return texts::menu::menuViewColumns();
    case Filled::bookmarks: return texts::menu::menuGoBookmarks();
    case Filled::domains: return texts::menu::menuGoDomains();
  }
  return {};
}

std::optional<std::string> filledNoneTitle(Filled kind) {
  switch (kind) {
    case Filled::openWith: return texts::menu::menuFileOpenWithNone();
    // The columns submenu has no text for an empty state, so none is returned rather than an empty
    // title.
    case Filled::columns: return std::nullopt;
    case Filled::bookmarks: return texts::menu::menuGoBookmarksNone();
    case Filled::domains: return texts::menu::menuGoDomainsNone();
  }
  return std::nullopt;
}

std::optional<Command> matchKey(int key, Qt::KeyboardModifiers modifiers) {
  // Flags outside KEY_FLAGS are dropped, so Ctrl+Up still finds goToParent when the keypad flag
  // comes with it. The remaining modifiers must match exactly: Ctrl+Shift+N makes a new folder,
  // while Ctrl+N matches nothing.
  const QKeyCombination pressed(modifiers & KEY_FLAGS, Qt::Key(key));
  for (const std::optional<Entry>& entry : entries()) {
    if (!entry) continue;
    // Every key of an entry counts, not just the one shown: F5 reaches refresh as its second key.
    // The result says nothing about whether the command can run now.
    for (const QKeyCombination& keys : entry->keys) {
      if (keys == pressed) return entry->command;
    }
  }
  return std::nullopt;
}

}  // namespace tessaly::app::ServerMenus
