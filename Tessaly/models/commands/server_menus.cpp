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
constexpr Qt::KeyboardModifiers KEY_FLAGS = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

Entry entry(Place place, std::function<std::string()> title, Command command, std::vector<K> keys = {},
            bool alternate = false, bool keyOnly = false) {
  return Entry{place, std::move(title), command, std::move(keys), alternate, keyOnly};
}

// Deletions go to the server's trash while the setting says so.
std::string deleteTitle() {
  return ServerWindows::serverTrashEnabled() ? texts::serverMenuTrash() : texts::serverMenuDelete();
}

std::vector<std::optional<Entry>> makeEntries() {
  using P = Place;
  using C = Command;
  const std::optional<Entry> separator;
  return {
      entry(P::file, texts::menuFileNewTab, C::newTab, {K(CTRL, Qt::Key_T)}, false, true),
      entry(P::file, texts::serverMenuNewFolder, C::newFolder, {K(CTRL | SHIFT, Qt::Key_N)}),
      entry(P::file, texts::serverMenuNewTextFile, C::newTextFile, {K(CTRL | ALT, Qt::Key_N)}),
      separator,
      entry(P::file, texts::serverMenuOpen, C::openItems, {K(CTRL, Qt::Key_O)}),
      entry(P::file, texts::serverMenuPreview, C::quickLook, {K(CTRL, Qt::Key_Y)}),
      entry(P::file, texts::serverMenuGetInfo, C::getInfo, {K(CTRL, Qt::Key_I)}),
      separator,
      entry(P::file, texts::serverMenuUpload, C::uploadItems, {K(CTRL | SHIFT, Qt::Key_U)}),
      entry(P::file, texts::serverMenuDownload, C::downloadItems, {K(CTRL | SHIFT, Qt::Key_D)}),
      entry(P::file, texts::serverMenuDownloadTo, C::downloadItemsTo),
      separator,
      entry(P::file, texts::serverMenuRename, C::renameItem, {K(Qt::Key_F2)}),
      entry(P::file, texts::serverMenuDuplicate, C::duplicateItems, {K(CTRL, Qt::Key_D)}),
      entry(P::file, texts::serverMenuCompress, C::compressItems),
      entry(P::file, texts::serverMenuDecompress, C::decompressItem),
      separator,
      entry(P::file, deleteTitle, C::deleteItems, {K(Qt::Key_Delete)}),
      entry(P::file, texts::serverMenuDeleteNow, C::deleteNow, {K(SHIFT, Qt::Key_Delete)}, true),
      entry(P::edit, texts::serverMenuMoveHere, C::moveItemsHere, {K(CTRL | ALT, Qt::Key_V)}),
      entry(P::edit, texts::serverMenuCopyPath, C::copyPaths, {K(CTRL | ALT, Qt::Key_C)}),
      entry(P::edit, texts::serverMenuCopyWebAddress, C::copyWebAddresses, {K(CTRL | ALT | SHIFT, Qt::Key_C)}),
      separator,
      entry(P::edit, texts::serverMenuFind, C::focusSearch, {K(CTRL, Qt::Key_F)}),
      entry(P::view, texts::serverMenuSidebarNarrow, C::toggleSidebar, {K(Qt::Key_F9)}),
      entry(P::view, texts::serverMenuToggleInspector, C::toggleInspector, {K(CTRL | ALT, Qt::Key_I)}),
      entry(P::view, texts::serverMenuPathBar, C::togglePathBar, {K(CTRL | ALT, Qt::Key_P)}),
      separator,
      entry(P::view, texts::serverMenuShowHidden, C::toggleHiddenFiles, {K(CTRL, Qt::Key_H)}),
      entry(P::view, texts::serverMenuFoldersFirst, C::toggleFoldersFirst),
      entry(P::go, texts::serverMenuBack, C::goBack, {K(ALT, Qt::Key_Left), K(CTRL, Qt::Key_BracketLeft)}),
      entry(P::go, texts::serverMenuForward, C::goForward, {K(ALT, Qt::Key_Right), K(CTRL, Qt::Key_BracketRight)}),
      entry(P::go, texts::serverMenuParent, C::goToParent, {K(CTRL, Qt::Key_Up)}),
      entry(P::go, texts::serverMenuExpandFolder, C::openItems, {K(CTRL, Qt::Key_Down)}),
      entry(P::go, texts::serverMenuCollapseAll, C::collapseAll, {K(CTRL | SHIFT, Qt::Key_Left)}),
      separator,
      entry(P::go, texts::serverMenuHome, C::goHome, {K(CTRL | SHIFT, Qt::Key_H)}),
      entry(P::go, texts::serverMenuRoot, C::goRoot),
      separator,
      entry(P::go, texts::serverMenuGoToFolder, C::goToFolder, {K(CTRL | SHIFT, Qt::Key_G)}),
      separator,
      entry(P::go, texts::serverMenuAddBookmark, C::addBookmark, {K(CTRL, Qt::Key_B)}),
      entry(P::go, texts::serverMenuRevealInFolder, C::revealInFolder, {K(CTRL | SHIFT, Qt::Key_R)}),
      entry(P::server, texts::serverMenuOpenWebAddress, C::openWebAddress, {K(CTRL | SHIFT, Qt::Key_O)}),
      separator,
      entry(P::server, texts::serverMenuAssociateDomain, C::associateDomain),
      entry(P::server, texts::serverMenuCheckDomain, C::checkDomain),
      entry(P::server, texts::serverMenuDissociateDomain, C::dissociateDomain),
      separator,
      entry(P::server, texts::syncSynchronize, C::synchronizeFolder, {K(CTRL | ALT, Qt::Key_S)}),
      entry(P::server, texts::syncFetch, C::fetchSyncFolder),
      entry(P::server, texts::syncLink, C::linkSyncFolder),
      entry(P::server, texts::syncRemove, C::removeSyncFolder),
      separator,
      entry(P::server, texts::serverMenuRights, C::editRights),
      entry(P::server, texts::inspectorApplyInside, C::applyRightsInside),
      entry(P::server, texts::serverMenuWebRights, C::restoreWebRights),
      entry(P::server, texts::serverMenuComputeSize, C::computeSize),
      entry(P::server, texts::serverMenuEmptyFolder, C::emptyFolder),
      entry(P::server, texts::serverMenuEmptyTrash, C::emptyTrash),
      separator,
      entry(P::server, texts::serverMenuRefresh, C::refresh, {K(CTRL, Qt::Key_R), K(Qt::Key_F5)}),
      entry(P::server, texts::serverMenuReconnect, C::reconnect),
      entry(P::server, texts::serverMenuDisconnect, C::disconnect),
      entry(P::server, texts::commonEditConnection, C::editConnection),
      entry(P::window, texts::serverMenuTransfers, C::showTransfers, {K(CTRL, Qt::Key_J)}),
  };
}

// The submenus that follow an entry.
std::vector<Item> itemsAfter(const Entry& entry) {
  using Kind = Item::Kind;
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
  if (raw < 0 || raw >= PLACE_COUNT) return std::nullopt;
  return Place(raw);
}

const std::vector<std::optional<Entry>>& entries() {
  static const std::vector<std::optional<Entry>> table = makeEntries();
  return table;
}

std::vector<std::vector<Item>> layout() {
  std::vector<std::vector<Item>> places(PLACE_COUNT);
  std::array<bool, PLACE_COUNT> waiting{};
  std::optional<Place> last;
  const auto& table = entries();
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    const std::optional<Entry>& entry = table[slot];
    if (!entry) {
      if (last) waiting[int(*last)] = true;
      continue;
    }
    if (entry->keyOnly) continue;
    std::vector<Item>& items = places[int(entry->place)];
    if (std::exchange(waiting[int(entry->place)], false) && !items.empty()) items.push_back({Item::Kind::separator});
    items.push_back({Item::Kind::entry, slot});
    for (const Item& after : itemsAfter(*entry)) items.push_back(after);
    last = entry->place;
  }
  return places;
}

std::string filledTitle(Filled kind) {
  switch (kind) {
    case Filled::openWith: return texts::serverMenuOpenWith();
    case Filled::columns: return texts::menuViewColumns();
    case Filled::bookmarks: return texts::menuGoBookmarks();
    case Filled::domains: return texts::menuGoDomains();
  }
  return {};
}

std::optional<std::string> filledNoneTitle(Filled kind) {
  switch (kind) {
    case Filled::openWith: return texts::menuFileOpenWithNone();
    case Filled::columns: return std::nullopt;
    case Filled::bookmarks: return texts::menuGoBookmarksNone();
    case Filled::domains: return texts::menuGoDomainsNone();
  }
  return std::nullopt;
}

std::optional<Command> matchKey(int key, Qt::KeyboardModifiers modifiers) {
  const QKeyCombination pressed(modifiers & KEY_FLAGS, Qt::Key(key));
  for (const std::optional<Entry>& entry : entries()) {
    if (!entry) continue;
    for (const QKeyCombination& keys : entry->keys) {
      if (keys == pressed) return entry->command;
    }
  }
  return std::nullopt;
}

}  // namespace tessaly::app::ServerMenus
