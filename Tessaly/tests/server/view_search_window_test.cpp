// The view and search commands of a server window over the real core and
// the real sshd of the core's test support: a search of the home for a name
// present in three folders shows three results with their locations, its
// status running then found; one more letter brings the folder back
// filtered; Return with an empty field or while results show does nothing;
// texts a shell would read are searched as names and run nothing; the sort,
// folders first and the path bar. The results are saved as PNGs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeySequence>
#include <QTest>
#include <filesystem>

#include "models/commands/server_menus.h"
#include "tests/common/live_window_bed.h"
#include "tests/folders/outline_rows.h"
#include "windows/folders/server_overlays.h"
#include "windows/folders/server_path_bar.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

class ViewSearchLive : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(true); }
  static void TearDownTestSuite() { endSuite(); }
  void TearDown() override {
    if (proxy_) proxy_->resume();
    LiveWindowBed::TearDown();
  }

  // Types `text` into the window's search field and presses Return.
  static void search(ServerWindow* window, const std::string& text) {
    QLineEdit* field = window->searchField();
    field->setFocus();
    QTest::keyClicks(field, QString::fromStdString(text));
    QTest::keyClick(field, Qt::Key_Return);
  }
  // Until the search listing has ended by itself or by its stop.
  static bool searchEnded(ServerWindow* window) {
    return testing::runUntil([&] { return window->searchListing() && !window->viewState()->searchRunning.get(); },
                             30000);
  }
  static std::vector<std::pair<std::string, Bytes>> results(ServerWindow* window) {
    std::vector<std::pair<std::string, Bytes>> found;
    const auto& listing = window->searchListing();
    for (const FolderRow& row : listing->rows(0, listing->count())) {
      found.emplace_back(row.display, row.location.value_or(Bytes()));
    }
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(ViewSearchLive, TheHomeSearchFindsTheNameInThreeFoldersAndOneMoreLetterBringsTheFolderBack) {
  for (const char* folder : {"Alpha", "Beta", "Gamma/Deep"}) serverFile(fs::path(folder) / "needle.txt", "x");
  serverFile("Alpha/other.txt", "x");
  ServerWindow* window = openSignedIn("Search");
  ASSERT_TRUE(window);
  const Bytes home = window->session()->home();
  window->viewState()->searchInHome.set(true);
  // Return with an empty field: nothing.
  QTest::keyClick(window->searchField(), Qt::Key_Return);
  EXPECT_FALSE(window->searchListing());

  // Held on its way, the search shows as running.
  proxy_->stall();
  search(window, "needle");
  ASSERT_TRUE(window->searchListing());
  EXPECT_TRUE(window->viewState()->searching.get());
  EXPECT_EQ(window->viewState()->searchFolder.get(), texts::serverSidebarHomeTitle());
  EXPECT_TRUE(window->viewState()->searchRunning.get());
  EXPECT_EQ(window->viewState()->searchStatus.get(), texts::searchRunning(texts::serverSidebarHomeTitle(), 0));
  screenshot(window->frame(), "search-running");
  proxy_->resume();
  ASSERT_TRUE(searchEnded(window));
  const std::vector<std::pair<std::string, Bytes>> wanted = {
      {"needle.txt", home + "/Alpha"}, {"needle.txt", home + "/Beta"}, {"needle.txt", home + "/Gamma/Deep"}};
  EXPECT_EQ(results(window), wanted);
  EXPECT_EQ(window->viewState()->searchStatus.get(), texts::searchFound(3));
  EXPECT_EQ(window->rows()->model()->rowCount(), 3);
  screenshot(window->frame(), "search-results");

  // Return while results show: the same search stands.
  const auto shown = window->searchListing();
  QTest::keyClick(window->searchField(), Qt::Key_Return);
  EXPECT_EQ(window->searchListing(), shown);
  // A refresh while results show designates no folder and changes nothing.
  window->perform(Command::refresh);
  EXPECT_EQ(window->searchListing(), shown);

  // One more letter: the folder, filtered by the whole text.
  QTest::keyClicks(window->searchField(), "s");
  EXPECT_FALSE(window->searchListing());
  EXPECT_FALSE(window->viewState()->searching.get());
  EXPECT_EQ(window->filterText(), "needles");
  EXPECT_EQ(window->folderShown(), home);
  EXPECT_EQ(window->searchField()->text(), "needles");
}

TEST_F(ViewSearchLive, ASearchEndsAtTheCoresLimitOrWhenStoppedWithTheRowsRead) {
  for (int i = 0; i < 1100; ++i) serverFile(fs::path("Bulk") / ("pad-" + std::to_string(i)), "");
  ServerWindow* window = openSignedIn("Limits");
  ASSERT_TRUE(window);
  search(window, "pad-");
  ASSERT_TRUE(searchEnded(window));
  EXPECT_EQ(window->searchListing()->count(), 1000u);
  EXPECT_EQ(window->viewState()->searchStatus.get(), texts::searchLimit(1000));

  window->clearSearch();
  proxy_->stall();
  search(window, "pad-");
  ASSERT_TRUE(window->viewState()->searchRunning.get());
  // Stopped before a row came; the core winds the search down once it hears
  // from the server again.
  window->viewState()->actions.stopSearch();
  proxy_->resume();
  EXPECT_TRUE(searchEnded(window));
  EXPECT_EQ(window->viewState()->searchStatus.get(), texts::searchStopped(window->searchListing()->count()));
  EXPECT_LT(window->searchListing()->count(), 1000u);
}

TEST_F(ViewSearchLive, TextsAShellWouldReadAreSearchedAsNamesAndRunNothing) {
  serverFile("Odd/x-name.txt", "x");
  ServerWindow* window = openSignedIn("Quoting");
  ASSERT_TRUE(window);
  const Bytes home = window->session()->home();
  window->viewState()->searchInHome.set(true);
  const fs::path marker = account_->home / "ran";
  search(window, "'$(touch " + marker.string() + ")");
  ASSERT_TRUE(searchEnded(window));
  EXPECT_EQ(window->viewState()->searchStatus.get(), texts::searchFound(0));
  EXPECT_FALSE(fs::exists(marker)) << "the text ran on the server";

  window->clearSearch();
  search(window, "-name");
  ASSERT_TRUE(searchEnded(window));
  EXPECT_EQ(results(window), (std::vector<std::pair<std::string, Bytes>>{{"x-name.txt", home + "/Odd"}}))
      << "an option's look is a name";
}

// The folder searched names the scope's segment as it is: "R&D" shows its
// ampersand and binds no Alt+D.
TEST_F(ViewSearchLive, TheScopeSegmentShowsTheFoldersNameAsItIs) {
  serverFile("R&D/needle.txt", "x");
  ServerWindow* window = openSignedIn("Scope");
  ASSERT_TRUE(window);
  const Bytes folder = window->session()->home() + "/R&D";
  window->showFolder(folder);
  ASSERT_TRUE(testing::runUntil([&] { return window->folderShown() == folder; }, 30000));
  window->viewState()->searchInHome.set(false);
  search(window, "needle");
  ASSERT_TRUE(searchEnded(window));
  ASSERT_EQ(window->viewState()->searchFolder.get(), "R&D");
  QAbstractButton* segment = window->overlays()->scope()->folderSegment();
  ASSERT_TRUE(segment->isVisible());
  EXPECT_EQ(segment->text(), QString::fromStdString(texts::serverSearchScopeFolder("R&D")).replace("&", "&&"));
  EXPECT_TRUE(QKeySequence::mnemonic(segment->text()).isEmpty());
  screenshot(window->frame(), "search-scope-ampersand");
}

TEST_F(ViewSearchLive, SortFoldersFirstAndThePathBar) {
  ServerWindow* window = openSignedIn("Views");
  ASSERT_TRUE(window);
  auto browser = window->liveSession()->browser();
  browser->setOrder({browse::OrderKey::Name, true, true});
  window->view().sortByColumn("name");
  EXPECT_EQ(browser->order(), (browse::Order{browse::OrderKey::Name, false, true}));
  window->view().sortByColumn("size");
  EXPECT_EQ(browser->order(), (browse::Order{browse::OrderKey::Size, true, true}));
  window->view().sortByColumn("owner");
  EXPECT_EQ(browser->order(), (browse::Order{browse::OrderKey::Size, true, true})) << "no such key";
  window->perform(Command::toggleFoldersFirst);
  EXPECT_EQ(browser->order(), (browse::Order{browse::OrderKey::Size, true, false}));

  EXPECT_EQ(window->validate(Command::togglePathBar)->checked, true);
  window->perform(Command::togglePathBar);
  EXPECT_TRUE(window->pathBar()->isHidden());
  EXPECT_EQ(window->validate(Command::togglePathBar)->checked, false);
  EXPECT_EQ(ServerMenus::matchKey(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier), Command::togglePathBar);
  window->perform(Command::togglePathBar);
  EXPECT_FALSE(window->pathBar()->isHidden());
}

TEST_F(ViewSearchLive, DisconnectClosesEveryTabOfTheConnectionAndNoOtherWindow) {
  ServerWindow* first = openSignedIn("Tabs");
  ASSERT_TRUE(first);
  // Reconnecting a connected window asks for an attempt and keeps it as it is.
  const auto live = first->liveSession();
  first->perform(Command::reconnect);
  EXPECT_EQ(first->liveSession(), live);
  EXPECT_TRUE(first->hasWindow());
  // A second tab of the connection, which joins its session.
  auto second = ServerWindows::makeController(first->connectionId(), first->connectionName(), std::nullopt);
  ServerWindows::registry().push_back(second);
  first->addTab(*second);
  second->connect(false);
  auto* tab = dynamic_cast<ServerWindow*>(second.get());
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->frame(), first->frame());
  ASSERT_TRUE(testing::runUntil([&] { return tab->session() && tab->folderShown(); }, 30000));
  second.reset();
  // A window of another connection to the same server, whose key is known.
  const std::string otherId = saveConnection("Other");
  ASSERT_FALSE(otherId.empty());
  delegate->services()->open(otherId, OpenPlacement::front);
  ASSERT_TRUE(confirm(texts::connectPasswordTitle("Other"), PASSWORD));
  ASSERT_EQ(ServerWindows::serverWindowsForConnection(otherId).size(), 1u);
  auto* other = dynamic_cast<ServerWindow*>(ServerWindows::serverWindowsForConnection(otherId)[0].get());
  ASSERT_TRUE(testing::runUntil([&] { return other->session() && other->folderShown(); }, 30000));
  ASSERT_EQ(ServerWindows::registry().size(), 3u);

  first->perform(Command::disconnect);
  EXPECT_TRUE(testing::runUntil([&] { return ServerWindows::registry().size() == 1; }));
  ASSERT_EQ(ServerWindows::registry().size(), 1u);
  EXPECT_EQ(ServerWindows::registry().front().get(), static_cast<ServerWindowController*>(other));
  EXPECT_TRUE(other->hasWindow());
}

}  // namespace
}  // namespace tessaly::app
