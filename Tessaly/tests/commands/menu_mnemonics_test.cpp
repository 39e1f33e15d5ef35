// Each item of the menus the tables lay out opens by a letter of its own in
// an open menu: the server commands' items of each menu of the bar, the
// right-click menus of the outline for each kind of row, and the sidebar's
// menus, in every language shipped. What a menu lists by name takes a free
// letter of its own as it opens.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "models/bridge/texts.h"
#include "models/commands/context_menus.h"
#include "models/commands/server_menus.h"
#include "models/common/mnemonics.h"
#include "models/server/place_menus.h"

namespace tessaly::app {
namespace {

// The parameterised suite switches the current texts to one language, builds each menu from its
// tables and takes its titles in the order shown; mnemonicFaults then compares their letters and
// answers with one line for each fault. The three language tests gather the lines of all their
// menus and fail once at the end, so a single run lists every clash of a language. The last test
// stands apart from the languages: it feeds fixed texts to giveMnemonics, which marks a list in
// place, and checks how ampersands are escaped and removed.
const char* const MENU_LANGUAGES[] = {"en", "de"};

// What is wrong with one menu's items: an item without a mark, or with a
// letter an item before it took.
std::vector<std::string> mnemonicFaults(const std::string& menu, const std::vector<std::string>& items) {
  std::vector<std::string> faults;
  std::map<std::string, std::string> taken;
  for (const std::string& item : items) {
    const std::optional<std::string> letter = mnemonicOf(item);
    if (!letter) {
      faults.push_back(menu + ": \"" + item + "\" has no mnemonic");
      // An item without a mark takes no letter, and the empty optional must not be dereferenced
      // below.
      continue;
    }
    // emplace leaves an existing entry as it is, so `before` is the first item that took the
    // letter: a third item with the same letter is reported against the first one, not the second.
    const auto [before, fresh] = taken.emplace(*letter, item);
    if (!fresh) faults.push_back(menu + ": \"" + item + "\" shares its letter with \"" + before->second + "\"");
  }
  return faults;
}

// Each line gets a newline and an indent in front, so the list starts below the text the test
// framework prints; no lines give an empty string.
std::string joinedFaults(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += "\n  " + line;
  return all;
}

// Separators are left out, or they could be reported as items without a mark. A submenu counts
// here by its own title only; its children are a menu of their own, which the caller checks
// separately.
std::vector<std::string> menuTextsOf(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> titles;
  for (const MenuEntry& entry : menu) {
    if (entry.kind != MenuEntry::Kind::separator) titles.push_back(entry.menuTitle());
  }
  return titles;
}

std::vector<std::string> menuTextsOf(const std::vector<PlaceMenuItem>& menu) {
  std::vector<std::string> titles;
  for (const PlaceMenuItem& item : menu) {
    if (!item.separator) titles.push_back(item.menuText);
  }
  return titles;
}

// The name serves both as the end of the path under /srv and as the text shown. The flags of a row
// (domain, syncPoint, archive) are left for the caller to set.
MenuRow rowOfKind(const std::string& name, FolderRowKind kind) { return {Bytes("/srv/" + name), kind, name}; }

class MenuMnemonics : public ::testing::TestWithParam<const char*> {
 protected:
  // The test's parameter is the language code. The texts are set before the body builds a menu, so
  // that its titles are read in that language.
  void SetUp() override { setCurrentTexts(Texts::forLanguage(GetParam())); }
  // English is put back so that tests running later in the same process don't inherit the last
  // language.
  void TearDown() override { setCurrentTexts(Texts::forLanguage("en")); }
};

TEST_P(MenuMnemonics, EachServerCommandOfAMenuOfTheBarHasALetterOfItsOwn) {
  const auto& table = ServerMenus::entries();
  std::vector<std::string> faults;
  const std::vector<std::vector<ServerMenus::Item>> places = ServerMenus::layout();
  for (std::size_t place = 0; place < places.size(); ++place) {
    std::vector<std::string> titles;
    for (const ServerMenus::Item& item : places[place]) {
      switch (item.kind) {
        // An entry holds only its slot, an index into the table fetched above; the title comes
        // from the table.
        case ServerMenus::Item::Kind::entry: titles.push_back(table[item.slot]->title()); break;
        case ServerMenus::Item::Kind::sortBy: titles.push_back(texts::menu::serverMenuSortBy()); break;
        case ServerMenus::Item::Kind::filled: titles.push_back(ServerMenus::filledTitle(item.filled)); break;
        case ServerMenus::Item::Kind::separator: break;
      }
    }
    for (const std::string& fault : mnemonicFaults("place " + std::to_string(place), titles)) faults.push_back(fault);
  }
  // The one item of a submenu the window fills with nothing.
  for (const ServerMenus::Filled kind :
       {ServerMenus::Filled::openWith, ServerMenus::Filled::bookmarks, ServerMenus::Filled::domains}) {
    // The result is dereferenced unchecked, so the list above may name only kinds that have such a
    // title. With a single item no letter can clash: what this finds is a missing mark.
    for (const std::string& fault : mnemonicFaults(ServerMenus::filledTitle(kind), {*ServerMenus::filledNoneTitle(kind)})) {
      faults.push_back(fault);
    }
  }
  EXPECT_TRUE(faults.empty()) << joinedFaults(faults);
}

TEST_P(MenuMnemonics, EachItemOfTheOutlinesMenusHasALetterOfItsOwnForEveryKindOfRow) {
  struct Case {
    const char* name;
    std::vector<MenuRow> rows;
    // The flags are filled by position: a case for a search has to spell out `true` for the trash
    // before it can reach the second flag.
    bool trashOn = true;
    bool search = false;
  };
  MenuRow site = rowOfKind("www", FolderRowKind::folder);
  site.domain = true;
  MenuRow point = rowOfKind("docs", FolderRowKind::folder);
  point.syncPoint = true;
  MenuRow archive = rowOfKind("photos.zip", FolderRowKind::file);
  archive.archive = true;
  const std::vector<Case> cases = {
      {"a file", {rowOfKind("notes.txt", FolderRowKind::file)}},
      {"a file, found by a search", {rowOfKind("notes.txt", FolderRowKind::file)}, true, true},
      {"an archive, the trash off", {archive}, false},
      {"a folder", {rowOfKind("photos", FolderRowKind::folder)}},
      {"a folder, found by a search", {rowOfKind("photos", FolderRowKind::folder)}, true, true},
      {"a site's folder", {site}},
      {"a synchronised folder", {point}},
      {"three rows", {rowOfKind("a", FolderRowKind::file), rowOfKind("b", FolderRowKind::file), rowOfKind("c", FolderRowKind::folder)}},
  };
  std::vector<std::string> faults;
  for (const Case& c : cases) {
    ContextMenuFacts facts;
    facts.rows = c.rows;
    facts.hasSession = true;
    facts.serverTrashOn = c.trashOn;
    facts.searchShown = c.search;
    const std::vector<MenuEntry> menu = rowMenu(facts);
    for (const std::string& fault : mnemonicFaults(c.name, menuTextsOf(menu))) faults.push_back(fault);
    for (const MenuEntry& entry : menu) {
      // A submenu opens as a menu of its own, so its letters start afresh: a child may share a
      // letter with an item of the menu above it. Only this one level of children is looked at.
      if (entry.kind != MenuEntry::Kind::submenu) continue;
      for (const std::string& fault : mnemonicFaults(std::string(c.name) + ", " + entry.title(), menuTextsOf(entry.children))) {
        faults.push_back(fault);
      }
    }
  }
  for (const bool point : {false, true}) {
    ContextMenuFacts facts;
    facts.hasSession = true;
    facts.targetIsSyncPoint = point;
    const std::string name = point ? "beside the rows of a synchronised folder" : "beside the rows";
    for (const std::string& fault : mnemonicFaults(name, menuTextsOf(emptyAreaMenu(facts)))) faults.push_back(fault);
  }
  EXPECT_TRUE(faults.empty()) << joinedFaults(faults);
}

TEST_P(MenuMnemonics, EachItemOfTheSidebarsMenusHasALetterOfItsOwn) {
  SyncPointSummary point;
  point.id = "p1";
  EditSummary edit;
  edit.id = 4;
  edit.name = "index.html";
  edit.savedAs = {"index (copy).html"};
  edit.versions = {{1, 0, 1200, EditSummary::Version::Origin::opened}};
  edit.state.value = EditSummary::State::Failed{};
  const std::vector<std::pair<std::string, std::vector<PlaceMenuItem>>> menus = {
      {"the trash", placeMenuItems(SidebarItem::Trash{}, true)},
      {"a bookmark", placeMenuItems(SidebarItem::Bookmark{}, true)},
      {"a synchronised folder", placeMenuItems(SidebarItem::Sync{point}, true)},
      {"an edited file", editMenuItems(edit)},
  };
  std::vector<std::string> faults;
  for (const auto& [name, items] : menus) {
    for (const std::string& fault : mnemonicFaults(name, menuTextsOf(items))) faults.push_back(fault);
  }
  EXPECT_TRUE(faults.empty()) << joinedFaults(faults);
}

// The language code becomes the end of the test's name. Such names may hold only letters, digits
// and underscores, so a code with a hyphen would have to be changed here first.
INSTANTIATE_TEST_SUITE_P(Languages, MenuMnemonics, ::testing::ValuesIn(MENU_LANGUAGES),
                         [](const auto& info) { return std::string(info.param); });

// What a menu lists by name takes a free letter: the first of a word not
// taken, else any other; a mark given twice is kept by the first item;
// ampersands of names stay shown.
TEST(GivenMnemonics, EachUnmarkedItemTakesAFreeLetterOfItsOwnAndTheFirstKeepsAMarkGivenTwice) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> marked;
  };
  // In the first case O is taken by "&Open": "Open Recent" goes on to its second word and takes R,
  // while "Obelisk" and "Ops" have no other word and take their next free letters, b and p. In the
  // last case "ab" stays unmarked, as A and B are both taken whatever their case.
  const Case cases[] = {
      {"names after marked items",
       {"&Open", "Open Recent", "Obelisk", "Ops"},
       {"&Open", "Open &Recent", "O&belisk", "O&ps"}},
      {"the same name twice", {"Send \u201ca\u201d", "Send \u201ca\u201d"}, {"&Send \u201ca\u201d", "Send \u201c&a\u201d"}},
      {"a mark given twice", {"&Copy", "&Cut"}, {"&Copy", "C&ut"}},
      {"an ampersand in a name", {"R&&D", "Rest"}, {"&R&&D", "R&est"}},
      {"a letter beyond ASCII", {"&\u00dcber", "\u00dcbertragungen"}, {"&\u00dcber", "\u00dc&bertragungen"}},
      {"no letter left", {"&Ab", "&Ba", "ab"}, {"&Ab", "&Ba", "ab"}},
  };
  for (const Case& c : cases) {
    // giveMnemonics changes the list it is given, and the cases are const, hence the copy.
    std::vector<std::string> texts = c.texts;
    giveMnemonics(texts);
    EXPECT_EQ(texts, c.marked) << c.name;
  }
  // A doubled ampersand stands for one that is shown and a single one for the mark, so the first
  // shrinks to "&" and the second disappears. Escaping a plain name goes the other way.
  EXPECT_EQ(withoutMnemonic("R&&D &Notes"), "R&D Notes");
  EXPECT_EQ(menuEscaped("R&D"), "R&&D");
}

}  // namespace
}  // namespace tessaly::app
