/*
 * Checks the server menus' tables: which commands each place holds and in what order, where
 * separators and submenus fall, which key gives which command, and how titles are worded.
 * entries() is a row of slots that may be empty, and layout() gives each place a list of items
 * that refer to those slots by number. The order tests follow that reference from item to command,
 * while matchKey goes from a key and its modifiers to a command directly.
 */
#include "models/commands/server_menus.h"

#include <gtest/gtest.h>

#include <QString>

#include "models/bridge/texts.h"
#include "models/common/mnemonics.h"

namespace tessaly::app {
namespace {

using ServerMenus::Item;
using ServerMenus::Place;

// English is set before each test because the titles are searched for English words.
class ServerMenusTable : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
};

// The commands of a place's items, a separator as nullopt.
std::vector<std::optional<Command>> commandsOf(Place place) {
  std::vector<std::optional<Command>> commands;
  // Kept in a local so that the items walked below outlive the call.
  const auto layout = ServerMenus::layout();
  for (const Item& item : layout[std::size_t(place)]) {
    // Submenus, the filled and sortBy items, are passed over, so they do not show in the lists
    // compared below.
    if (item.kind == Item::Kind::separator) commands.push_back(std::nullopt);
    else if (item.kind == Item::Kind::entry) commands.push_back(ServerMenus::entries()[item.slot]->command);
  }
  return commands;
}

TEST_F(ServerMenusTable, HoldsSixtySixSlotsWithTitlesForEveryEntry) {
  ASSERT_EQ(ServerMenus::entries().size(), ServerMenus::SLOT_COUNT);
  // An empty slot is allowed and skipped; only a slot in use must have a title.
  for (const auto& entry : ServerMenus::entries()) {
    if (entry) {
      EXPECT_FALSE(entry->title().empty());
    }
  }
}

TEST_F(ServerMenusTable, NoGroupBeginsOrEndsWithASeparator) {
  const auto layout = ServerMenus::layout();
  for (int place = 0; place < ServerMenus::PLACE_COUNT; ++place) {
    const std::vector<Item>& items = layout[std::size_t(place)];
    // Has to stop the test, since front() and back() of an empty list are undefined.
    ASSERT_FALSE(items.empty()) << place;
    EXPECT_NE(items.front().kind, Item::Kind::separator) << place;
    EXPECT_NE(items.back().kind, Item::Kind::separator) << place;
    // Starts at the second item so that each one has a neighbour before it; two separators in a
    // row would show as an empty group.
    for (std::size_t at = 1; at < items.size(); ++at) {
      EXPECT_FALSE(items[at].kind == Item::Kind::separator && items[at - 1].kind == Item::Kind::separator);
    }
  }
  using C = Command;
  // An empty optional marks a separator, just as commandsOf writes it.
  const std::optional<Command> bar;
  EXPECT_EQ(commandsOf(Place::file),
            (std::vector<std::optional<Command>>{C::newFolder, C::newTextFile, bar, C::openItems, C::quickLook,
                                                 C::getInfo, bar, C::uploadItems, C::downloadItems, C::downloadItemsTo,
                                                 bar, C::renameItem, C::duplicateItems, C::compressItems,
                                                 C::decompressItem, bar, C::deleteItems, C::deleteNow}))
      << "the key-only new tab is no item; Delete Now follows Delete";
  // openItems is listed here as well as under File: a command may appear in more than one place.
  EXPECT_EQ(commandsOf(Place::go),
            (std::vector<std::optional<Command>>{C::goBack, C::goForward, C::goToParent, C::openItems, C::collapseAll,
                                                 bar, C::goHome, C::goRoot, bar, C::goToFolder, bar, C::addBookmark,
                                                 C::revealInFolder}));
  EXPECT_EQ(commandsOf(Place::window), (std::vector<std::optional<Command>>{C::showTransfers}));
}

TEST_F(ServerMenusTable, SubmenusFollowTheirEntries) {
  // The counterpart of commandsOf: it keeps only the submenus, in their order, and drops entries
  // and separators.
  auto kinds = [](Place place) {
    std::vector<std::pair<Item::Kind, ServerMenus::Filled>> found;
    const auto layout = ServerMenus::layout();
    for (const Item& item : layout[std::size_t(place)]) {
      if (item.kind == Item::Kind::filled || item.kind == Item::Kind::sortBy) found.emplace_back(item.kind, item.filled);
    }
    return found;
  };
  using F = ServerMenus::Filled;
  using K = Item::Kind;
  EXPECT_EQ(kinds(Place::file), (std::vector<std::pair<K, F>>{{K::filled, F::openWith}}));
  // For a sortBy item the second value is only what its filled field happens to hold, openWith. It
  // does not mean an Open With submenu in this place.
  EXPECT_EQ(kinds(Place::view), (std::vector<std::pair<K, F>>{{K::sortBy, F::openWith}, {K::filled, F::columns}}));
  EXPECT_EQ(kinds(Place::go), (std::vector<std::pair<K, F>>{{K::filled, F::bookmarks}, {K::filled, F::domains}}));
  const auto layout = ServerMenus::layout();
  const std::vector<Item>& file = layout[std::size_t(Place::file)];
  // Finds Open by its command and not by a fixed position, so adding items before it does not
  // break the check on what follows it.
  const auto open = std::find_if(file.begin(), file.end(), [](const Item& item) {
    return item.kind == K::entry && ServerMenus::entries()[item.slot]->command == Command::openItems;
  });
  ASSERT_NE(open, file.end());
  EXPECT_EQ((open + 1)->kind, K::filled) << "Open With right after Open";
  EXPECT_EQ(ServerMenus::filledNoneTitle(F::columns), std::nullopt);
  EXPECT_EQ(ServerMenus::filledNoneTitle(F::openWith), texts::menu::menuFileOpenWithNone());
}

// Modifiers have to match exactly. F5 refreshes but Ctrl+F5 gives nothing, and Delete changes from
// deleteItems to deleteNow with Shift and to nothing with Ctrl. One command may have several keys,
// as refresh has F5 and Ctrl+R.
TEST_F(ServerMenusTable, KeysMatchTheirCommandsAsALinuxDesktopGivesThem) {
  using C = Command;
  const Qt::KeyboardModifiers none;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Qt::KeyboardModifiers alt = Qt::AltModifier;
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<Command> command;
  } cases[] = {
      {Qt::Key_Delete, none, C::deleteItems},
      {Qt::Key_Delete, shift, C::deleteNow},
      {Qt::Key_Delete, ctrl, std::nullopt},
      {Qt::Key_F5, none, C::refresh},
      {Qt::Key_F5, ctrl, std::nullopt},
      {Qt::Key_R, ctrl, C::refresh},
      {Qt::Key_D, ctrl | alt, std::nullopt},
      {Qt::Key_D, ctrl, C::duplicateItems},
      {Qt::Key_D, ctrl | shift, C::downloadItems},
      {Qt::Key_Up, ctrl, C::goToParent},
      {Qt::Key_Down, ctrl, C::openItems},
      {Qt::Key_Left, ctrl | shift, C::collapseAll},
      {Qt::Key_T, ctrl, C::newTab},
      {Qt::Key_B, ctrl, C::addBookmark},
      {Qt::Key_H, ctrl, C::toggleHiddenFiles},
      {Qt::Key_H, ctrl | shift, C::goHome},
      {Qt::Key_J, ctrl, C::showTransfers},
      {Qt::Key_F9, none, C::toggleSidebar},
      {Qt::Key_N, ctrl | shift, C::newFolder},
      {Qt::Key_N, ctrl | alt, C::newTextFile},
      {Qt::Key_C, ctrl | alt | shift, C::copyWebAddresses},
      {Qt::Key_R, none, std::nullopt},
      {Qt::Key_F2, none, C::renameItem},
      {Qt::Key_Left, alt, C::goBack},
      {Qt::Key_Right, alt, C::goForward},
      {Qt::Key_BracketLeft, ctrl, C::goBack},
      {Qt::Key_BracketRight, ctrl, C::goForward},
      {Qt::Key_Left, none, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServerMenus::matchKey(c.key, c.modifiers), c.command) << c.key << " " << c.modifiers.toInt();
  }
  // The flag only tells where the key sits, so it must be dropped before the comparison; otherwise
  // Ctrl+Up sent with it would find no command.
  EXPECT_EQ(ServerMenus::matchKey(Qt::Key_Up, ctrl | Qt::KeypadModifier), C::goToParent)
      << "the keypad's flag is no modifier";
}

// matchKey gives one command for a key, so of two entries with the same key one could not be
// reached by it. Keys of the same entry go into the list too, so an entry may not name a key twice
// either.
TEST_F(ServerMenusTable, NoTwoEntriesShareAKey) {
  std::vector<QKeyCombination> seen;
  for (const auto& entry : ServerMenus::entries()) {
    if (!entry) continue;
    for (const QKeyCombination& key : entry->keys) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << key.toCombined();
      seen.push_back(key);
    }
  }
}

TEST_F(ServerMenusTable, EveryTitleNamingASiteCallsItAWebSite) {
  std::vector<std::string> titles;
  for (const auto& entry : ServerMenus::entries()) {
    if (entry) titles.push_back(entry->title());
  }
  titles.push_back(ServerMenus::filledTitle(ServerMenus::Filled::domains));
  // Read without a check, so this submenu must have a title for when it is empty, unlike columns.
  titles.push_back(*ServerMenus::filledNoneTitle(ServerMenus::Filled::domains));
  // The sidebar's section and its offer, the inspector's buttons and the
  // sheet they open name the same thing.
  for (const std::string& title :
       {texts::serverSidebarDomains(), texts::serverSidebarDomainsNone(), texts::serverSidebarInviteDomain("www"),
        texts::inspectorDomain(), texts::inspectorAssociate(), texts::domainNoAddressAssociate(),
        texts::domainAssociateTitle("www"), texts::serverMenuEditDomain()}) {
    titles.push_back(title);
  }
  std::size_t naming = 0;
  for (const std::string& title : titles) {
    // The mnemonic's mark is taken out first, as it could split the word and hide it from the
    // search.
    const QString text = QString::fromStdString(withoutMnemonic(title));
    if (!text.contains("site", Qt::CaseInsensitive)) continue;
    ++naming;
    // Each "web site" contains one "site", so the counts agree only when no "site" lacks the word
    // before it. A title with "site" alone gives 1 against 0, and so does "website".
    EXPECT_EQ(text.count("site", Qt::CaseInsensitive), text.count("web site", Qt::CaseInsensitive)) << title;
  }
  // Titles without the word are skipped above, so without this floor the test would pass even if
  // none of them named a site.
  EXPECT_GE(naming, 12u);
  // Both of the inspector's ways to tie a folder read as the menu's.
  EXPECT_EQ(texts::inspectorAssociate(), texts::serverMenuAssociateDomain());
  EXPECT_EQ(texts::domainNoAddressAssociate(), texts::serverMenuAssociateDomain());
}

// Raw numbers come from outside the enum's type, so 6, the first one past window, must give
// nullopt and not a place that does not exist.
TEST_F(ServerMenusTable, RawPlacesAboveFiveAreNone) {
  EXPECT_EQ(ServerMenus::placeOfRaw(0), Place::file);
  EXPECT_EQ(ServerMenus::placeOfRaw(5), Place::window);
  EXPECT_EQ(ServerMenus::placeOfRaw(6), std::nullopt);
}

}  // namespace
}  // namespace tessaly::app
