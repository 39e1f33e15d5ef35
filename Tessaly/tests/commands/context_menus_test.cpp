// The right-click menus of the folder outline as their tables lay them out
// for the rows under the click, and the invitations of empty sidebar
// sections with the window's rule.
#include "models/commands/context_menus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using C = Command;

// The path is the name put under /srv, so "notes.txt" gives /srv/notes.txt and kind file. The
// domain, sync point and archive flags keep their defaults; a test that needs one sets it on the
// returned row.
MenuRow fileRow(const std::string& name) { return {Bytes("/srv/" + name), FolderRowKind::file, name}; }
MenuRow folderRow(const std::string& name) { return {Bytes("/srv/" + name), FolderRowKind::folder, name}; }

// The keys of the menu's entries in order, "-" for a separator, a
// submenu's own entries after "key>".
std::vector<std::string> keysOf(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> keys;
  // Children are not walked: a submenu adds just its own key, and a test compares what lies inside
  // it with a second call on the entry's children.
  for (const MenuEntry& entry : menu) {
    // The kind decides here, so a separator shows as "-" whatever its key holds, and the expected
    // lists can check where the groups break.
    if (entry.kind == MenuEntry::Kind::separator) keys.push_back("-");
    else keys.push_back(entry.key);
  }
  return keys;
}

bool has(const std::vector<MenuEntry>& menu, const std::string& key) {
  // Searches the top level alone, so a false answer says nothing about entries inside a submenu.
  return std::any_of(menu.begin(), menu.end(), [&](const MenuEntry& entry) { return entry.key == key; });
}

// The result refers into the given menu, so the menu must outlive it; a call on a temporary menu
// is good only within the same expression. When a key occurs twice, the first entry is returned.
const MenuEntry& entryOf(const std::vector<MenuEntry>& menu, const std::string& key) {
  // Static, so that the reference handed back for a missing key stays valid after the return; the
  // caller then compares against a default-built entry.
  static const MenuEntry none;
  for (const MenuEntry& entry : menu) {
    if (entry.key == key) return entry;
  }
  return none;
}

class ContextMenus : public ::testing::Test {
 protected:
  // Titles are compared with what the texts functions return, so the language is set before each
  // test and both sides read the same texts.
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  // The common starting point: a session, the server's trash on, and no search or sync point set.
  // Each test changes just the fact it is about, so a difference in the menu can be traced to that
  // fact.
  ContextMenuFacts facts(std::vector<MenuRow> rows) {
    ContextMenuFacts made;
    made.rows = std::move(rows);
    made.hasSession = true;
    made.serverTrashOn = true;
    return made;
  }
};

TEST_F(ContextMenus, OneFileGetsTheWholeTableWithOpenWithAndItsNameInTheDeleteTitle) {
  const std::vector<MenuEntry> menu = rowMenu(facts({fileRow("notes.txt")}));
  // The list is compared whole, so a new, moved or dropped entry or separator in the table must be
  // changed here too.
  EXPECT_EQ(keysOf(menu), (std::vector<std::string>{
                               "server.menu.open", "server.menu.openWith", "server.menu.preview", "server.menu.getInfo",
                               "server.menu.collapseAll", "-", "server.menu.newFolder", "server.menu.newTextFile", "-",
                               "server.menu.download", "server.menu.downloadTo", "-", "server.menu.rename",
                               "server.menu.duplicate", "server.menu.compress", "-", "server.menu.copy",
                               "server.menu.copyAs", "-", "server.menu.openWebAddress", "-", "server.menu.trashOne",
                               "server.menu.deleteNow"}));
  EXPECT_EQ(entryOf(menu, "server.menu.openWith").kind, MenuEntry::Kind::openWith);
  EXPECT_EQ(entryOf(menu, "server.menu.trashOne").title(), texts::serverMenuTrashOne("notes.txt"));
  // The trash entry runs the ordinary delete command, while deleting for good has a command of its
  // own.
  EXPECT_EQ(entryOf(menu, "server.menu.trashOne").command, C::deleteItems);
  EXPECT_EQ(entryOf(menu, "server.menu.deleteNow").command, C::deleteNow);
  EXPECT_EQ(keysOf(entryOf(menu, "server.menu.copyAs").children),
            (std::vector<std::string>{"server.menu.copyName", "server.menu.copyPath", "server.menu.copyWebAddress",
                                      "server.menu.copyScp"}));
  EXPECT_EQ(entryOf(menu, "server.menu.copyAs").children.back().command, C::copyScpAddresses);
}

TEST_F(ContextMenus, OneFolderShowsTheFolderEntriesAndALinkToOneNeither) {
  const std::vector<MenuEntry> folder = rowMenu(facts({folderRow("site")}));
  EXPECT_FALSE(has(folder, "server.menu.openWith"));
  for (const char* key : {"server.menu.associateDomain", "server.menu.addBookmark", "sync.link"}) {
    EXPECT_TRUE(has(folder, key)) << key;
  }
  EXPECT_FALSE(has(folder, "server.menu.editDomain"));

  MenuRow link = folderRow("shortcut");
  // Only the kind changes after the row is built as a folder, so the entries missing below are
  // missing because of the link kind.
  link.kind = FolderRowKind::linkToFolder;
  const std::vector<MenuEntry> linked = rowMenu(facts({link}));
  for (const char* key : {"server.menu.openWith", "server.menu.associateDomain", "server.menu.addBookmark", "sync.link"}) {
    EXPECT_FALSE(has(linked, key)) << key;
  }
}

TEST_F(ContextMenus, ADomainsFolderIsEditedAndUntiedAndASyncPointGetsItsFourEntries) {
  MenuRow row = folderRow("www");
  row.domain = true;
  row.syncPoint = true;
  const std::vector<std::string> keys = keysOf(rowMenu(facts({row})));
  const auto from = std::find(keys.begin(), keys.end(), "server.menu.openWebAddress");
  // Stops the test when the anchor key is absent, since stepping past the end iterator below would
  // be undefined.
  ASSERT_NE(from, keys.end());
  // The seven keys after the anchor: three for the domain and the bookmark, then four for the sync
  // point, with no separator between them.
  EXPECT_EQ(std::vector<std::string>(from + 1, from + 8),
            (std::vector<std::string>{"server.menu.editDomain", "server.menu.dissociateDomain", "server.menu.addBookmark",
                                      "sync.synchronize", "sync.fetch", "sync.edit", "sync.remove"}));

  // Without a session a point cannot be told: the one entry that makes one.
  ContextMenuFacts alone = facts({row});
  // The row still has its sync point flag; only the session is taken away.
  alone.hasSession = false;
  const std::vector<MenuEntry> menu = rowMenu(alone);
  EXPECT_TRUE(has(menu, "sync.link"));
  EXPECT_FALSE(has(menu, "sync.synchronize"));
}

TEST_F(ContextMenus, ThreeRowsAreCountedAndGetNeitherDecompressNorFolderEntries) {
  MenuRow archive = fileRow("pack.zip");
  archive.archive = true;
  for (const bool trash : {true, false}) {
    // One of the three rows is an archive, which shows that the archive flag alone does not bring
    // the decompress entry.
    ContextMenuFacts three = facts({archive, folderRow("docs"), fileRow("a.txt")});
    three.serverTrashOn = trash;
    const std::vector<MenuEntry> menu = rowMenu(three);
    EXPECT_EQ(entryOf(menu, "server.menu.compressMany").title(), texts::serverMenuCompressMany(3));
    const std::string deleteKey = trash ? "server.menu.trashMany" : "server.menu.deleteMany";
    EXPECT_EQ(entryOf(menu, deleteKey).title(), trash ? texts::serverMenuTrashMany(3) : texts::serverMenuDeleteMany(3));
    EXPECT_EQ(menu.back().key, trash ? "server.menu.deleteNow" : deleteKey) << "deleting for good only beside the trash";
    for (const char* key : {"server.menu.compress", "server.menu.decompress", "server.menu.openWith",
                            "server.menu.associateDomain", "sync.link"}) {
      EXPECT_FALSE(has(menu, key)) << key;
    }
  }
  // One archive alone opens.
  EXPECT_TRUE(has(rowMenu(facts({archive})), "server.menu.decompress"));
}

TEST_F(ContextMenus, DuringASearchTheRowMenuEndsWithRevealBeforeItsLastSeparator) {
  ContextMenuFacts search = facts({fileRow("found.txt")});
  search.searchShown = true;
  // With the trash off a single delete entry closes the menu, so the last three keys reach back to
  // the reveal entry. With it on, two delete entries would push reveal out of that range.
  search.serverTrashOn = false;
  const std::vector<std::string> keys = keysOf(rowMenu(search));
  // Guards the step back of three from the end.
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
            (std::vector<std::string>{"server.menu.revealInFolder", "-", "server.menu.deleteOne"}));
  EXPECT_FALSE(has(rowMenu(facts({fileRow("found.txt")})), "server.menu.revealInFolder"));
}

TEST_F(ContextMenus, BesideTheRowsTheMenuEndsWithTheShownFoldersSyncEntries) {
  ContextMenuFacts empty = facts({});
  // The part both cases share; the sync entries follow the bookmark entry directly, with no
  // separator.
  const std::vector<std::string> start = {"server.menu.newFolder", "server.menu.newTextFile", "server.menu.upload",
                                          "server.menu.paste", "-", "server.menu.refresh", "server.menu.showHidden",
                                          "server.menu.collapseAll", "-", "server.menu.getInfo",
                                          "server.menu.addBookmark"};
  std::vector<std::string> one = start;
  one.push_back("sync.link");
  EXPECT_EQ(keysOf(emptyAreaMenu(empty)), one);
  empty.targetIsSyncPoint = true;
  std::vector<std::string> four = start;
  for (const char* key : {"sync.synchronize", "sync.fetch", "sync.edit", "sync.remove"}) four.push_back(key);
  EXPECT_EQ(keysOf(emptyAreaMenu(empty)), four);
  EXPECT_EQ(entryOf(emptyAreaMenu(empty), "server.menu.showHidden").command, C::toggleHiddenFiles);
}

TEST_F(ContextMenus, AnEmptyBookmarksSectionInvitesTheChosenFolderOnlyWhenTheRuleAllowsIt) {
  WindowFacts window;
  window.hasSession = window.ready = window.hasBrowser = true;
  window.rootPath = Bytes("/srv");
  const RowFacts file{Bytes("/srv/a.txt"), FolderRowKind::file, "a.txt"};
  const RowFacts docs{Bytes("/srv/docs"), FolderRowKind::folder, "docs"};

  // A file: offered by its path, which the rule refuses.
  window.rows = window.selected = {file};
  std::optional<SectionInvitation> invitation = sectionInvitation(SidebarSection::bookmarks, window);
  ASSERT_TRUE(invitation);
  EXPECT_EQ(invitation->folder, Bytes("/srv/a.txt"));
  // An invitation being present does not mean its command is allowed: the rule is asked
  // separately, with the same window facts the invitation was made from.
  EXPECT_FALSE(validateAction(window, invitation->command));

  window.rows = window.selected = {docs};
  invitation = sectionInvitation(SidebarSection::bookmarks, window);
  // Comparing the optional with a plain value also fails when no invitation was made.
  EXPECT_EQ(invitation, (SectionInvitation{C::addBookmark, Bytes("/srv/docs")}));
  EXPECT_TRUE(validateAction(window, invitation->command));

  // Nothing chosen: the folder shown, for the sites and the points too.
  window.rows = window.selected = {};
  // With no row selected the folder comes from rootPath, and the section decides which command
  // goes with it.
  EXPECT_EQ(sectionInvitation(SidebarSection::bookmarks, window), (SectionInvitation{C::addBookmark, Bytes("/srv")}));
  EXPECT_EQ(sectionInvitation(SidebarSection::domains, window), (SectionInvitation{C::associateDomain, Bytes("/srv")}));
  EXPECT_EQ(sectionInvitation(SidebarSection::sync, window), (SectionInvitation{C::linkSyncFolder, Bytes("/srv")}));
  // These two sections get no invitation even though a shown folder is at hand.
  EXPECT_EQ(sectionInvitation(SidebarSection::server, window), std::nullopt);
  EXPECT_EQ(sectionInvitation(SidebarSection::edits, window), std::nullopt);
}

}  // namespace
}  // namespace tessaly::app
