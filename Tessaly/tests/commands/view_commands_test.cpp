// The view commands as plain values: the order a sort by a column gives,
// folders first toggled, whether Return starts a search and where, and the
// status under the search field by the search's state.
#include "models/commands/view_commands.h"

#include <gtest/gtest.h>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using browse::Order;
using browse::OrderKey;

// Fixes the texts to English before each test: they are set for the whole program, and the status
// test compares literal English wording and digit grouping.
class ViewCommands : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
};

TEST_F(ViewCommands, SortingByTheCurrentColumnFlipsTheDirectionAndAnotherStartsAscending) {
  for (const bool foldersFirst : {true, false}) {
    // The fields are the key, ascending, and folders first. Each result is fed into the next call,
    // so the direction runs true, false, true, false; a sort that could flip only once would fail
    // at the third step. The outer loop shows that folders first passes through unchanged either
    // way.
    const Order start{OrderKey::Name, true, foldersFirst};
    const Order once = sortedBy(start, OrderKey::Name);
    EXPECT_EQ(once, (Order{OrderKey::Name, false, foldersFirst}));
    const Order twice = sortedBy(once, OrderKey::Name);
    EXPECT_EQ(twice, (Order{OrderKey::Name, true, foldersFirst}));
    const Order thrice = sortedBy(twice, OrderKey::Name);
    EXPECT_EQ(thrice, (Order{OrderKey::Name, false, foldersFirst}));
    // Another column starts ascending, from either direction.
    EXPECT_EQ(sortedBy(once, OrderKey::Size), (Order{OrderKey::Size, true, foldersFirst}));
    EXPECT_EQ(sortedBy(start, OrderKey::Modified), (Order{OrderKey::Modified, true, foldersFirst}));
  }
  EXPECT_FALSE(orderKeyFromIdentifier("owner")) << "not a column the core sorts by";
  EXPECT_EQ(orderKeyFromIdentifier("rights"), OrderKey::Rights);
}

TEST_F(ViewCommands, FoldersFirstKeepsTheKeyAndTheDirection) {
  // Starts from a descending order by size, so a toggle that fell back to ascending or to the name
  // would be noticed.
  const Order descending{OrderKey::Size, false, true};
  EXPECT_EQ(foldersFirstToggled(descending), (Order{OrderKey::Size, false, false}));
  EXPECT_EQ(foldersFirstToggled(foldersFirstToggled(descending)), descending);
}

// The arguments are whether the trash is shown, whether there is a browser, and the designated
// folder. The trash wins over a folder given with it, and without a browser even a given folder is
// not listed.
TEST_F(ViewCommands, RefreshReadsTheTrashWhenShownElseTheDesignatedFolder) {
  const Bytes photos = "/home/ada/Photos";
  // A selected file designates its folder: the window gives that folder.
  EXPECT_EQ(listAgain(false, true, photos), (ListAgain{false, photos}));
  EXPECT_EQ(listAgain(true, true, photos), (ListAgain{true, std::nullopt})) << "the trash alone";
  EXPECT_EQ(listAgain(false, true, std::nullopt), ListAgain{}) << "results shown: nothing";
  EXPECT_EQ(listAgain(false, false, photos), ListAgain{}) << "no browser yet";
}

TEST_F(ViewCommands, ReturnStartsASearchOnlyWithATextAndADesignatedFolder) {
  const Bytes home = "/home/ada";
  const Bytes photos = "/home/ada/Photos";
  const Bytes logs = "/var/log";
  // Every condition for a search holds here, so a case that changes one fact shows what that fact
  // alone does.
  SearchStart ready;
  ready.hasBrowser = true;
  ready.hasSession = true;
  ready.designated = photos;
  ready.filterText = "todo";
  ready.home = home;
  struct Case {
    const char* name;
    std::function<void(SearchStart&)> change;
    // The folder the search starts in, or none when Return must not start one.
    std::optional<Bytes> start;
  };
  const std::vector<Case> cases = {
      {"the designated folder", [](SearchStart&) {}, photos},
      {"the home scope, whatever folder is shown",
       [&](SearchStart& facts) {
         // A folder outside the home, so the expected home can only come from the scope.
         facts.designated = logs;
         facts.inHome = true;
       },
       home},
      {"an empty field", [](SearchStart& facts) { facts.filterText.clear(); }, std::nullopt},
      {"results already shown",
       [](SearchStart& facts) {
         facts.resultsShown = true;
       },
       std::nullopt},
      {"no folder designated", [](SearchStart& facts) { facts.designated.reset(); }, std::nullopt},
      {"no session", [](SearchStart& facts) { facts.hasSession = false; }, std::nullopt},
      {"no browser", [](SearchStart& facts) { facts.hasBrowser = false; }, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, or a cleared field or session would carry over into the cases
    // after it.
    SearchStart facts = ready;
    c.change(facts);
    EXPECT_EQ(searchStartFolder(facts), c.start) << c.name;
  }
}

TEST_F(ViewCommands, TheStatusFollowsTheSearchToItsEnd) {
  ServerProblem refused{"problem.refused", {}};
  struct Case {
    const char* name;
    FolderLoadState state;
    // Tells the two Ready cases apart: with the same state and count, true gives the limit text
    // and false the found text.
    bool limit;
    // Whether the search still runs, then the text. Only Loading and Refreshing give true; a
    // failure shows the problem's own text in place of a count.
    SearchStatus status;
  };
  const std::vector<Case> cases = {
      {"still reading", {FolderLoadState::Loading{}}, false, {true, texts::searchRunning("Photos", 1234)}},
      {"read again", {FolderLoadState::Refreshing{}}, false, {true, texts::searchRunning("Photos", 1234)}},
      {"stopped", {FolderLoadState::Stopped{}}, false, {false, texts::searchStopped(1234)}},
      {"at the core's limit", {FolderLoadState::Ready{1}}, true, {false, texts::searchLimit(1234)}},
      {"found all", {FolderLoadState::Ready{1}}, false, {false, texts::searchFound(1234)}},
      {"failed", {FolderLoadState::Failed{refused}}, false, {false, refused.text()}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(searchStatusOf(c.state, 1234, "Photos", c.limit), c.status) << c.name;
  }
  // The table takes its expected texts from the same functions the code may use, so it would not
  // notice wrong wording; this literal does. The count has to be above 999 for the grouping to
  // show.
  EXPECT_EQ(texts::searchRunning("Photos", 1234), "Searching Photos… 1,234 found") << "the count grouped";
  // The home scope names the home, whatever folder is shown.
  EXPECT_EQ(searchStatusOf({FolderLoadState::Loading{}}, 3, texts::serverSidebarHomeTitle(), false).text,
            "Searching Home… 3 found");
}

}  // namespace
}  // namespace tessaly::app
