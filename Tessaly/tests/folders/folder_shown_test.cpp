// What a server window keeps of the folder it shows, with no display: the
// path rules its commands share, doorbells gathered into one flush, the
// pending reveal with its 5 s window on a manual clock, the open folders
// to open again and the count under the outline.
#include <gtest/gtest.h>

#include <map>

#include "models/bridge/texts.h"
#include "models/folders/folder_shown.h"
#include "tests/common/fake_clock.h"
#include "tests/folders/given_listing.h"
#include "tests/folders/tree_outline.h"

namespace tessaly::app {
namespace {

using testing::GivenListing;

using testing::rowOf;

class Shown : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    folders["/srv"] = {rowOf(1, "a", FolderRowKind::folder), rowOf(2, "x.txt"), rowOf(3, "b", FolderRowKind::linkToFolder)};
    folders["/srv/a"] = {rowOf(11, "one.txt"), rowOf(12, "two.txt")};
    tree.setOutline(&outline);
    tree.setRoot(listingOf("/srv"), false);
  }
  std::shared_ptr<GivenListing> listingOf(const Bytes& path) {
    auto listing = std::make_shared<GivenListing>(folders[path]);
    listing->folder = path;
    listing->view = ++views;
    listings[path] = listing;
    return listing;
  }
  FolderTree::Hooks hooks() {
    FolderTree::Hooks made;
    made.listFolder = [this](const Bytes& path) -> std::shared_ptr<FolderListing> { return listingOf(path); };
    made.rootRow = [](const Bytes& path) { return rowOf(~std::uint64_t(0), path, FolderRowKind::folder); };
    return made;
  }
  std::shared_ptr<RowItem> top(std::uint32_t at) { return tree.root()->item(at); }
  std::shared_ptr<RowItem> inA(std::uint32_t at) {
    outline.expand(*top(0));
    return top(0)->children->item(at);
  }

  std::map<Bytes, std::vector<FolderRow>> folders;
  std::map<Bytes, std::shared_ptr<GivenListing>> listings;
  std::uint64_t views = 0;
  FolderOutlineModel model;
  FolderTree tree{model, hooks()};
  testing::SeenOutline outline{model};
};

TEST(PathRules, APathIsInsideItsFolderByWholeNamesOnly) {
  struct Case {
    const char* path;
    const char* folder;
    bool session;
    bool inside;
  } cases[] = {
      {"/a/b/c", "/a/b", true, true},  {"/a/b", "/a/b", true, true},  {"/a/bc", "/a/b", true, false},
      {"/a", "/a/b", true, false},     {"/etc/x", "/", true, true},   {"/", "/", true, true},
      {"/a/b/c", "/a/b", false, false}, {"/", "/", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPathInside(c.path, c.folder, c.session), c.inside) << c.path << " in " << c.folder << " " << c.session;
  }
}

TEST(PathRules, TitlesNameTheHomeTheRootAndTheLastComponent) {
  setCurrentTexts(Texts::forLanguage("en"));
  const ServerPlace server{"/home/ann"};
  EXPECT_EQ(titleForPath("/home/ann", std::nullopt, "Studio"), "Studio");
  EXPECT_EQ(titleForPath("/home/ann", server, "Studio"), texts::serverSidebarHomeTitle());
  EXPECT_EQ(titleForPath("/", server, "Studio"), texts::serverSidebarRoot());
  EXPECT_EQ(titleForPath("/var/www/site", server, "Studio"), "site");
  EXPECT_EQ(rootPath(server), Bytes("/"));
  EXPECT_EQ(rootPath(std::nullopt), std::nullopt);
}

TEST_F(Shown, TheFolderOfRowsIsTheFolderARowDesignates) {
  EXPECT_EQ(folderForRows({}, tree, true), Bytes("/srv"));
  EXPECT_EQ(folderForRows({top(0)}, tree, true), Bytes("/srv/a"));
  EXPECT_EQ(folderForRows({top(2)}, tree, true), Bytes("/srv/b"));
  EXPECT_EQ(folderForRows({top(1)}, tree, true), Bytes("/srv"));
  EXPECT_EQ(folderForRows({inA(0)}, tree, true), Bytes("/srv/a"));
  // Without a session a file's own folder is not worked out.
  EXPECT_EQ(folderForRows({inA(0)}, tree, false), Bytes("/srv"));
  // Two files of a subfolder: the folder its listing shows now.
  listings["/srv/a"]->folder = "/srv/renamed";
  EXPECT_EQ(folderForRows({inA(0), inA(1)}, tree, true), Bytes("/srv/renamed"));
  tree.setRoot(listingOf("/srv"), true);
  EXPECT_EQ(folderForRows({}, tree, true), std::nullopt);
}

TEST_F(Shown, DoorbellsBeforeTheFlushApplyEachViewOnce) {
  outline.expand(*top(0));
  const std::uint64_t root = listings["/srv"]->view;
  const std::uint64_t sub = listings["/srv/a"]->view;
  for (const auto& [path, listing] : listings) {
    listing->queued.push_back({});
    listing->queued.push_back({});
  }
  PendingViews pending;
  EXPECT_TRUE(pending.ring(root));
  EXPECT_FALSE(pending.ring(root));
  EXPECT_FALSE(pending.ring(sub));
  EXPECT_TRUE(pending.scheduled());
  const std::set<std::uint64_t> taken = pending.take();
  EXPECT_EQ(taken, (std::set<std::uint64_t>{root, sub}));
  EXPECT_FALSE(pending.scheduled());
  const auto applied = tree.applyChanges(taken);
  EXPECT_EQ(applied.size(), 2u);
  // One batch each was pulled: one stays queued.
  EXPECT_EQ(listings["/srv"]->queued.size(), 1u);
  EXPECT_EQ(listings["/srv/a"]->queued.size(), 1u);
  // A ring during the flush schedules the next.
  EXPECT_TRUE(pending.ring(sub));
  EXPECT_TRUE(pending.take() == std::set<std::uint64_t>{sub});
  EXPECT_TRUE(pending.take().empty());
}

TEST(Reveal, ANewItemIsWaitedForFiveSecondsAfterItWasMade) {
  testing::FakeClock clock;
  const PendingReveal made{"/srv/new", true, clock.now() + NEW_ITEM_WAIT};
  const RevealOutcome missing{RevealOutcome::Missing{"/srv/new"}};
  EXPECT_EQ(afterReveal(made, {RevealOutcome::Waiting{}}, clock.now(), false), RevealNext::wait);
  clock.advance(std::chrono::milliseconds(4900));
  EXPECT_EQ(afterReveal(made, missing, clock.now(), false), RevealNext::wait);
  EXPECT_EQ(afterReveal(made, {RevealOutcome::Shown{}}, clock.now(), false), RevealNext::shown);
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(afterReveal(made, missing, clock.now(), false), RevealNext::giveUp);
  // A folder on the way that is missing is not waited for.
  EXPECT_EQ(afterReveal({"/srv/new", true, clock.now() + NEW_ITEM_WAIT}, {RevealOutcome::Missing{"/srv"}}, clock.now(),
                        false),
            RevealNext::giveUp);
}

TEST(Reveal, AHiddenNameOnTheWayShowsHiddenItems) {
  const PendingReveal reveal{"/x/.cache/y"};
  EXPECT_EQ(afterReveal(reveal, {RevealOutcome::Missing{"/x/.cache"}}, {}, false), RevealNext::showHidden);
  EXPECT_EQ(afterReveal(reveal, {RevealOutcome::Missing{"/x/.cache"}}, {}, true), RevealNext::giveUp);
  EXPECT_EQ(afterReveal(reveal, {RevealOutcome::Missing{"/x/cache"}}, {}, false), RevealNext::giveUp);
}

TEST(Reveal, AGoingToAPathPastAFolderThatCannotBeListedShowsItFromNearer) {
  const Bytes path = "/srv/homes/ann/a/b";
  PendingReveal going{path};
  going.remember = true;
  going.arrive = true;
  PendingReveal up{path};  // going up: the folder left, selected in its parent
  using M = RevealOutcome::Missing;
  struct Case {
    const char* name;
    PendingReveal reveal;
    M stop;
    RevealNext next;
  };
  const Case cases[] = {
      {"a folder on the way cannot be listed", going, M{"/srv/homes", true}, RevealNext::fromNearer},
      {"nor can a hidden one, whatever is shown", going, M{"/srv/.homes", true}, RevealNext::fromNearer},
      {"the path's own folder cannot be listed", going, M{path, true}, RevealNext::fromNearer},
      {"absent from a folder listed whole", going, M{"/srv/homes"}, RevealNext::giveUp},
      {"going up stays where it went", up, M{"/srv/homes", true}, RevealNext::giveUp},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(afterReveal(each.reveal, {each.stop}, {}, false), each.next);
  }
  // The path selected in its own folder; the path itself at the top when
  // even its folder cannot be listed.
  EXPECT_EQ(nearerTop(path, "/srv/homes"), "/srv/homes/ann/a");
  EXPECT_EQ(nearerTop(path, path), path);
}

TEST(Expansions, TheSavedFoldersUnderTheFolderShownOpenAgainInTheirOrder) {
  const std::vector<Bytes> saved = {"/srv/b", "/etc", "/srv/a", "/srv/a/deep", "/srvx"};
  EXPECT_EQ(expansionsUnder(saved, "/srv", true), (std::vector<Bytes>{"/srv/b", "/srv/a", "/srv/a/deep"}));
  EXPECT_TRUE(expansionsUnder(saved, "/srv", false).empty());
  // A folder still loading stays; the shown and the missing go.
  const std::map<Bytes, RevealOutcome> outcomes = {{"/srv/b", {RevealOutcome::Shown{}}},
                                                   {"/srv/a", {RevealOutcome::Missing{"/srv/a"}}},
                                                   {"/srv/a/deep", {RevealOutcome::Waiting{}}}};
  const auto waiting = advanceExpansions(expansionsUnder(saved, "/srv", true),
                                         [&](const Bytes& path) { return outcomes.at(path); });
  EXPECT_EQ(waiting, std::vector<Bytes>{"/srv/a/deep"});
}

TEST(Status, TheCountNamesHiddenAndChosenRowsInTheLocaleGrouping) {
  setCurrentTexts(Texts::forLanguage("en"));
  FolderStatusFacts facts;
  facts.hasNode = true;
  facts.rows = 1234;
  facts.hidden = 7;
  facts.chosen = 2;
  facts.state = {FolderLoadState::Ready{}};
  const FolderStatus status = folderStatus(facts);
  EXPECT_EQ(status.count, texts::browseCountHiddenChosen(1234, "7", "2"));
  EXPECT_NE(status.count.find("1,234"), std::string::npos) << status.count;
  EXPECT_FALSE(status.spinning);
  facts.showsHidden = true;
  EXPECT_EQ(folderStatus(facts).count, texts::browseCountChosen(1234, "2"));
  facts.chosen = 0;
  EXPECT_EQ(folderStatus(facts).count, texts::browseCount(1234));
  facts.showsHidden = false;
  EXPECT_EQ(folderStatus(facts).count, texts::browseCountHidden(1234, "7"));
  facts.chosen = 1200;
  EXPECT_EQ(folderStatus(facts).count, texts::browseCountHiddenChosen(1234, "7", "1,200"));
}

TEST(Status, TheReadingTextShowsWhileTheFolderLoadsButNotDuringASearch) {
  setCurrentTexts(Texts::forLanguage("en"));
  FolderStatusFacts facts;
  facts.hasNode = true;
  facts.rows = 40;
  facts.state = {FolderLoadState::Loading{}};
  EXPECT_EQ(folderStatus(facts), (FolderStatus{texts::browseReading(40), true}));
  facts.state = {FolderLoadState::Refreshing{}};
  EXPECT_EQ(folderStatus(facts), (FolderStatus{texts::browseReading(40), true}));
  facts.search = true;
  EXPECT_EQ(folderStatus(facts), (FolderStatus{texts::browseCount(40), true}));
  facts.state = {FolderLoadState::Ready{}};
  EXPECT_EQ(folderStatus(facts), (FolderStatus{texts::browseCount(40), false}));
  // No folder yet: an empty count, the spinner turning while connecting.
  EXPECT_EQ(folderStatus({}), (FolderStatus{"", false}));
  FolderStatusFacts connecting;
  connecting.connecting = true;
  EXPECT_EQ(folderStatus(connecting), (FolderStatus{"", true}));
}

TEST(Tools, TheProbeGreysOutWhatTheServerLacksAndAFailureNothing) {
  EXPECT_EQ(ServerToolsSummary::fromProbe(std::nullopt), ServerToolsSummary{});
  ServerTools tools;
  tools.commands = true;
  tools.zip = true;
  tools.unzip = false;
  tools.tar = true;
  tools.gzip = false;
  tools.find = true;
  tools.du = false;
  const ServerToolsSummary summary = ServerToolsSummary::fromProbe(tools);
  EXPECT_EQ(summary, (ServerToolsSummary{true, true, false, false, true, false}));
}

}  // namespace
}  // namespace tessaly::app
