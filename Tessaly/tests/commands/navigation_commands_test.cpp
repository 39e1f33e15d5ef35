#include "models/commands/navigation_commands.h"

#include <gtest/gtest.h>

#include "tests/folders/scripted_folders.h"

namespace tessaly::app {
namespace {

const Bytes HOME = "/home/u";

// A browser with a history as the core keeps it: going to a folder forgets
// what lay ahead; each step keeps the top its folder was shown under.
class HistoryBrowser : public testing::ScriptedBrowser {
 public:
  HistoryBrowser() : ScriptedBrowser(HOME) {}
  std::vector<browse::Visit> history{{HOME, HOME}};
  std::size_t at = 0;

  const Bytes& current() const override { return history[at].folder; }
  bool canGoBack() const override { return at > 0; }
  bool canGoForward() const override { return at + 1 < history.size(); }
  void goTo(Bytes folder, Bytes top) override {
    browse::Visit visit{std::move(folder), std::move(top)};
    if (visit == history[at]) return;
    history.resize(at + 1);
    history.push_back(std::move(visit));
    at = history.size() - 1;
  }
  void showUnder(Bytes top) override { history[at].top = std::move(top); }
  std::optional<browse::Visit> back() override {
    if (!canGoBack()) return std::nullopt;
    return history[--at];
  }
  std::optional<browse::Visit> forward() override {
    if (!canGoForward()) return std::nullopt;
    return history[++at];
  }
};

// A window whose listings arrive at once: a reveal is shown as it is asked,
// and one that asks it enters the history.
class NavigatedWindow : public NavigationWindow {
 public:
  std::shared_ptr<HistoryBrowser> browser = std::make_shared<HistoryBrowser>();
  bool connected = true;
  std::optional<Bytes> top = HOME;
  std::vector<NavigationRow> selected;
  std::vector<Bytes> shownAtTop;
  std::vector<PendingReveal> reveals;
  int topSelections = 0;
  bool searching = false;
  int searchesEnded = 0;
  bool trashShown = false;
  bool missingPlace = true;

  std::shared_ptr<FolderBrowsing> navigationBrowser() override { return connected ? browser : nullptr; }
  Bytes sessionHome() const override { return HOME; }
  Bytes corePath(const Bytes& path) const override { return path == "/home/link" ? HOME : path; }
  Bytes serverRoot() const override { return "/"; }
  std::optional<Bytes> outlineTop() const override { return top; }
  bool liesInside(const Bytes& path, const Bytes& folder) const override { return isPathInside(path, folder, true); }
  void forgetMissingPlace() override { missingPlace = false; }
  void leaveTrashShown() override { trashShown = false; }
  bool searchOrFilterShown() const override { return searching; }
  void endSearchAndFilter() override {
    searching = false;
    ++searchesEnded;
  }
  void showAtTop(const Bytes& folder) override {
    shownAtTop.push_back(folder);
    top = folder;
    selected.clear();
  }
  void revealWhenListed(PendingReveal reveal) override {
    reveals.push_back(reveal);
    if (reveal.remember) browser->goTo(reveal.path, top.value_or(reveal.path));
  }
  void selectTopRow() override { ++topSelections; }
  std::vector<NavigationRow> navigationSelection() const override { return selected; }
  void controlsChanged() override {}
};

// A going to the path, shown from nearer when a folder on the way cannot
// be listed.
PendingReveal shown(Bytes path, bool remember, bool place = false) {
  return {std::move(path), false, std::nullopt, remember, place, true};
}
// The folder left, selected in the parent shown.
PendingReveal leftBehind(Bytes path) { return {std::move(path), false, std::nullopt, false, false, false}; }

struct NavigateCase {
  const char* name;
  std::optional<Bytes> top;
  Bytes path;
  std::vector<Bytes> shownAtTop;  // the folder put at the top, if any
  Bytes revealed;
  int topSelections;
};

TEST(Navigation, AFolderUnderTheTopOpensInPlaceAndAnyOtherFromTheRoot) {
  const NavigateCase cases[] = {
      {"inside", HOME, "/home/u/a/b", {}, "/home/u/a/b", 0},
      {"outside", HOME, "/etc/ssh", {"/"}, "/etc/ssh", 0},
      {"the parent", HOME, "/home", {"/"}, "/home", 0},
      {"a sibling sharing the start of the name", HOME, "/home/u2", {"/"}, "/home/u2", 0},
      {"the top itself", HOME, HOME, {}, HOME, 1},
      {"a link to the top, in the core's form", HOME, "/home/link", {}, HOME, 1},
      {"under the root", Bytes("/"), "/var/log", {}, "/var/log", 0},
      {"nothing shown yet", std::nullopt, "/home/u/a", {"/"}, "/home/u/a", 0},
  };
  for (const NavigateCase& each : cases) {
    SCOPED_TRACE(each.name);
    NavigatedWindow window;
    window.top = each.top;
    navigateTo(window, each.path, true, true);
    EXPECT_EQ(window.shownAtTop, each.shownAtTop);
    EXPECT_EQ(window.reveals, std::vector<PendingReveal>{shown(each.revealed, true, true)});
    EXPECT_EQ(window.topSelections, each.topSelections);
    EXPECT_FALSE(window.missingPlace);
    EXPECT_EQ(window.browser->current(), each.revealed) << "remembered once shown";
  }
}

TEST(Navigation, ItEndsASearchAndLeavesTheTrashFirst) {
  NavigatedWindow window;
  window.searching = true;
  window.trashShown = true;
  navigateTo(window, "/home/u/a", true, false);
  EXPECT_EQ(window.searchesEnded, 1);
  EXPECT_FALSE(window.trashShown);
  EXPECT_EQ(window.reveals, std::vector<PendingReveal>{shown("/home/u/a", true)});
}

TEST(Navigation, WithoutASessionNothingMoves) {
  NavigatedWindow window;
  window.connected = false;
  navigateTo(window, "/etc", true, true);
  goUp(window);
  goHomeFolder(window);
  goServerRoot(window);
  EXPECT_FALSE(stepThroughHistory(window, true));
  EXPECT_TRUE(window.shownAtTop.empty());
  EXPECT_TRUE(window.reveals.empty());
  EXPECT_EQ(window.topSelections, 0);
  EXPECT_TRUE(window.missingPlace);
}

TEST(Navigation, BackAfterGoingUpReturnsToTheFolderBeforeTheOneLeftShownAsItWas) {
  NavigatedWindow window;
  navigateTo(window, "/home/u/a", true, false);
  showFolderSelected(window, "/home/u/a/b");
  // Up with nothing selected: the parent shows, the folder left selected
  // in it; the history makes no step.
  window.reveals.clear();
  window.shownAtTop.clear();
  goUp(window);
  EXPECT_EQ(window.shownAtTop, std::vector<Bytes>{"/home/u/a"});
  EXPECT_EQ(window.reveals, std::vector<PendingReveal>{leftBehind("/home/u/a/b")});
  EXPECT_EQ(window.browser->current(), "/home/u/a/b");
  EXPECT_EQ(window.browser->history.size(), 3u);
  EXPECT_FALSE(window.browser->canGoForward());

  // Back: the folder before, under the home it was opened in, not in place
  // in the parent that going up showed.
  window.reveals.clear();
  window.shownAtTop.clear();
  ASSERT_TRUE(stepThroughHistory(window, true));
  EXPECT_EQ(window.shownAtTop, std::vector<Bytes>{HOME});
  EXPECT_EQ(window.reveals, std::vector<PendingReveal>{shown("/home/u/a", false)});
  EXPECT_EQ(window.browser->current(), "/home/u/a");
  // Forward: the folder left, in the parent, as going up showed it.
  window.reveals.clear();
  window.shownAtTop.clear();
  ASSERT_TRUE(stepThroughHistory(window, false));
  EXPECT_EQ(window.shownAtTop, std::vector<Bytes>{"/home/u/a"});
  EXPECT_EQ(window.reveals, std::vector<PendingReveal>{shown("/home/u/a/b", false)});
  EXPECT_EQ(window.browser->current(), "/home/u/a/b");
  EXPECT_FALSE(stepThroughHistory(window, false)) << "nothing lies ahead";
}

// Home after going up is a step from the parent shown: Back shows that
// parent again, with the home chosen in it; Forward the home at the top.
TEST(Navigation, HomeAfterGoingUpIsAStepThatBackUndoes) {
  NavigatedWindow window;
  goUp(window);
  EXPECT_EQ(window.top, Bytes("/home"));
  EXPECT_FALSE(window.browser->canGoBack()) << "going up is no step";
  goHomeFolder(window);
  EXPECT_EQ(window.top, HOME);
  ASSERT_TRUE(window.browser->canGoBack()) << "the home is a step from the parent shown";

  window.reveals.clear();
  window.shownAtTop.clear();
  ASSERT_TRUE(stepThroughHistory(window, true));
  EXPECT_EQ(window.shownAtTop, std::vector<Bytes>{"/home"});
  EXPECT_EQ(window.reveals, std::vector<PendingReveal>{shown(HOME, false)});
  EXPECT_TRUE(window.browser->canGoForward());

  window.reveals.clear();
  window.shownAtTop.clear();
  const int topSelections = window.topSelections;
  ASSERT_TRUE(stepThroughHistory(window, false));
  EXPECT_EQ(window.shownAtTop, std::vector<Bytes>{HOME});
  EXPECT_EQ(window.reveals, std::vector<PendingReveal>{shown(HOME, false)});
  EXPECT_EQ(window.topSelections, topSelections + 1) << "the home's own row, as Home chose it";
}

// A folder opened in place comes back in place while its top still shows;
// a top left since is shown again; a top the folder no longer lies under
// (a folder renamed away) gives way to the rule of any going.
TEST(Navigation, BackShowsTheTopTheFolderWasShownUnder) {
  struct Case {
    const char* name;
    Bytes topNow;
    browse::Visit visit;
    std::vector<Bytes> shownAtTop;
  };
  const Case cases[] = {
      {"in place under the same top", HOME, {"/home/u/a", HOME}, {}},
      {"under a top left since", Bytes("/"), {"/home/u/a", HOME}, {HOME}},
      {"under a top above the one now", Bytes("/home/u/a"), {"/home/u/a/b", "/home/u"}, {HOME}},
      {"not under its top any more", HOME, {"/srv/a", "/home/u/a"}, {"/"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    NavigatedWindow window;
    window.browser->history = {{"/elsewhere", "/elsewhere"}, each.visit, {"/next", "/next"}};
    window.browser->at = 2;
    window.top = each.topNow;
    ASSERT_TRUE(stepThroughHistory(window, true));
    EXPECT_EQ(window.shownAtTop, each.shownAtTop);
    EXPECT_EQ(window.reveals, std::vector<PendingReveal>{shown(each.visit.folder, false)});
  }
}

TEST(Navigation, GoingUpSelectsTheEnclosingRowOrShowsTheEnclosingFolder) {
  struct Case {
    const char* name;
    Bytes top;
    std::vector<NavigationRow> selected;
    bool folderRowChosen;
    std::vector<Bytes> shownAtTop;
  };
  bool chosen = false;
  const auto choose = [&] { chosen = true; };
  const Case cases[] = {
      {"a nested row", HOME, {{"/home/u/a/f", false, choose}}, true, {}},
      {"a row no row lists", HOME, {{"/home/u/f", false, {}}}, false, {}},
      {"nothing selected", HOME, {}, false, {"/home"}},
      {"the folder's own row", HOME, {{HOME, true, {}}}, false, {"/home"}},
      {"two rows", HOME, {{"/home/u/f", false, choose}, {"/home/u/g", false, choose}}, false, {"/home"}},
      {"nothing selected at the root", Bytes("/"), {}, false, {}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    chosen = false;
    NavigatedWindow window;
    window.top = each.top;
    window.selected = each.selected;
    goUp(window);
    EXPECT_EQ(chosen, each.folderRowChosen);
    EXPECT_EQ(window.shownAtTop, each.shownAtTop);
    if (!each.shownAtTop.empty()) {
      EXPECT_EQ(window.reveals, std::vector<PendingReveal>{leftBehind(each.top)});
    } else {
      EXPECT_TRUE(window.reveals.empty());
    }
    EXPECT_EQ(window.browser->history.size(), 1u) << "going up is no step of the history";
    EXPECT_EQ(window.browser->history.front().top, each.shownAtTop.empty() ? HOME : each.shownAtTop.front())
        << "the folder gone to shows under the parent now";
  }
}

TEST(Navigation, HomeAndRootShowTheFolderWithItsRowSelectedAndEnterTheHistory) {
  NavigatedWindow window;
  window.top = Bytes("/srv/www");
  goServerRoot(window);
  EXPECT_EQ(window.shownAtTop, std::vector<Bytes>{"/"});
  EXPECT_EQ(window.topSelections, 1);
  EXPECT_FALSE(window.missingPlace);
  goHomeFolder(window);
  EXPECT_EQ(window.shownAtTop, (std::vector<Bytes>{"/", HOME}));
  EXPECT_EQ(window.topSelections, 2);
  EXPECT_EQ(window.browser->history, (std::vector<browse::Visit>{{HOME, HOME}, {"/", "/"}, {HOME, HOME}}));
}

}  // namespace
}  // namespace tessaly::app
