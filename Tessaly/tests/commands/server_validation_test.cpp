/*
 * Checks the rule that decides whether a command is enabled, without a window or a server. A test
 * starts from the facts of a ready window, changes the few that matter and asks validateAction or
 * one of the smaller questions, such as which folder is the target, for an answer. The facts are
 * plain values and small functions that stand for the window's other parts, so states that are
 * hard to reach with a real server, such as reconnecting, take one assignment. The facts keep the
 * rows a command acts on apart from the selection, and a test that does not care about the
 * difference sets both through select.
 */
#include "models/commands/server_validation.h"

#include <gtest/gtest.h>

namespace tessaly::app {
namespace {

using C = Command;
using K = FolderRowKind;

// Without a display name the part after the last slash is taken, so "/home/ann/site/a.txt" shows
// as "a.txt". A path without a slash is taken whole, because npos + 1 wraps round to 0. The name
// must be cut out before the path is moved into the result.
RowFacts row(Bytes path, K kind = K::file, std::string display = {}) {
  if (display.empty()) display = path.substr(path.rfind('/') + 1);
  return RowFacts{std::move(path), kind, std::move(display), false};
}

// A ready window of /home/ann showing /home/ann/site, nothing selected.
WindowFacts readyWindow() {
  // The folder shown lies below the home, not at it, so the rules that protect the home do not
  // apply unless a case asks for them. The functions among the facts are left unset, and cases
  // that need an answer from one supply it.
  WindowFacts facts;
  facts.hasSession = true;
  facts.ready = true;
  facts.home = "/home/ann";
  facts.hasBrowser = true;
  facts.rootPath = Bytes("/home/ann/site");
  facts.connectionId = "c1";
  // The cases below turn these off singly or in pairs: without the first no archive is unpacked,
  // with the second and fourth off nothing is compressed, and with the third and fourth off
  // nothing is unpacked.
  facts.tools = {true, true, true, true};
  return facts;
}

void select(WindowFacts& facts, std::vector<RowFacts> rows) {
  // Gives both lists the same rows, as when a command comes from the menu bar. The first
  // assignment has to copy, since the second moves the rows away.
  facts.rows = rows;
  facts.selected = std::move(rows);
}

// One line of the table: `given` changes a ready window's facts, and the command must then be
// enabled or not. The name is printed when the answer is wrong, so it states the rule and not the
// setup.
struct Case {
  const char* name;
  std::function<void(WindowFacts&)> given;
  Command command;
  bool enabled;
};

TEST(ServerValidation, OneRuleOverTheWindowsFacts) {
  // Shared by the cases, whose functions hold them by reference. That is sound because the table
  // is gone through inside this same test.
  const RowFacts file = row("/home/ann/site/a.txt");
  const RowFacts folder = row("/home/ann/site/img", K::folder);
  const RowFacts link = row("/home/ann/site/l", K::linkToFolder);
  const auto none = [](WindowFacts&) {};
  const auto search = [](WindowFacts& f) { f.searchShown = true; };
  // Connecting and reconnecting differ in the session: here there is none yet, while reconnecting
  // keeps the session and only stops being ready. Opening a folder stays possible while
  // reconnecting, whereas Home is refused while connecting.
  const auto connecting = [](WindowFacts& f) {
    f.hasSession = false;
    f.ready = false;
  };
  const auto reconnecting = [](WindowFacts& f) { f.ready = false; };
  // Read-only alone does not disable a command. Downloads, copies of paths and the opening of
  // folders stay enabled, as the cases show.
  const auto readOnly = [](WindowFacts& f) { f.readOnly = true; };
  const auto atRoot = [](WindowFacts& f) { f.rootPath = Bytes("/"); };
  // Many cases come in pairs that differ in one fact, which shows that this fact decides. For the
  // domain test the folder shown is /home/ann/site: when the domain's folder is given as that same
  // path the command is enabled, and when it is given as /home/ann it is not. An item on the
  // clipboard from "c1" can be moved here because the window's own connection is "c1"; one from
  // "c2" can be pasted only while that other connection is ready.
  const Case cases[] = {
      {"nothing selected: the folder shown takes new folders", none, C::newFolder, true},
      {"nothing selected: uploads go to the folder shown", none, C::uploadItems, true},
      {"nothing selected: the folder shown is bookmarked", none, C::addBookmark, true},
      {"paste with local files", [](WindowFacts& f) { f.clipboardFiles = true; }, C::paste, true},
      {"paste with nothing on the clipboard", none, C::paste, false},
      {"during a search no folder takes new folders", search, C::newFolder, false},
      {"during a search no upload", search, C::uploadItems, false},
      {"during a search no bookmark of the folder", search, C::addBookmark, false},
      {"during a search no back", [](WindowFacts& f) { f.searchShown = true; f.canGoBack = true; }, C::goBack, false},
      {"back with a history", [](WindowFacts& f) { f.canGoBack = true; }, C::goBack, true},
      {"back without a browser", [](WindowFacts& f) { f.canGoBack = true; f.hasBrowser = false; }, C::goBack, false},
      {"during a search no parent", search, C::goToParent, false},
      {"during a search no collapse", [](WindowFacts& f) { f.searchShown = true; f.canCollapseAll = true; }, C::collapseAll, false},
      {"during a search one row is revealed", [&](WindowFacts& f) { f.searchShown = true; select(f, {file}); }, C::revealInFolder, true},
      {"outside a search nothing to reveal", [&](WindowFacts& f) { select(f, {file}); }, C::revealInFolder, false},
      {"parent at the root with nothing selected", atRoot, C::goToParent, false},
      {"parent at the root with a row selected", [&](WindowFacts& f) { f.rootPath = Bytes("/"); select(f, {row("/etc", K::folder)}); }, C::goToParent, true},
      {"parent of a folder", none, C::goToParent, true},
      {"read only: open folders", [&](WindowFacts& f) { f.readOnly = true; select(f, {folder, link}); }, C::openItems, true},
      {"read only: no open once a file is among them", [&](WindowFacts& f) { f.readOnly = true; select(f, {folder, file}); }, C::openItems, false},
      {"read only: no new folder", readOnly, C::newFolder, false},
      {"read only: no rename", [&](WindowFacts& f) { f.readOnly = true; select(f, {file}); }, C::renameItem, false},
      {"read only: no delete", [&](WindowFacts& f) { f.readOnly = true; select(f, {file}); }, C::deleteItems, false},
      {"read only: no domain test, which writes a witness file",
       [&](WindowFacts& f) { f.readOnly = true; f.domainFolderOf = [](const Bytes& p) { return std::optional<Bytes>(p); }; },
       C::checkDomain, false},
      {"read only: fetching a sync point is left to its views",
       [](WindowFacts& f) { f.readOnly = true; f.syncAction = [](Command) { return std::optional<bool>(true); }; },
       C::fetchSyncFolder, true},
      {"read only: downloads", [&](WindowFacts& f) { f.readOnly = true; select(f, {file}); }, C::downloadItems, true},
      {"read only: copies of paths", [&](WindowFacts& f) { f.readOnly = true; select(f, {file}); }, C::copyPaths, true},
      {"the domain test where the folder is a domain's",
       [](WindowFacts& f) { f.domainFolderOf = [](const Bytes& p) { return std::optional<Bytes>(p); }; }, C::checkDomain, true},
      {"no domain test below a domain's folder",
       [](WindowFacts& f) { f.domainFolderOf = [](const Bytes&) { return std::optional<Bytes>("/home/ann"); }; }, C::checkDomain, false},
      {"delete of the home", [](WindowFacts& f) { select(f, {row("/home/ann", K::folder)}); }, C::deleteItems, false},
      {"delete of a folder holding the home", [](WindowFacts& f) { select(f, {row("/home", K::folder)}); }, C::deleteItems, false},
      {"delete of a file", [&](WindowFacts& f) { select(f, {file}); }, C::deleteItems, true},
      {"delete while reconnecting", [&](WindowFacts& f) { f.ready = false; select(f, {file}); }, C::deleteItems, false},
      {"delete of the folder shown's row", [](WindowFacts& f) { RowFacts r = row("/home/ann/site", K::folder); r.isRoot = true; select(f, {r}); }, C::deleteItems, false},
      {"decompress an archive named in capitals", [](WindowFacts& f) { select(f, {row("/home/ann/site/B.TAR.GZ")}); }, C::decompressItem, true},
      {"decompress without tar nor unzip",
       [](WindowFacts& f) { f.tools = {true, true, false, false}; select(f, {row("/home/ann/site/b.zip")}); }, C::decompressItem, false},
      {"decompress where no command may run",
       [](WindowFacts& f) { f.tools = {false, true, true, true}; select(f, {row("/home/ann/site/b.zip")}); }, C::decompressItem, false},
      {"a folder named like an archive is none", [](WindowFacts& f) { select(f, {row("/home/ann/site/b.zip", K::folder)}); }, C::decompressItem, false},
      {"compress needs zip or tar", [&](WindowFacts& f) { f.tools = {true, false, true, false}; select(f, {file}); }, C::compressItems, false},
      {"download of a broken link", [](WindowFacts& f) { select(f, {row("/home/ann/site/x", K::brokenLink)}); }, C::downloadItems, false},
      {"open with of a link to a folder", [&](WindowFacts& f) { select(f, {link}); }, C::openWith, false},
      {"open with of one file", [&](WindowFacts& f) { select(f, {file}); }, C::openWith, true},
      {"open with of two files", [&](WindowFacts& f) { select(f, {file, row("/home/ann/site/b.txt")}); }, C::openWith, false},
      {"open a file while connecting", [&](WindowFacts& f) { f.ready = false; select(f, {file}); }, C::openItems, false},
      {"open a folder while reconnecting", [&](WindowFacts& f) { f.ready = false; select(f, {folder}); }, C::openItems, true},
      {"reconnect while connecting", connecting, C::reconnect, true},
      {"reconnect while reconnecting", reconnecting, C::reconnect, true},
      {"reconnect while ready", none, C::reconnect, false},
      {"copies of paths need no session", [&](WindowFacts& f) { connecting(f); select(f, {file}); }, C::copyPaths, true},
      {"home needs a session", connecting, C::goHome, false},
      {"the trash view: restore needs its selection", [](WindowFacts& f) { f.trashShown = true; }, C::deleteItems, false},
      {"the trash view: restore of its selection", [](WindowFacts& f) { f.trashShown = true; f.trashSelection = true; }, C::deleteItems, true},
      {"the trash view: no new folder", [](WindowFacts& f) { f.trashShown = true; }, C::newFolder, false},
      {"the trash view: hidden files pass on", [](WindowFacts& f) { f.trashShown = true; }, C::toggleHiddenFiles, true},
      {"the trash view: the sidebar is the window's", [](WindowFacts& f) { f.trashShown = true; }, C::toggleSidebar, true},
      {"the trash view: the inspector is the window's", [](WindowFacts& f) { f.trashShown = true; }, C::toggleInspector, true},
      {"the trash view: no search", [](WindowFacts& f) { f.trashShown = true; }, C::focusSearch, false},
      {"the trash view: no sync point linked",
       [](WindowFacts& f) { f.trashShown = true; f.syncAction = [](Command) { return std::optional<bool>(true); }; },
       C::linkSyncFolder, false},
      {"the trash view: the transfers without a session",
       [&](WindowFacts& f) { f.trashShown = true; connecting(f); }, C::showTransfers, true},
      {"a search needs a session", connecting, C::focusSearch, false},
      {"the transfers need nothing", connecting, C::showTransfers, true},
      {"empty trash with batches", [](WindowFacts& f) { f.trashBatches = 2; }, C::emptyTrash, true},
      {"empty trash not read yet", none, C::emptyTrash, false},
      {"empty trash of nothing", [](WindowFacts& f) { f.trashBatches = 0; }, C::emptyTrash, false},
      {"compute size of a link to a folder", [&](WindowFacts& f) { select(f, {link}); }, C::computeSize, false},
      {"compute size of the folder shown", none, C::computeSize, true},
      {"empty a folder the core refuses", [](WindowFacts& f) { f.emptyRefused = [](const Bytes&) { return true; }; }, C::emptyFolder, false},
      {"empty the folder shown", [](WindowFacts& f) { f.emptyRefused = [](const Bytes&) { return false; }; }, C::emptyFolder, true},
      {"apply inside the home", [](WindowFacts& f) { f.rootPath = Bytes("/home/ann"); }, C::applyRightsInside, false},
      {"web rights where visitors go", [](WindowFacts& f) { f.visitorsReach = [](const Bytes&) { return true; }; }, C::restoreWebRights, true},
      {"web rights where none go", [](WindowFacts& f) { f.visitorsReach = [](const Bytes&) { return false; }; }, C::restoreWebRights, false},
      {"move here of this server's items", [](WindowFacts& f) { f.clipboardServerItems = "c1"; }, C::moveItemsHere, true},
      {"move here of another server's items", [](WindowFacts& f) { f.clipboardServerItems = "c2"; }, C::moveItemsHere, false},
      {"paste of another server's items without its window",
       [](WindowFacts& f) { f.clipboardServerItems = "c2"; f.connectionReady = [](const std::string&) { return false; }; }, C::paste, false},
      {"paste of another server's items with its window ready",
       [](WindowFacts& f) { f.clipboardServerItems = "c2"; f.connectionReady = [](const std::string& c) { return c == "c2"; }; }, C::paste, true},
      {"web addresses of rows that have them",
       [&](WindowFacts& f) { select(f, {file}); f.hasWebAddress = [](const Bytes&) { return true; }; }, C::copyWebAddresses, true},
      {"web addresses where one row has none",
       [&](WindowFacts& f) { select(f, {file, folder}); f.hasWebAddress = [&](const Bytes& p) { return p == file.path; }; }, C::copyWebAddresses, false},
      {"edit connection without the hook", none, C::editConnection, false},
      {"no sync answer is disabled", none, C::synchronizeFolder, false},
      {"the path bar always", connecting, C::togglePathBar, true},
  };
  for (const Case& c : cases) {
    // Fresh facts for each case, so none sees what an earlier one has changed and the order of the
    // table does not matter.
    WindowFacts facts = readyWindow();
    c.given(facts);
    EXPECT_EQ(validateAction(facts, c.command), c.enabled) << c.name;
  }
}

TEST(ServerValidation, ARightClickOutsideTheSelectionActsOnThatRowAlone) {
  WindowFacts facts = readyWindow();
  // The selection holds a and b, while the rows acted on hold c alone, as after a right click on
  // c. This is set by hand because select would make the two lists equal.
  facts.selected = {row("/home/ann/site/a", K::folder), row("/home/ann/site/b", K::folder)};
  facts.rows = {row("/home/ann/site/c", K::folder)};
  // The answer follows the rows acted on. Had it followed the selection, two folders would have
  // given no target and rename would be disabled.
  EXPECT_EQ(targetFolder(facts), Bytes("/home/ann/site/c"));
  EXPECT_TRUE(validateAction(facts, C::renameItem));
  // Now the right click falls inside the selection, so both folders are acted on. Rename needs a
  // single row and is refused.
  facts.rows = facts.selected;
  EXPECT_EQ(targetFolder(facts), std::nullopt) << "two folders make no target";
  EXPECT_FALSE(validateAction(facts, C::renameItem));
}

TEST(ServerValidation, TheTargetFolderIsOneFolderOrTheFolderShown) {
  WindowFacts facts = readyWindow();
  // With no rows the folder shown is the target.
  EXPECT_EQ(targetFolder(facts), Bytes("/home/ann/site"));
  select(facts, {row("/home/ann/site/a.txt")});
  // A file gives no target; the folder shown does not step in for it.
  EXPECT_EQ(targetFolder(facts), std::nullopt);
  select(facts, {row("/home/ann/site/l", K::linkToFolder)});
  EXPECT_EQ(targetFolder(facts), std::nullopt) << "a link to a folder is no target";
  // The two questions differ on purpose. targetFolder accepts a real folder only, whereas
  // folderForRows looks for the place where something new would go, and a link to a folder leads
  // to such a place.
  EXPECT_EQ(folderForRows(facts, facts.rows), Bytes("/home/ann/site/l")) << "but new folders go into it";
  select(facts, {row("/home/ann/site/a.txt")});
  EXPECT_EQ(folderForRows(facts, facts.rows), Bytes("/home/ann/site")) << "a file's parent";
  // A search shows hits from various folders, so there is no folder shown to fall back on. Both
  // questions give no answer, although rootPath is still set.
  facts.searchShown = true;
  select(facts, {});
  EXPECT_EQ(targetFolder(facts), std::nullopt);
  EXPECT_EQ(selectedFolder(facts), std::nullopt);
}

TEST(ServerValidation, HomeTestLeafNameAndArchives) {
  WindowFacts facts = readyWindow();
  // One path that is the home or lies above it is enough: "/srv" is harmless, but "/home" contains
  // "/home/ann". In the next check both paths lie beside or below the home, so the answer is no.
  EXPECT_TRUE(holdsHome(facts, {"/srv", "/home"}));
  EXPECT_FALSE(holdsHome(facts, {"/srv", "/home/ann/site"}));
  // An empty list holds nothing, so the answer is no and not an error.
  EXPECT_FALSE(holdsHome(facts, {}));
  EXPECT_EQ(leafName(facts, "/home/ann/.profile"), ".profile");
  // The root has no part after its last slash, and an empty name would be useless to show, so it
  // stays "/".
  EXPECT_EQ(leafName(facts, "/"), "/");
  // Facts as they are before there is a session: the home is not known. The test for the home then
  // answers yes for whatever path it is given, which errs on the side of refusing, and a name
  // stays the full path.
  WindowFacts none;
  EXPECT_TRUE(holdsHome(none, {"/srv"})) << "without a session every path is untouchable";
  EXPECT_EQ(leafName(none, "/home/ann/.profile"), "/home/ann/.profile");
  // The ending counts whatever its case, so ".TGZ" is as good as ".tgz". The kind counts too: a
  // link to a file passes, but a folder named a.zip does not.
  EXPECT_TRUE(isArchiveRow(row("/x/a.TGZ")));
  EXPECT_TRUE(isArchiveRow(row("/x/a.zip", K::linkToFile)));
  EXPECT_FALSE(isArchiveRow(row("/x/a.zip", K::folder)));
  EXPECT_FALSE(isArchiveRow(row("/x/a.txt")));
}

TEST(ServerValidation, TheToggleMarksFollowTheBrowser) {
  WindowFacts facts = readyWindow();
  facts.showHidden = true;
  // The answer has three values: checked, not checked, and none for a command that carries no
  // mark, such as refresh below.
  EXPECT_EQ(checkState(facts, C::toggleHiddenFiles), true);
  EXPECT_EQ(checkState(facts, C::toggleFoldersFirst), false);
  // showHidden is still true here, so the mark goes off because of the missing browser and not
  // because the setting changed.
  facts.hasBrowser = false;
  EXPECT_EQ(checkState(facts, C::toggleHiddenFiles), false) << "off without a browser";
  EXPECT_EQ(checkState(facts, C::refresh), std::nullopt);
}

TEST(ServerValidation, TheReadOnlySetHoldsEveryChangeAndTheDomainTest) {
  const std::set<Command>& set = readOnlyCommands();
  // The count guards the set: whoever adds or removes a command has to change the number here as
  // well, and so decides knowingly whether a read-only window may run it.
  EXPECT_EQ(set.size(), 22u);
  EXPECT_TRUE(set.contains(C::checkDomain));
  EXPECT_TRUE(set.contains(C::cut)) << "a cut moves on its paste";
  // Left out of the set, so read-only does not refuse them by itself. For the sync commands the
  // answer then comes from syncAction, as the case about fetching in the table above shows.
  for (Command kept : {C::fetchSyncFolder, C::linkSyncFolder, C::removeSyncFolder, C::downloadItems, C::copyPaths}) {
    EXPECT_FALSE(set.contains(kept));
  }
}

}  // namespace
}  // namespace tessaly::app
