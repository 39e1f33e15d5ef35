// The folder outline's tree with no display, over listings of the test's
// own: the top row of the folder shown and the row numbers under open
// folders, folders that open in place and let their listings go, changes
// that keep the selection and reopen the open folders by id after a reset,
// the reveal of a path, the closing of every open folder, the listing the
// filter and typing go to, and the order shown in the headers; the model
// tester watches every step.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <algorithm>
#include <map>
#include <set>

#include "api/browse.h"
#include "models/folders/folder_tree.h"
#include "tests/folders/given_listing.h"
#include "tests/folders/tree_outline.h"

namespace tessaly::app {
namespace {

using testing::GivenListing;

using testing::rowOf;

// A server of folders: each listing the tree opens is made from `folders`.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    folders["/srv"] = {rowOf(1, "a", FolderRowKind::folder), rowOf(2, "b", FolderRowKind::folder),
                       rowOf(3, "www", FolderRowKind::folder), rowOf(4, "x.txt"), rowOf(5, "y.txt")};
    folders["/srv/a"] = {rowOf(11, "deep", FolderRowKind::folder), rowOf(12, "one.txt")};
    folders["/srv/a/deep"] = {rowOf(21, "deeper", FolderRowKind::folder)};
    folders["/srv/a/deep/deeper"] = {rowOf(31, "end.txt")};
    folders["/srv/b"] = {rowOf(41, "b1"), rowOf(42, "b2"), rowOf(43, "b3"), rowOf(44, "b4"), rowOf(45, "b5")};
    folders["/srv/www"] = {rowOf(51, "a.txt"), rowOf(52, "index.html")};
    tester.emplace(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (type != QtDebugMsg && QByteArray(context.category) == "qt.modeltest") ADD_FAILURE() << text.toStdString();
    });
    tree.setOutline(&outline);
    tree.setRoot(listingOf("/srv"), false);
  }
  void TearDown() override { qInstallMessageHandler(previous); }

  std::shared_ptr<GivenListing> listingOf(const Bytes& path) {
    auto listing = std::make_shared<GivenListing>(folders[path]);
    listing->folder = path;
    listing->view = ++views;
    if (loading.count(path)) listing->stateNow = {FolderLoadState::Loading{}};
    if (unreadable.count(path)) listing->stateNow = {FolderLoadState::Failed{ServerProblem{"denied"}}};
    listings[path] = listing;
    return listing;
  }
  FolderTree::Hooks hooks() {
    FolderTree::Hooks made;
    made.listFolder = [this](const Bytes& path) -> std::shared_ptr<FolderListing> { return listingOf(path); };
    made.rootRow = [](const Bytes& path) {
      FolderRow row = rowOf(~std::uint64_t(0), path, FolderRowKind::folder);
      return row;
    };
    return made;
  }
  std::shared_ptr<RowItem> item(const Bytes& path) {
    FolderNode* node = tree.root().get();
    for (const Bytes& step : pathChain("/srv", path)) {
      if (!node) return nullptr;
      const std::optional<std::uint32_t> at = node->listing()->indexOf(name_of(step));
      if (!at) return nullptr;
      const std::shared_ptr<RowItem>& found = node->item(*at);
      if (step == path) return found;
      node = found->children.get();
    }
    return tree.rootItem();
  }
  void open(const Bytes& path) { outline.expand(*item(path)); }
  std::vector<std::string> selectedPaths() const {
    std::vector<std::string> paths;
    for (const auto& selected : outline.selected) paths.push_back(selected->path);
    return paths;
  }

  std::map<Bytes, std::vector<FolderRow>> folders;
  std::map<Bytes, std::shared_ptr<GivenListing>> listings;
  std::set<Bytes> loading;  // listed behind, nothing cached yet
  std::set<Bytes> unreadable;  // their listings fail
  std::uint64_t views = 0;
  FolderOutlineModel model;
  FolderTree tree{model, hooks()};
  testing::SeenOutline outline{model, &tree};
  std::optional<QAbstractItemModelTester> tester;
  QtMessageHandler previous = nullptr;
};

TEST_F(Tree, AFolderShownIsOneOpenTopRowWithItsRowsUnderIt) {
  EXPECT_EQ(model.rowCount(), 1);
  const QModelIndex top = model.index(0, 0);
  EXPECT_TRUE(model.itemAt(top)->isRoot);
  EXPECT_TRUE(outline.isExpanded(*tree.rootItem()));
  EXPECT_EQ(model.rowCount(top), 5);
  EXPECT_EQ(model.index(2, 0, top).data().toString(), "www");
  EXPECT_EQ(item("/srv/www")->path, "/srv/www");
  EXPECT_TRUE(model.hasChildren(model.index(0, 0, top)));
  EXPECT_FALSE(model.hasChildren(model.index(3, 0, top)));
}

TEST_F(Tree, RowNumbersCountTheRowsOfOpenFolders) {
  EXPECT_EQ(tree.rowIndex(*tree.rootItem()), 0u);
  EXPECT_EQ(tree.rowIndex(*item("/srv/a")), 1u);
  open("/srv/b");
  EXPECT_EQ(model.rowCount(model.indexOfItem(*item("/srv/b"))), 5);
  // Slot 3 after the open folder in slot 2... here b is slot 1: x.txt is slot 3.
  EXPECT_EQ(tree.rowIndex(*item("/srv/x.txt")), 0u + 3 + 5 + 1);
  EXPECT_EQ(tree.rowIndex(*item("/srv/b/b2")), 2u + 1 + 1);
  outline.collapse(*item("/srv/b"));
  EXPECT_EQ(tree.rowIndex(*item("/srv/x.txt")), 4u);
  // Its folder closed: its node and its rows went.
  EXPECT_EQ(item("/srv/b")->children, nullptr);
  EXPECT_EQ(model.rowCount(model.indexOfItem(*item("/srv/b"))), 0);
}

TEST_F(Tree, ARowUnderAClosedFolderHasNoRowNumber) {
  open("/srv/a");
  const std::shared_ptr<RowItem> one = item("/srv/a/one.txt");
  outline.expanded.erase(item("/srv/a").get());
  EXPECT_EQ(tree.rowIndex(*one), std::nullopt);
}

TEST_F(Tree, ARootResetReopensTheOpenFoldersByIdAndKeepsTheSelection) {
  open("/srv/b");
  const std::shared_ptr<RowItem> b = item("/srv/b");
  outline.select({item("/srv/b/b3")}, false);
  // By name descending: b moves from slot 1 to slot 3.
  auto& root = *listings["/srv"];
  std::reverse(root.rowsNow.begin(), root.rowsNow.end());
  FolderChangeSet reset;
  reset.reset = true;
  reset.count = 5;
  root.queued.push_back(reset);
  outline.expanded.clear();  // a reset's removal closes every row in a view
  const auto applied = tree.applyChanges({root.view});
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(item("/srv/b"), b);
  EXPECT_TRUE(outline.isExpanded(*b));
  EXPECT_TRUE(outline.isExpanded(*tree.rootItem()));
  EXPECT_EQ(tree.rowIndex(*b), 4u);
  EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/srv/b/b3"});
}

// A new order, then a filter, of an open folder: the rows chosen in it
// and its current row follow their rows by runs, the chosen items never
// read, and a row the filter leaves out leaves the selection; the rows
// chosen elsewhere stay.
TEST_F(Tree, ANewOrderOrFilterKeepsTheRowsChosenInItsListingByRuns) {
  open("/srv/b");
  outline.select({item("/srv/x.txt"), item("/srv/b/b2"), item("/srv/b/b3"), item("/srv/b/b4")}, false);
  outline.current = item("/srv/b/b3");
  auto& b = *listings["/srv/b"];
  std::reverse(b.rowsNow.begin(), b.rowsNow.end());  // b5 … b1
  FolderChangeSet sorted;
  sorted.reset = true;
  sorted.count = 5;
  sorted.movedTo = {4, 3, 2, 1, 0};
  b.queued.push_back(sorted);
  const int reads = outline.selectionReads;
  tree.applyChanges({b.view});
  EXPECT_EQ(outline.selectionReads, reads) << "the chosen items are not read";
  EXPECT_EQ(outline.runsChosen, 1);
  std::vector<std::string> chosen = selectedPaths();
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (std::vector<std::string>{"/srv/b/b2", "/srv/b/b3", "/srv/b/b4", "/srv/x.txt"}));
  EXPECT_EQ(outline.current, item("/srv/b/b3"));
  EXPECT_EQ(tree.rowIndex(*item("/srv/b/b4")), 2u + 1 + 1);

  // Filtered to b5, b3 and b1: b2 and b4 leave the selection.
  b.rowsNow = {rowOf(45, "b5"), rowOf(43, "b3"), rowOf(41, "b1")};
  FolderChangeSet filtered;
  filtered.reset = true;
  filtered.count = 3;
  filtered.movedTo = {0, FolderChangeSet::GONE, 1, FolderChangeSet::GONE, 2};
  b.queued.push_back(filtered);
  tree.applyChanges({b.view});
  chosen = selectedPaths();
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (std::vector<std::string>{"/srv/b/b3", "/srv/x.txt"}));
  EXPECT_EQ(outline.current, item("/srv/b/b3"));
}

TEST(FolderTreeRuns, TheRunsChosenFollowTheirRowsToTheirNewPlaces) {
  constexpr std::uint32_t G = FolderChangeSet::GONE;
  struct Case {
    const char* name;
    RowRuns runs;
    std::vector<std::uint32_t> movedTo;
    std::uint32_t count;
    RowRuns moved;
  };
  const Case cases[] = {
      {"nothing chosen", {}, {0, 1, 2}, 3, {}},
      {"every row, reversed: still one run", {{0, 4}}, {4, 3, 2, 1, 0}, 5, {{0, 4}}},
      {"one run scattered", {{0, 2}}, {0, 2, 4, 1, 3}, 5, {{0, 0}, {2, 2}, {4, 4}}},
      {"two runs that meet", {{0, 0}, {3, 3}}, {1, 3, 4, 2}, 5, {{1, 2}}},
      {"rows left out", {{0, 3}}, {G, 0, G, 1}, 2, {{0, 1}}},
      {"past what the list knew", {{2, 6}}, {0, 1, 2}, 3, {{2, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(movedRuns(c.runs, c.movedTo, c.count), c.moved) << c.name;
}

TEST_F(Tree, ChangesOfAnOpenFolderKeepItsSelectionAndDropARowGone) {
  open("/srv/b");
  outline.select({item("/srv/b/b2"), item("/srv/b/b4")}, false);
  auto& b = *listings["/srv/b"];
  b.rowsNow.erase(b.rowsNow.begin() + 1);  // b2 goes
  b.rowsNow.insert(b.rowsNow.begin(), rowOf(40, "b0"));
  FolderChangeSet changes;
  changes.removed = {1};
  changes.inserted = {0};
  changes.count = 5;
  b.queued.push_back(changes);
  tree.applyChanges({b.view, 999});
  EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/srv/b/b4"});
  // A doorbell of a node not attached any more is left with the core.
  const std::uint64_t view = b.view;
  outline.collapse(*item("/srv/b"));
  b.queued.push_back(changes);
  EXPECT_TRUE(tree.applyChanges({view}).empty());
}

// Rows being deleted, once gone, leave the row that takes their place
// chosen: the next row, the row above once the last has gone, nothing once
// their folder is empty; a row chosen inside a folder that goes goes with
// it; rows that leave by any other change leave nothing chosen in their
// place.
TEST_F(Tree, TheRowThatTakesTheDeletedRowsPlaceIsChosen) {
  struct Case {
    const char* name;
    std::vector<Bytes> chosen;
    std::vector<Bytes> deleted;           // none: another change took them
    std::vector<std::uint32_t> removed;  // slots of /srv/b that go
    std::vector<std::string> chosenAfter;
  };
  const Case cases[] = {
      {"one in the middle", {"/srv/b/b2"}, {"/srv/b/b2"}, {1}, {"/srv/b/b3"}},
      {"two together", {"/srv/b/b2", "/srv/b/b3"}, {"/srv/b/b2", "/srv/b/b3"}, {1, 2}, {"/srv/b/b4"}},
      {"the last", {"/srv/b/b5"}, {"/srv/b/b5"}, {4}, {"/srv/b/b4"}},
      {"with a row above going too", {"/srv/b/b3"}, {"/srv/b/b3"}, {0, 2}, {"/srv/b/b4"}},
      {"all of them", {"/srv/b/b1", "/srv/b/b2", "/srv/b/b3", "/srv/b/b4", "/srv/b/b5"},
       {"/srv/b/b1", "/srv/b/b2", "/srv/b/b3", "/srv/b/b4", "/srv/b/b5"}, {0, 1, 2, 3, 4}, {}},
      {"a folder with a row inside it", {"/srv/b/b2", "/srv/b/b2/inside"}, {"/srv/b/b2"}, {1}, {"/srv/b/b3"}},
      {"gone by another change", {"/srv/b/b2"}, {}, {1}, {}},
  };
  const std::vector<FolderRow> rows{rowOf(41, "b1"), rowOf(42, "b2", FolderRowKind::folder), rowOf(43, "b3"),
                                    rowOf(44, "b4"), rowOf(45, "b5")};
  folders["/srv/b/b2"] = {rowOf(46, "inside")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folders["/srv/b"] = rows;
    outline.collapse(*item("/srv/b"));
    open("/srv/b");
    open("/srv/b/b2");
    // Each row shown, as the view has them before the change comes.
    for (const char* name : {"b1", "b2", "b2/inside", "b3", "b4", "b5"}) ASSERT_TRUE(item(Bytes("/srv/b/") + name));
    HeldItems chosen;
    for (const Bytes& path : c.chosen) chosen.push_back(item(path));
    outline.select(chosen, false);
    if (!c.deleted.empty()) tree.choosePlaceOfGoing(c.deleted);
    auto& b = *listings["/srv/b"];
    for (auto at = c.removed.rbegin(); at != c.removed.rend(); ++at) b.rowsNow.erase(b.rowsNow.begin() + *at);
    FolderChangeSet changes;
    changes.removed = c.removed;
    changes.count = std::uint32_t(b.rowsNow.size());
    b.queued.push_back(changes);
    tree.applyChanges({b.view});
    EXPECT_EQ(selectedPaths(), c.chosenAfter);
  }
}

// Rows that only change keep their slots and their place in the selection:
// their batch is applied without a look at the selection, which may hold
// every row of a large folder; a batch that moves rows keeps what is left
// of it chosen.
TEST_F(Tree, RowsThatOnlyChangeAreAppliedWithoutReadingTheSelection) {
  open("/srv/b");
  outline.select({item("/srv/b/b2"), item("/srv/b/b4")}, false);
  auto& b = *listings["/srv/b"];
  auto& root = *listings["/srv"];
  b.rowsNow[1].size = 9;
  root.rowsNow[3].size = 9;
  FolderChangeSet inPlace;
  inPlace.changed = {1, 3};
  inPlace.count = 5;
  b.queued.push_back(inPlace);
  root.queued.push_back(inPlace);
  outline.selectionReads = 0;
  EXPECT_EQ(tree.applyChanges({root.view, b.view}).size(), 2u);
  EXPECT_EQ(outline.selectionReads, 0);
  EXPECT_EQ(selectedPaths(), (std::vector<std::string>{"/srv/b/b2", "/srv/b/b4"}));
  EXPECT_EQ(item("/srv/b/b2")->row.size, 9u);
  EXPECT_EQ(item("/srv/x.txt")->row.size, 9u);
  // The root's rows change in place in the flush in which b2 goes.
  b.rowsNow.erase(b.rowsNow.begin() + 1);
  FolderChangeSet gone;
  gone.removed = {1};
  gone.count = 4;
  b.queued.push_back(gone);
  root.rowsNow[4].size = 9;
  inPlace.changed = {4};
  root.queued.push_back(inPlace);
  tree.applyChanges({root.view, b.view});
  EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/srv/b/b4"});
  EXPECT_EQ(item("/srv/y.txt")->row.size, 9u);
}

TEST_F(Tree, AResetWhoseOpenFolderIsGoneLeavesItClosed) {
  open("/srv/www");
  auto& root = *listings["/srv"];
  root.rowsNow.erase(root.rowsNow.begin() + 2);
  FolderChangeSet reset;
  reset.reset = true;
  reset.count = 4;
  root.queued.push_back(reset);
  outline.expanded.clear();
  outline.selected.clear();
  tree.applyChanges({root.view});
  EXPECT_EQ(tree.expandedPaths(), std::vector<Bytes>{});
  EXPECT_EQ(item("/srv/www"), nullptr);
}

struct TreeRevealCase {
  const char* name;
  Bytes path;
  bool wwwLoading;
  bool wwwWithoutFile;
  RevealOutcome outcome;
  std::vector<std::string> selected;
};

TEST_F(Tree, RevealOpensTheFoldersOnTheWayAndSelectsTheRow) {
  const TreeRevealCase cases[] = {
      {"a file two levels down", "/srv/www/a.txt", false, false, {RevealOutcome::Shown{}}, {"/srv/www/a.txt"}},
      {"while its folder is listed", "/srv/www/a.txt", true, false, {RevealOutcome::Waiting{}}, {}},
      {"missing from its folder", "/srv/www/a.txt", false, true, {RevealOutcome::Missing{"/srv/www/a.txt"}}, {}},
      {"the folder shown", "/srv", false, false, {RevealOutcome::Shown{}}, {"/srv"}},
      {"a path elsewhere", "/etc", false, false, {RevealOutcome::Shown{}}, {"/srv"}},
  };
  for (const TreeRevealCase& test : cases) {
    SCOPED_TRACE(test.name);
    folders["/srv/www"] = {rowOf(51, "a.txt"), rowOf(52, "index.html")};
    if (test.wwwWithoutFile) folders["/srv/www"].erase(folders["/srv/www"].begin());
    loading.clear();
    if (test.wwwLoading) {
      folders["/srv/www"].clear();
      loading.insert("/srv/www");
    }
    // A new root: the view forgets what was open and selected.
    outline.expanded.clear();
    outline.selected.clear();
    tree.setRoot(listingOf("/srv"), false);
    EXPECT_EQ(tree.reveal(test.path, true, false), test.outcome);
    EXPECT_EQ(selectedPaths(), test.selected);
    if (!test.selected.empty()) {
      EXPECT_TRUE(outline.centred);
    }
  }
}

TEST_F(Tree, AWalkThroughAFolderThatCannotBeListedSaysWhereItStopped) {
  // As the folder of homes often is: its users pass through it, nobody
  // lists it.
  folders["/srv/a"].clear();
  unreadable.insert("/srv/a");
  EXPECT_EQ(tree.reveal("/srv/a/deep/deeper", true, false),
            (RevealOutcome{RevealOutcome::Missing{"/srv/a/deep", true}}));
  EXPECT_TRUE(outline.selected.empty());
  // A folder read whole that lacks the name: simply missing.
  EXPECT_EQ(tree.reveal("/srv/b/none/x", true, false), (RevealOutcome{RevealOutcome::Missing{"/srv/b/none"}}));
}

TEST_F(Tree, RevealWithoutSelectingOpensTheFolderItself) {
  EXPECT_EQ(tree.reveal("/srv/a/deep", false, false), RevealOutcome{RevealOutcome::Shown{}});
  EXPECT_EQ(tree.expandedPaths(), (std::vector<Bytes>{"/srv/a", "/srv/a/deep"}));
  EXPECT_TRUE(outline.selected.empty());
  EXPECT_EQ(tree.reveal("/srv/x.txt", true, true), RevealOutcome{RevealOutcome::Shown{}});
  EXPECT_EQ(outline.renamed, item("/srv/x.txt").get());
}

TEST_F(Tree, CollapseAllClosesTheTopFoldersAndSelectsTheOneThatHeldTheSelection) {
  ASSERT_EQ(tree.reveal("/srv/a/deep/deeper/end.txt", true, false), RevealOutcome{RevealOutcome::Shown{}});
  open("/srv/b");
  EXPECT_TRUE(tree.canCollapseAll());
  const std::weak_ptr<FolderNode> deep = item("/srv/a")->children;
  tree.collapseAll();
  EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/srv/a"});
  EXPECT_TRUE(deep.expired());
  EXPECT_EQ(tree.expandedPaths(), std::vector<Bytes>{});
  EXPECT_FALSE(tree.canCollapseAll());
}

// The filter lies on the one listing the selection designates: an open
// folder chosen, or a row in it, filters that folder's rows alone; typing
// with a row elsewhere moves it and the first folder shows all its rows
// again; nothing chosen, the folder shown; no text, none.
TEST_F(Tree, TheFilterAndTypingGoToTheListingTheSelectionDesignates) {
  open("/srv/b");
  outline.select({item("/srv/b")}, false);
  tree.setFilterText("b3");
  EXPECT_EQ(listings["/srv/b"]->filter, "b3");
  EXPECT_EQ(listings["/srv"]->filter, "") << "the folder shown keeps its rows, the open one's row among them";
  EXPECT_EQ(tree.filteredNode(), item("/srv/b")->children.get());
  outline.select({item("/srv/b/b1")}, false);
  tree.setFilterText("b1");
  EXPECT_EQ(listings["/srv/b"]->filter, "b1") << "a row in the open folder designates it";
  EXPECT_EQ(listings["/srv"]->filter, "");
  outline.select({item("/srv/x.txt")}, false);
  tree.setFilterText("y");
  EXPECT_EQ(listings["/srv/b"]->filter, "");
  EXPECT_EQ(listings["/srv"]->filter, "y");
  EXPECT_EQ(tree.filteredNode(), tree.root().get());
  open("/srv/www");
  EXPECT_EQ(listings["/srv/www"]->filter, "") << "a folder opened later is not filtered";
  outline.selected.clear();
  tree.setFilterText("x");
  EXPECT_EQ(listings["/srv"]->filter, "x") << "nothing chosen: the folder shown";
  tree.setFilterText("");
  EXPECT_EQ(listings["/srv"]->filter, "");
  EXPECT_EQ(listings["/srv/b"]->filter, "");
  EXPECT_EQ(tree.filteredNode(), nullptr);

  outline.select({item("/srv/b")}, false);
  tree.typeSelect("B", false);
  EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/srv/b/b1"});
  tree.typeSelect("b4", true);  // continued: the same folder
  EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/srv/b/b4"});
  outline.selected.clear();
  tree.typeSelect("ww", false);
  EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/srv/www"});
}

TEST_F(Tree, AFilterBeingTypedStaysOnItsListingOnceItHidTheRowThatChoseIt) {
  open("/srv/b");
  outline.select({item("/srv/b/b1")}, false);
  tree.setFilterText("x");
  // The filter hid the chosen row: the outline chooses nothing now.
  outline.selected.clear();
  tree.setFilterText("xy");
  EXPECT_EQ(listings["/srv/b"]->filter, "xy");
  EXPECT_EQ(listings["/srv"]->filter, "") << "the folder shown keeps its rows";
  EXPECT_EQ(tree.filteredNode(), item("/srv/b")->children.get());
  tree.setFilterText("");
  EXPECT_EQ(listings["/srv/b"]->filter, "");
  EXPECT_EQ(tree.filteredNode(), nullptr);
}

TEST_F(Tree, ARightClickOutsideTheSelectionActsOnThatRowAlone) {
  outline.select({item("/srv/a"), item("/srv/b")}, false);
  outline.clicked = item("/srv/x.txt");
  EXPECT_EQ(tree.actionItems(), HeldItems{item("/srv/x.txt")});
  outline.clicked = item("/srv/b");
  EXPECT_EQ(tree.actionItems().size(), 2u);
}

TEST_F(Tree, ASearchShowsItsResultsAtTheTopAndOpensNothing) {
  auto results = std::make_shared<GivenListing>(std::vector<FolderRow>{rowOf(61, "a", FolderRowKind::folder)});
  results->rowsNow[0].location = Bytes("/srv");
  tree.setRoot(results, true);
  EXPECT_EQ(tree.rootItem(), nullptr);
  EXPECT_EQ(model.rowCount(), 1);
  RowItem* found = model.itemAt(model.index(0, 0));
  EXPECT_EQ(found->path, "/srv/a");
  EXPECT_FALSE(model.hasChildren(model.index(0, 0)));
  EXPECT_EQ(tree.childNode(*found), nullptr);
  EXPECT_EQ(tree.rowIndex(*found), 0u);
  EXPECT_FALSE(tree.canCollapseAll());
  EXPECT_EQ(tree.reveal("/srv/a", true, false), RevealOutcome{RevealOutcome::Missing{"/srv/a"}});
}

TEST(FolderTreePaths, TheChainOfAPathRunsBelowTheTopDownToIt) {
  EXPECT_EQ(pathChain("/a", "/a/b/c"), (std::vector<Bytes>{"/a/b", "/a/b/c"}));
  EXPECT_EQ(pathChain("/a", "/a"), std::vector<Bytes>{});
  EXPECT_EQ(pathChain("/a", "/x/y"), std::vector<Bytes>{});
  EXPECT_EQ(pathChain("/", "/etc"), std::vector<Bytes>{"/etc"});
}

TEST(FolderTreeOrder, AHeaderClickSendsItsKeyAndDirectionKeepingFoldersFirst) {
  const browse::Order byName{browse::OrderKey::Name, true, false};
  EXPECT_EQ(orderOfHeader(FolderColumn::size, false, byName), (browse::Order{browse::OrderKey::Size, false, false}));
  EXPECT_EQ(orderOfHeader(FolderColumn::rights, true, {browse::OrderKey::Kind, false, true}),
            (browse::Order{browse::OrderKey::Rights, true, true}));
  EXPECT_EQ(orderOfHeader(FolderColumn::owner, true, byName), std::nullopt);
  EXPECT_EQ(headerOfOrder({browse::OrderKey::Modified, false, true}), (HeaderSort{FolderColumn::modified, false}));
}

}  // namespace
}  // namespace tessaly::app
