// The application's work over all server windows, with no display: the
// reconnection pass, the launcher's fraction, the texts of notifications
// and when they are posted, the lost connection's notice, the question
// before quitting, the updater over a stand-in checker and the release
// notes' address.
#include "models/desktop/app_events.h"

#include <gtest/gtest.h>

#include <QObject>

#include "models/bridge/live_session.h"
#include "models/bridge/texts.h"
#include "models/desktop/app_updater.h"
#include "models/desktop/quit_question.h"
#include "models/server/server_windows.h"
#include "models/transfers/transfers_panel_model.h"
#include "tests/common/stub_session.h"
#include "tests/common/stub_window.h"
#include "tests/common/wait.h"

namespace tessaly::app {
namespace {

using testing::StubSession;

// A window of the registry with a session or none.
using Window = testing::StubWindow;

class Poster : public NotificationPoster {
 public:
  std::vector<Notice> posted;
  std::vector<Clicked> clicks;  // what a click on each does
  void post(const std::string& title, const std::string& body, bool silent, Clicked clicked) override {
    posted.push_back({title, body, silent});
    clicks.push_back(std::move(clicked));
  }
};

class Launcher : public LauncherEntry {
 public:
  std::vector<std::optional<double>> shown;  // none: hidden
  void showProgress(double fraction) override { shown.emplace_back(fraction); }
  void hideProgress() override { shown.emplace_back(std::nullopt); }
};

class AppEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ServerWindows::resetHooks();
    desktopNotices() = DesktopNotices();
    desktopNotices().poster = poster;
    desktopNotices().launcher = launcher;
    desktopNotices().applicationActive = [this] { return active; };
  }
  void TearDown() override {
    ServerWindows::resetHooks();
    desktopNotices() = DesktopNotices();
    SystemEvents::reconnectSession() = [](ServerSession& live) { live.session()->reconnect_now(); };
  }
  std::shared_ptr<Window> add(const std::string& id, std::shared_ptr<StubSession> live) {
    auto window = std::make_shared<Window>(id, std::move(live));
    ServerWindows::registry().push_back(window);
    return window;
  }

  std::shared_ptr<Poster> poster = std::make_shared<Poster>();
  std::shared_ptr<Launcher> launcher = std::make_shared<Launcher>();
  bool active = false;
};

TEST_F(AppEvents, APassAsksEveryWindowWithASessionOnce) {
  auto a = std::make_shared<StubSession>();
  auto b = std::make_shared<StubSession>();
  add("a", a);
  add("a", a);
  add("c", nullptr);
  add("b", b);
  std::vector<ServerSession*> asked;
  SystemEvents::reconnectSession() = [&](ServerSession& live) { asked.push_back(&live); };
  SystemEvents::reconnectAllSessions();
  EXPECT_EQ(asked, (std::vector<ServerSession*>{a.get(), a.get(), b.get()}));
}

// A watch that the test fires by hand.
class Watch : public SystemWatch {
 public:
  std::function<void()> fire;
  bool start(std::function<void()> changed) override {
    fire = std::move(changed);
    return true;
  }
};

TEST_F(AppEvents, EachWakeOrNetworkChangeIsOnePassAndTheWatchesStartOnce) {
  add("a", std::make_shared<StubSession>());
  int asked = 0;
  SystemEvents::reconnectSession() = [&](ServerSession&) { ++asked; };
  auto wake = std::make_shared<Watch>();
  auto network = std::make_shared<Watch>();
  SystemEvents events({wake, network});
  EXPECT_FALSE(wake->fire);
  events.start();
  events.start();
  ASSERT_TRUE(wake->fire && network->fire);
  wake->fire();
  network->fire();
  network->fire();
  EXPECT_EQ(asked, 3);
}

// A window whose panel holds the queue's snapshot as last pushed.
class PanelWindow : public Window {
 public:
  using Window::Window;
  const TransfersPanelModel* transfersPanel() const override { return &panel; }
  TransfersPanelModel panel;
};

TransferLine line(TransferDirection direction, TransferLineState state, std::uint64_t done, std::uint64_t total) {
  TransferLine l;
  l.direction = direction;
  l.state = std::move(state);
  l.bytesDone = done;
  l.bytesTotal = total;
  return l;
}

TEST_F(AppEvents, TheFractionCountsTheActiveLinesBytesAndCopiesOnce) {
  using D = TransferDirection;
  using S = TransferLineState;
  const TransferLine running = line(D::download, {S::Running{}}, 100, 400);
  const TransferLine empty = line(D::upload, {S::Waiting{}}, 0, 0);
  const TransferLine done = line(D::download, {S::Done{}}, 1000, 1000);
  struct Case {
    const char* name;
    std::vector<TransferLine> lines;
    std::optional<double> fraction;
    std::size_t active;
  } cases[] = {
      {"a quarter, the empty upload adding nothing", {running, empty}, 0.25, 2},
      {"a line done is left out", {running, done}, 0.25, 1},
      {"only a line done: no bar", {done}, std::nullopt, 0},
      {"active lines with no bytes: no bar", {empty}, std::nullopt, 1},
      {"no line", {}, std::nullopt, 0},
      {"at most one", {line(D::upload, {S::Running{}}, 900, 400)}, 1.0, 1},
      {"failed and cancelled are not active",
       {line(D::upload, {S::Failed{}}, 1, 4), line(D::upload, {S::Cancelled{}}, 1, 4), running},
       0.25,
       1},
      {"waiting for the connection is active",
       {line(D::upload, {S::WaitingForConnection{2}}, 300, 400)},
       0.75,
       1},
  };
  // Read from fresh snapshots, and from those the windows hold: the same.
  auto held = std::make_shared<PanelWindow>("a", std::make_shared<StubSession>());
  ServerWindows::registry().push_back(held);
  for (const auto& c : cases) {
    TransfersSnapshot snapshot;
    snapshot.items = c.lines;
    const auto lines = allTransferLines({snapshot});
    EXPECT_EQ(overallTransferFraction(lines), c.fraction) << c.name;
    EXPECT_EQ(activeTransferCount(lines), c.active) << c.name;
    held->panel.snapshot.set(snapshot);
    EXPECT_EQ(overallTransferFractionShown(), c.fraction) << c.name;
  }
  // A copy between two servers is in both queues, once as going there.
  TransfersSnapshot from, to;
  from.items = {line(D::fromOtherServer, {S::Running{}}, 1, 2)};
  to.items = {line(D::toOtherServer, {S::Running{}}, 1, 2)};
  EXPECT_EQ(activeTransferCount(allTransferLines({from, to})), 1u);
  // Held by the windows of two connections, a second window of one of them
  // and a window with no session counting nothing.
  auto there = std::make_shared<PanelWindow>("b", std::make_shared<StubSession>());
  auto again = std::make_shared<PanelWindow>("b", std::make_shared<StubSession>());
  auto unopened = std::make_shared<PanelWindow>("c");
  ServerWindows::registry().insert(ServerWindows::registry().end(), {there, again, unopened});
  held->panel.snapshot.set({{line(D::fromOtherServer, {S::Running{}}, 1, 4)}});
  there->panel.snapshot.set({{line(D::toOtherServer, {S::Running{}}, 1, 4), line(D::upload, {S::Running{}}, 1, 4)}});
  again->panel.snapshot.set({{line(D::upload, {S::Running{}}, 400, 400)}});
  unopened->panel.snapshot.set({{line(D::upload, {S::Running{}}, 400, 400)}});
  EXPECT_EQ(overallTransferFractionShown(), 0.25);
}

TEST_F(AppEvents, TheLauncherBarShowsOnlyWhileElsewhereAndGoesOnce) {
  desktopNotices().showProgress(0.25);
  desktopNotices().showProgress(0.5);
  active = true;
  desktopNotices().showProgress(0.75);
  desktopNotices().showProgress(0.75);
  active = false;
  desktopNotices().showProgress(std::nullopt);
  desktopNotices().showProgress(0.1);
  desktopNotices().showProgress(std::nullopt);
  EXPECT_EQ(launcher->shown, (std::vector<std::optional<double>>{0.25, 0.5, std::nullopt, 0.1, std::nullopt}));
  EXPECT_FALSE(desktopNotices().barShown());
}

ServerProblem problem(const std::string& text) { return ServerProblem{text, {}}; }

TEST_F(AppEvents, EachEndingHasItsTexts) {
  using E = EndedTransfers;
  struct Case {
    E ended;
    Notice notice;
  } cases[] = {
      {{E::Copied{"a.txt", "Web"}}, {"Copy finished", "“a.txt” was copied from Web to Home."}},
      {{E::NotCopied{"a.txt", "Web", problem("x")}}, {"Copy failed", "“a.txt” was not copied from Web to Home. x"}},
      {{E::Uploaded{"a.txt"}}, {"Upload finished", "“a.txt” was sent to Home."}},
      {{E::NotSent{"a.txt", problem("x")}}, {"Upload failed", "“a.txt” was not sent to Home. x"}},
      {{E::Downloaded{"a.txt", "Downloads"}}, {"Download finished", "“a.txt” arrived in Downloads."}},
      {{E::NotDownloaded{"a.txt", problem("x")}}, {"Download failed", "“a.txt” did not arrive. x"}},
      {{E::Many{3}}, {"3 transfers ended", "Home"}},
  };
  for (const auto& c : cases) EXPECT_EQ(transferNotice(c.ended, "Home"), c.notice);
}

EditSummary edit(EditSummary::State state, std::optional<std::int64_t> modified = std::nullopt) {
  EditSummary e;
  e.id = 7;
  e.name = "index.html";
  e.state = std::move(state);
  e.serverModified = modified;
  return e;
}

TEST_F(AppEvents, EachEditNewsHasItsTexts) {
  using P = EditSummary::State::Plain;
  using S = EditSummary::State;
  EXPECT_EQ(editNotice(edit({S::Sent{1}}), EditChange::sent, "Web"),
            (Notice{"Web", "“index.html” was sent to Web.", true}));
  EXPECT_EQ(editNotice(edit({P::serverGone}), EditChange::asked, "Web"),
            (Notice{"“index.html” is gone from the server", texts::editGoneOnServerText()}));
  EXPECT_EQ(editNotice(edit({P::emptied}), EditChange::asked, "Web").title, "“index.html” is empty now");
  EXPECT_EQ(editNotice(edit({P::byteOrderMark}), EditChange::asked, "Web").body, texts::editByteOrderMarkText());
  EXPECT_EQ(editNotice(edit({P::conflict}), EditChange::asked, "Web"),
            (Notice{"“index.html” changed on the server", "The server's copy was modified ."}));
  EXPECT_NE(editNotice(edit({P::conflict}, 1700000000), EditChange::asked, "Web").body,
            "The server's copy was modified .");
  EXPECT_EQ(editNotice(edit({S::Failed{problem("x")}}), EditChange::failed, "Web"),
            (Notice{"“index.html” could not be sent", "x " + texts::editKept()}));
  EXPECT_EQ(editNotice(edit({P::sending}), EditChange::failed, "Web").body, texts::editKept());
}

TEST_F(AppEvents, NothingIsPostedWhileTheApplicationIsActive) {
  active = true;
  TransfersSnapshot snapshot;
  snapshot.ended = EndedTransfers{EndedTransfers::Uploaded{"a"}};
  desktopNotices().notifyTransferFinished(snapshot, "Home");
  desktopNotices().notifyEdit(edit({EditSummary::State::Failed{problem("x")}}), EditChange::failed, "Home");
  EXPECT_TRUE(poster->posted.empty());
  // Nor kept for later.
  active = false;
  desktopNotices().notifyTransferFinished(TransfersSnapshot{}, "Home");
  EXPECT_TRUE(poster->posted.empty());
  desktopNotices().notifyTransferFinished(snapshot, "Home");
  ASSERT_EQ(poster->posted.size(), 1u);
  EXPECT_FALSE(poster->posted[0].silent);
}

TEST_F(AppEvents, TheSettingsTurnOffTransfersAndSentEditsButNotAskedOrFailedOnes) {
  desktopNotices().notifyTransfersOn = [] { return false; };
  desktopNotices().notifyEditsOn = [] { return false; };
  TransfersSnapshot snapshot;
  snapshot.ended = EndedTransfers{EndedTransfers::Many{2}};
  desktopNotices().notifyTransferFinished(snapshot, "Home");
  desktopNotices().notifyEdit(edit({EditSummary::State::Sent{1}}), EditChange::sent, "Home");
  EXPECT_TRUE(poster->posted.empty());
  desktopNotices().notifyEdit(edit({EditSummary::State::Plain::conflict}), EditChange::asked, "Home");
  desktopNotices().notifyEdit(edit({EditSummary::State::Failed{problem("x")}}), EditChange::failed, "Home");
  ASSERT_EQ(poster->posted.size(), 2u);
  EXPECT_FALSE(poster->posted[0].silent);
  EXPECT_FALSE(poster->posted[1].silent);
  desktopNotices().notifyEditsOn = [] { return true; };
  desktopNotices().notifyEdit(edit({EditSummary::State::Sent{1}}), EditChange::sent, "Home");
  ASSERT_EQ(poster->posted.size(), 3u);
  EXPECT_TRUE(poster->posted[2].silent);
}

TEST_F(AppEvents, ALossIsToldByTheFirstWindowWithTransfersTheSettingOnAndTheAppElsewhere) {
  auto live = std::make_shared<StubSession>();
  auto first = add("Web", live);
  auto second = add("Web", live);
  auto unconnected = add("Other", nullptr);
  TransfersSnapshot running;
  running.active = 2;
  desktopNotices().lossBegan(*second, running);
  desktopNotices().lossBegan(*unconnected, running);
  desktopNotices().lossBegan(*first, TransfersSnapshot{});
  active = true;
  desktopNotices().lossBegan(*first, running);
  active = false;
  desktopNotices().notifyTransfersOn = [] { return false; };
  desktopNotices().lossBegan(*first, running);
  EXPECT_TRUE(poster->posted.empty());
  desktopNotices().notifyTransfersOn = [] { return true; };
  desktopNotices().lossBegan(*first, running);
  ASSERT_EQ(poster->posted.size(), 1u);
  EXPECT_EQ(poster->posted[0], (Notice{"Connection lost", "The connection to Web was lost while 2 transfers ran."}));
}

TEST_F(AppEvents, EditNewsIsToldByTheFirstWindowAndAnAskedEditIsReviewedAgain) {
  auto live = std::make_shared<StubSession>();
  live->editList = {edit({EditSummary::State::Plain::serverGone})};
  auto first = add("Web", live);
  auto second = add("Web", live);
  first->editsAsked = {7, 9};
  tellEditNews(*first, 7, EditChange::asked);
  EXPECT_EQ(first->editsAsked, (std::set<std::uint64_t>{9}));
  EXPECT_EQ(first->reviews, 1);
  tellEditNews(*second, 7, EditChange::asked);
  EXPECT_EQ(second->reviews, 1);
  // An edit no longer listed tells nothing.
  tellEditNews(*first, 8, EditChange::failed);
  ASSERT_EQ(poster->posted.size(), 1u);
  EXPECT_EQ(poster->posted[0].title, "“index.html” is gone from the server");
}

// A click on a notice brings the window whose news it tells to the front,
// not another window of the application; once that window has closed, the
// click says it could not, and the application comes to the front instead.
TEST_F(AppEvents, AClickOnANoticeBringsTheWindowItTellsOfToTheFront) {
  auto live = std::make_shared<StubSession>();
  live->editList = {edit({EditSummary::State::Plain::serverGone})};
  auto other = add("Other", nullptr);
  auto web = add("Web", live);
  TransfersSnapshot snapshot;
  snapshot.ended = EndedTransfers{EndedTransfers::Uploaded{"a"}};
  desktopNotices().notifyTransferFinished(snapshot, "Web", web.get());
  tellEditNews(*web, 7, EditChange::failed);
  TransfersSnapshot running;
  running.active = 1;
  desktopNotices().lossBegan(*web, running);
  desktopNotices().notifyTransferFinished(snapshot, "Web");
  ASSERT_EQ(poster->clicks.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(poster->clicks[i]) << i;
    EXPECT_TRUE(poster->clicks[i]()) << i;
  }
  EXPECT_EQ(web->broughtToFront, 3);
  EXPECT_EQ(other->broughtToFront, 0);
  EXPECT_FALSE(poster->clicks[3]) << "told for no window: the application comes to the front";

  ServerWindows::registry().clear();
  web.reset();
  EXPECT_FALSE(poster->clicks[0]()) << "the window has gone";
}

TEST_F(AppEvents, TheQuitQuestionsTitleAndLinesFollowWhatRuns) {
  EXPECT_FALSE(quitQuestion({0, 0, 0}));
  const auto both = quitQuestion({1, 2, 0});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->message, texts::transferQuitTitle());
  EXPECT_EQ(both->informative, texts::transferQuitText(1) + "\n\n" + texts::operationQuitText(2));
  EXPECT_EQ(both->buttons, (std::vector<std::string>{"Cancel", "Quit Anyway"}));
  EXPECT_EQ(both->destructive, QUIT_ANYWAY);
  const auto edits = quitQuestion({0, 0, 3});
  ASSERT_TRUE(edits);
  EXPECT_EQ(edits->message, texts::editClosePendingTitle());
  EXPECT_EQ(edits->informative, texts::editQuitPendingText(3));
  EXPECT_EQ(quitQuestion({0, 1, 1})->message, texts::operationQuitTitle());
  EXPECT_EQ(quitQuestion({0, 1, 1})->informative, texts::operationQuitText(1) + "\n\n" + texts::editQuitPendingText(1));
}

TEST_F(AppEvents, QuitCountsEveryWindowsCommandsAndEachConnectionsEditsOnce) {
  auto live = std::make_shared<StubSession>();
  EditSummary sending = edit({EditSummary::State::Plain::sending});
  sending.unsent = true;
  live->editList = {sending, edit({EditSummary::State::Plain::watching})};
  auto first = add("Web", live);
  auto second = add("Web", live);
  add("Other", nullptr)->operationTasks[1] = RunningOperation{"Compressing", {}};
  second->operationTasks[1] = RunningOperation{"Copying", {}};
  EXPECT_TRUE(first->isFirstWindowOfConnection());
  EXPECT_FALSE(second->isFirstWindowOfConnection());
  EXPECT_EQ(first->pendingEdits(*live).size(), 1u);
  EXPECT_EQ(countForQuit(), (QuitCounts{0, 2, 1}));
}

// A checker that the test drives.
class Framework : public UpdateFramework {
 public:
  struct Record {
    std::vector<bool> automaticSet;
    int checks = 0;
    std::optional<bool> madeStarted;
  };
  explicit Framework(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  bool automaticallyChecks() const override { return true; }
  void setAutomaticallyChecks(bool on) override { record_->automaticSet.push_back(on); }
  void observeCanCheck(std::function<void(bool)> changed) override {
    canCheck = std::move(changed);
    canCheck(true);
  }
  void checkForUpdates() override { ++record_->checks; }
  std::function<void(bool)> canCheck;

 private:
  std::shared_ptr<Record> record_;
};

TEST_F(AppEvents, WithoutAPublicKeyTheCheckerNeverStarts) {
  for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto record = std::make_shared<Framework::Record>();
    AppUpdater updater(key, [&](bool start) {
      record->madeStarted = start;
      return std::make_unique<Framework>(record);
    });
    EXPECT_EQ(record->madeStarted, false);
    EXPECT_FALSE(updater.isStarted());
    EXPECT_FALSE(updater.automaticallyChecks());
    // The checker says it could: not started, it cannot.
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    updater.setAutomaticallyChecks(true);
    EXPECT_TRUE(updater.automaticallyChecks());
    EXPECT_EQ(record->checks, 0);
    EXPECT_TRUE(record->automaticSet.empty());
  }
}

TEST_F(AppEvents, AStartedCheckerFollowsTheSwitchAndItsCanCheck) {
  auto record = std::make_shared<Framework::Record>();
  Framework* framework = nullptr;
  AppUpdater updater("a2V5", [&](bool start) {
    record->madeStarted = start;
    auto made = std::make_unique<Framework>(record);
    framework = made.get();
    return made;
  });
  EXPECT_TRUE(updater.isStarted());
  EXPECT_TRUE(updater.automaticallyChecks());
  EXPECT_TRUE(updater.canCheckForUpdates());
  int told = 0;
  updater.changed().observe([&] { ++told; });
  framework->canCheck(false);
  framework->canCheck(false);
  EXPECT_FALSE(updater.canCheckForUpdates());
  EXPECT_EQ(told, 1);
  updater.setAutomaticallyChecks(false);
  updater.setAutomaticallyChecks(true);
  updater.setAutomaticallyChecks(true);
  EXPECT_EQ(record->automaticSet, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(told, 3);
  updater.checkForUpdates();
  EXPECT_EQ(record->checks, 1);
}

TEST_F(AppEvents, TheReleaseNotesStandBesideTheFeed) {
  struct Case {
    std::optional<std::string> feed;
    std::optional<std::string> language;
    std::optional<std::string> notes;
  } cases[] = {
      {"https://example.org/a/b/feed.xml", "de", "https://example.org/a/b/changes_de.html"},
      {"https://example.org/updates/feed.xml?x=1", "fr", "https://example.org/updates/changes_fr.html"},
      {"https://example.org/feed.xml", "en", "https://example.org/changes_en.html"},
      {"https://example.org/a/b/feed.xml", std::nullopt, std::nullopt},
      {std::nullopt, "de", std::nullopt},
      {"not an address", "de", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(releaseNotesURL(c.feed, c.language), c.notes) << c.feed.value_or("none");
}

}  // namespace
}  // namespace tessaly::app
