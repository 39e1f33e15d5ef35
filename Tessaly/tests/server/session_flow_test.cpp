// How a window's connection and its session's states go into its banner and
// its centre, on a clock whose time passes when the test says: the table of
// the banner, the losses told to the user, the questions of a window opened
// again at launch, and the centre chosen over the folder shown.
#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/server/session_overlays.h"
#include "tests/common/fake_clock.h"

namespace tessaly::app {
namespace {

using namespace std::chrono_literals;
using Banner = ServerViewState::Banner;
using Center = ServerViewState::Center;
using Flow = ServerSessionState;
using Phase = SessionOverlays::Phase;

// Problems made from the same code compare equal and have the same text, so a case can build its
// expected problem anew instead of keeping the one it sent.
ServerProblem flowProblem(std::string code) {
  return {std::move(code), {{"host", "web.example"}}, true, std::nullopt, false};
}
// Of the two numbers the second is the seconds the banner shows: reconnecting(5) leads to lost(5).
// A 0 means there is nothing to count down and leads to lost without seconds.
Flow reconnecting(std::uint32_t next, std::optional<ServerProblem> why = std::nullopt) {
  return {Flow::Reconnecting{1, next, std::move(why)}};
}
const Flow READY{Flow::Ready{}};
const Flow CONNECTING{Flow::Connecting{}};
const Flow CLOSED{Flow::Closed{}};
Flow needsUser() { return {Flow::NeedsUser{flowProblem("problem.loginRefused")}}; }

Banner lost(std::optional<std::uint32_t> seconds, std::optional<std::string> why = std::nullopt) {
  return {Banner::Lost{seconds, std::move(why)}};
}
const Banner RESTORED{Banner::Restored{}};
// This banner and the two below do not come from the session's states. They stand for what may
// already show when the session changes.
const Banner EDIT_FAILED{Banner::EditFailed{4, "“a.txt” could not be sent", "No space."}};
const Banner SITE_FAILED{Banner::SiteFailed{Bytes("/w"), "https://w.example", "Site", "403"}};
const Banner SITE_RECOVERED{Banner::SiteRecovered{}};

class SessionFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts are written out in English, such as "Could not connect to Web", so the
    // language is fixed here and does not depend on the machine.
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
  }
  SessionOverlays::Hooks hooks() {
    // The hooks just count their calls, which lets a test check that something was told once, or
    // not yet.
    SessionOverlays::Hooks h;
    h.lossBegan = [this] { ++losses; };
    h.restoredEnded = [this] { ++restoredEnded; };
    h.centerDue = [this] { ++centerDue; };
    return h;
  }

  // The order of these members matters: they are made from top to bottom, and the flow at the end
  // needs the clock, the state and the counters its hooks write to. It is also the first to be
  // destroyed.
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  ServerViewState state{clock};
  int losses = 0;
  int restoredEnded = 0;
  int centerDue = 0;
  SessionOverlays flow{state, clock, hooks()};
};

// ---- The banner ----

TEST_F(SessionFlow, TheBannerFollowsTheSessionAsItsTableSays) {
  // The banner is read three times for each event: at once, after one second, and after four
  // seconds in all.
  struct Case {
    const char* name;
    std::optional<Banner> before;
    Flow event;
    std::optional<Banner> atOnce;
    std::optional<Banner> afterASecond;
    std::optional<Banner> afterThreeMore;
  };
  const auto five = lost(5, flowProblem("problem.unreachable").text());
  // A first loss waits one second before it shows, and meanwhile an edit or site banner stays
  // while "restored" goes at once. A loss already showing takes a new report without waiting, and
  // a need for the user replaces what shows at once. Ready turns lost, needs-the-user and restored
  // into "restored" for three seconds; over nothing, or over an edit or site banner, it changes
  // nothing.
  const Case cases[] = {
      {"first loss over nothing", std::nullopt, reconnecting(5, flowProblem("problem.unreachable")),
       std::nullopt, five, five},
      {"first loss over an edit", EDIT_FAILED, reconnecting(0), EDIT_FAILED, lost(std::nullopt),
       lost(std::nullopt)},
      {"first loss over a site", SITE_FAILED, reconnecting(0), SITE_FAILED, lost(std::nullopt),
       lost(std::nullopt)},
      {"first loss over restored", RESTORED, reconnecting(3), std::nullopt, lost(3), lost(3)},
      {"later report", lost(std::nullopt), reconnecting(5, flowProblem("problem.unreachable")), five, five,
       five},
      {"needs the user over nothing", std::nullopt, needsUser(),
       Banner{Banner::NeedsUser{flowProblem("problem.loginRefused").text()}},
       Banner{Banner::NeedsUser{flowProblem("problem.loginRefused").text()}},
       Banner{Banner::NeedsUser{flowProblem("problem.loginRefused").text()}}},
      {"needs the user over a site", SITE_FAILED, needsUser(),
       Banner{Banner::NeedsUser{flowProblem("problem.loginRefused").text()}},
       Banner{Banner::NeedsUser{flowProblem("problem.loginRefused").text()}},
       Banner{Banner::NeedsUser{flowProblem("problem.loginRefused").text()}}},
      {"ready after lost", lost(2), READY, RESTORED, RESTORED, std::nullopt},
      {"ready after needs the user", Banner{Banner::NeedsUser{"x"}}, READY, RESTORED, RESTORED,
       std::nullopt},
      {"ready after restored", RESTORED, READY, RESTORED, RESTORED, std::nullopt},
      {"ready over nothing", std::nullopt, READY, std::nullopt, std::nullopt, std::nullopt},
      {"ready over an edit", EDIT_FAILED, READY, EDIT_FAILED, EDIT_FAILED, EDIT_FAILED},
      {"ready over a site", SITE_FAILED, READY, SITE_FAILED, SITE_FAILED, SITE_FAILED},
      {"ready over a site recovered", SITE_RECOVERED, READY, SITE_RECOVERED, SITE_RECOVERED,
       SITE_RECOVERED},
      {"connecting over lost", lost(2), CONNECTING, lost(2), lost(2), lost(2)},
      {"closed over an edit", EDIT_FAILED, CLOSED, EDIT_FAILED, EDIT_FAILED, EDIT_FAILED},
  };
  for (const Case& c : cases) {
    // State and machine are new for each case, but the clock is shared and runs on, so times count
    // from the event of the case and not from zero.
    ServerViewState shown(clock);
    SessionOverlays machine(shown, clock);
    // The banner is put there directly, without the events that would lead to it: the outcome
    // follows from what shows when the event comes.
    shown.banner.set(c.before);
    machine.sessionStateChanged(c.event);
    EXPECT_EQ(shown.banner.get(), c.atOnce) << c.name;
    clock->advance(1s);
    EXPECT_EQ(shown.banner.get(), c.afterASecond) << c.name;
    clock->advance(3s);
    EXPECT_EQ(shown.banner.get(), c.afterThreeMore) << c.name;
  }
}

TEST_F(SessionFlow, ALossShorterThanASecondShowsNeitherLostNorRestored) {
  flow.sessionStateChanged(READY);
  flow.sessionStateChanged(reconnecting(0));
  // One millisecond short of the wait. Being ready ends the wait, so the ten seconds that follow
  // bring no late "lost"; and as no loss was shown, there is nothing to call restored.
  clock->advance(999ms);
  flow.sessionStateChanged(READY);
  clock->advance(10s);
  EXPECT_EQ(state.banner.get(), std::nullopt);
}

TEST_F(SessionFlow, ALossWithinTheRestoredTimeTakesItAwayAndTheOldTimeCutsNothingShort) {
  flow.sessionStateChanged(reconnecting(0));
  clock->advance(1s);
  flow.sessionStateChanged(READY);
  EXPECT_EQ(state.banner.get(), RESTORED);
  // Counted from the start: lost shows at 1 s, restored from 1 s and due to end at 4 s, and the
  // new loss comes at 3 s. Its own wait also ends at 4 s, so the old end of "restored" falls on
  // the moment the new banner appears and must not clear it.
  clock->advance(2s);
  flow.sessionStateChanged(reconnecting(4));
  EXPECT_EQ(state.banner.get(), std::nullopt);
  clock->advance(1s);
  EXPECT_EQ(state.banner.get(), lost(4));
  flow.sessionStateChanged(READY);
  clock->advance(2999ms);
  EXPECT_EQ(state.banner.get(), RESTORED);
  // The first "restored" was cut off by a loss and is not counted as ended. The hook is called
  // when the three seconds run out.
  EXPECT_EQ(restoredEnded, 0);
  clock->advance(1ms);
  EXPECT_EQ(state.banner.get(), std::nullopt);
  EXPECT_EQ(restoredEnded, 1) << "a banner held back may show now";
}

TEST_F(SessionFlow, TheRestoredBannerGoesAfterItsTimeEvenWhenTheSessionClosesMeanwhile) {
  flow.sessionStateChanged(reconnecting(0));
  clock->advance(1s);
  flow.sessionStateChanged(READY);
  // Closing neither removes the banner nor stops its time: it still goes three seconds after the
  // session was ready.
  flow.sessionStateChanged(CLOSED);
  clock->advance(3s);
  EXPECT_EQ(state.banner.get(), std::nullopt);
}

TEST_F(SessionFlow, TheLostBannerShowsWhatTheSessionSaysWhenItsWaitEnds) {
  std::optional<Flow> present = reconnecting(0);
  SessionOverlays::Hooks h;
  // Answers with whatever the variable holds when the wait ends, so the test can change the
  // session's state without sending an event for it.
  h.presentState = [&] { return present; };
  SessionOverlays machine(state, clock, h);
  machine.sessionStateChanged(reconnecting(0));
  clock->advance(500ms);
  // Halfway through the wait the session moves on without an event. The banner shows these 7
  // seconds and this reason, not the 0 it was started with.
  present = reconnecting(7, flowProblem("problem.timedOut"));
  clock->advance(500ms);
  EXPECT_EQ(state.banner.get(), lost(7, flowProblem("problem.timedOut").text()));

  // The session is back though its news has not come yet: nothing shows.
  ServerViewState other(clock);
  SessionOverlays late(other, clock, h);
  late.sessionStateChanged(reconnecting(0));
  present = READY;
  clock->advance(1s);
  EXPECT_EQ(other.banner.get(), std::nullopt);
  present.reset();  // the session went
  late.sessionStateChanged(reconnecting(0));
  // Ready ends the earlier loss, so the next report is a first loss with a wait of its own. When
  // that wait ends there is no session to ask, and nothing shows.
  late.sessionStateChanged(READY);
  late.sessionStateChanged(reconnecting(0));
  clock->advance(1s);
  EXPECT_EQ(other.banner.get(), std::nullopt);
}

TEST_F(SessionFlow, ALossIsToldOnceUntilTheSessionIsBack) {
  flow.sessionStateChanged(READY);
  flow.sessionStateChanged(reconnecting(0));
  flow.sessionStateChanged(reconnecting(5));
  clock->advance(2s);
  // Three reports in a row, with the banner showing in between, are still one loss; being ready is
  // what lets the next one be told.
  flow.sessionStateChanged(reconnecting(0));
  EXPECT_EQ(losses, 1);
  EXPECT_TRUE(flow.isLost());
  flow.sessionStateChanged(READY);
  EXPECT_FALSE(flow.isLost());
  // The clock does not move between this and the check below: a loss is told as it begins, without
  // the second that the banner waits.
  flow.sessionStateChanged(reconnecting(0));
  EXPECT_EQ(losses, 2);
}

TEST_F(SessionFlow, ALossNoticeOnlyFromTheFirstWindowWithTransfersTheSettingOnAndTheAppElsewhere) {
  const LossNotice due{true, true, 2, true, false};
  EXPECT_TRUE(due.due());
  // Each check starts again from the notice that is due and changes one field, so each condition
  // is shown to prevent the notice by itself.
  LossNotice n = due;
  n.firstWindowOfConnection = false;
  EXPECT_FALSE(n.due());
  n = due;
  n.connected = false;
  EXPECT_FALSE(n.due());
  n = due;
  n.activeTransfers = 0;
  EXPECT_FALSE(n.due());
  n = due;
  n.notifySetting = false;
  EXPECT_FALSE(n.due());
  n = due;
  n.applicationActive = true;
  EXPECT_FALSE(n.due());
}

// ---- The connection ----

TEST_F(SessionFlow, AnAttemptShowsConnectingAfterHalfASecondAndItsEndsTheirCentres) {
  EXPECT_EQ(flow.phase(), Phase::idle);
  flow.attemptStarted("Web");
  EXPECT_TRUE(flow.isConnecting());
  // Half a second is the limit: at 499 ms nothing shows yet, and the success that follows ends the
  // wait, so the further second brings no "connecting".
  clock->advance(499ms);
  EXPECT_EQ(state.center.get(), std::nullopt);
  flow.attemptSucceeded();
  clock->advance(1s);
  EXPECT_EQ(state.center.get(), std::nullopt) << "connected within half a second";
  EXPECT_EQ(flow.phase(), Phase::connected);

  flow.attemptStarted("Web");
  clock->advance(500ms);
  EXPECT_EQ(state.center.get(), (Center{Center::Connecting{"Web"}}));
  const ServerProblem refused = flowProblem("problem.loginRefused");
  flow.attemptFailed("Web", refused);
  EXPECT_EQ(flow.phase(), Phase::failed);
  EXPECT_EQ(flow.failure(), refused);
  // The title names the connection and the text is the problem's own. Unlike "connecting", a
  // failure shows at once.
  EXPECT_EQ(state.center.get(), (Center{Center::Failed{"Could not connect to Web", refused.text(), true, false}}));
  // A new attempt clears the old failure and its centre immediately; its own "connecting" has to
  // wait its half second again.
  flow.attemptStarted("Web");
  EXPECT_EQ(flow.failure(), std::nullopt);
  EXPECT_EQ(state.center.get(), std::nullopt);
}

TEST_F(SessionFlow, AWindowOpenedAtLaunchDeclinesItsFirstAttemptsQuestionsOnly) {
  flow.attemptStarted("Web", true);
  EXPECT_TRUE(flow.declinesQuestions());
  // Stopping the attempt ends the declining, so a later attempt made by the user can ask for the
  // password.
  flow.attemptStopped();  // the password was asked and declined
  EXPECT_EQ(state.center.get(), (Center{Center::Disconnected{}}));
  EXPECT_EQ(flow.phase(), Phase::disconnected);
  EXPECT_FALSE(flow.declinesQuestions()) << "the next attempt asks";
  flow.attemptStarted("Web", false);
  EXPECT_FALSE(flow.declinesQuestions());

  // A failure keeps it; a success clears it.
  flow.attemptStarted("Web", true);
  flow.attemptFailed("Web", flowProblem("problem.unreachable"));
  // Declining outlasts a failure such as a server that cannot be reached, as no question was
  // answered or declined by it.
  EXPECT_TRUE(flow.declinesQuestions());
  flow.attemptStarted("Web", true);
  flow.attemptSucceeded();
  EXPECT_FALSE(flow.declinesQuestions());
}

// ---- The centre over the folder shown ----

CenterFacts folder(FolderLoadState::Ready ready = {}) {
  CenterFacts facts;
  // By default this is a folder that has been read and has no rows, which shows as empty; the
  // cases change what they need from there.
  facts.state = {ready};
  return facts;
}

TEST_F(SessionFlow, TheCentreOverTheFolderIsChosenByItsListing) {
  // The connection has to be made first, since before that the centre belongs to the attempt and
  // the folder's facts do not change it.
  flow.attemptStarted("Web");
  flow.attemptSucceeded();
  struct Case {
    const char* name;
    std::function<void(CenterFacts&)> make;
    std::optional<Center> shown;
  };
  // Rows leave the centre clear. Without rows a search comes before a filter, and a filter before
  // the count of hidden files: 4 hidden with a filter text gives "no match", not "only hidden".
  // The hidden count matters just while hidden files are not shown. A stopped search reads like
  // one that found nothing.
  const Case cases[] = {
      {"rows", [](CenterFacts& f) { f.rows = 3; }, std::nullopt},
      {"empty", [](CenterFacts&) {}, Center{Center::Empty{}}},
      {"only hidden", [](CenterFacts& f) { f.hidden = 4; }, Center{Center::OnlyHidden{4}}},
      {"hidden shown", [](CenterFacts& f) { f.hidden = 4; f.showHidden = true; }, Center{Center::Empty{}}},
      {"no match", [](CenterFacts& f) { f.filterText = "<b>x</b>"; f.hidden = 4; },
       Center{Center::FilterNone{"<b>x</b>"}}},
      {"search found nothing", [](CenterFacts& f) { f.searching = true; f.filterText = "x"; f.searchFolder = "www"; },
       Center{Center::SearchNone{"x", "www"}}},
      {"waiting for the connection", [](CenterFacts& f) { f.state = {FolderLoadState::WaitingForConnection{}}; },
       Center{Center::Empty{}}},
      {"search stopped", [](CenterFacts& f) { f.state = {FolderLoadState::Stopped{}}; f.searching = true; f.filterText = "x"; },
       Center{Center::SearchNone{"x", ""}}},
      {"failed", [](CenterFacts& f) { f.state = {FolderLoadState::Failed{flowProblem("problem.denied")}}; },
       Center{Center::FolderFailed{flowProblem("problem.denied").text()}}},
      {"gone", [](CenterFacts& f) { f.state = {FolderLoadState::Gone{}}; f.parentTitle = "www"; },
       Center{Center::Gone{"www"}}},
      {"gone at the root", [](CenterFacts& f) { f.state = {FolderLoadState::Gone{}}; f.parentTitle = "/"; },
       Center{Center::Gone{"/"}}},
      {"search loading", [](CenterFacts& f) { f.state = {FolderLoadState::Loading{}}; f.searching = true; },
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Something is put in the centre first, so a case that expects nothing shows that the centre
    // was cleared and not merely left unset.
    state.center.set(Center{Center::Disconnected{}});
    CenterFacts facts = folder();
    c.make(facts);
    flow.refreshCenter(facts);
    EXPECT_EQ(state.center.get(), c.shown) << c.name;
  }
}

TEST_F(SessionFlow, AFolderStillLoadingAfterHalfASecondShowsReading) {
  flow.attemptStarted("Web");
  flow.attemptSucceeded();
  CenterFacts loading = folder();
  loading.state = {FolderLoadState::Loading{}};
  // The half second counts from here and not from the refresh; a refresh before its end leaves the
  // centre as it is.
  flow.listingStarted();
  flow.refreshCenter(loading);
  EXPECT_EQ(state.center.get(), std::nullopt) << "too soon: what shows stays";
  clock->advance(499ms);
  EXPECT_EQ(centerDue, 0);
  clock->advance(1ms);
  // When the time is up the flow does not set the centre itself. It calls the hook, and the centre
  // changes with the next refresh, which brings the facts of that moment.
  EXPECT_EQ(centerDue, 1);
  flow.refreshCenter(loading);
  EXPECT_EQ(state.center.get(), (Center{Center::Reading{0}}));
  // The folder goes from loading to refreshing while "reading" shows, and that stays instead of
  // giving way to an empty folder.
  loading.state = {FolderLoadState::Refreshing{}};
  flow.refreshCenter(loading);
  EXPECT_EQ(state.center.get(), (Center{Center::Reading{0}}));

  // A new listing starts its half second again; the earlier one's is void.
  flow.listingStarted();
  clock->advance(300ms);
  flow.listingStarted();
  // 600 ms after the first of these listings, but 300 ms after the second, so the count stays at
  // 1. It rises 200 ms later, when the second has had its 500 ms.
  clock->advance(300ms);
  EXPECT_EQ(centerDue, 1);
  clock->advance(200ms);
  EXPECT_EQ(centerDue, 2);
}

TEST_F(SessionFlow, TheConnectionsCentreStaysWhileItConnectsOrItsFailureShows) {
  flow.attemptStarted("Web");
  // The same facts would show "empty" once connected. During the attempt they change nothing,
  // neither before "connecting" appears nor while it shows.
  flow.refreshCenter(folder());
  EXPECT_EQ(state.center.get(), std::nullopt);
  clock->advance(500ms);
  flow.refreshCenter(folder());
  EXPECT_EQ(state.center.get(), (Center{Center::Connecting{"Web"}}));
  flow.attemptFailed("Web", flowProblem("problem.unreachable"));
  const auto failed = state.center.get();
  // A failed attempt keeps its centre as well; a listing arriving late does not cover the reason
  // for the failure.
  flow.refreshCenter(folder());
  EXPECT_EQ(state.center.get(), failed);
  flow.attemptStarted("Web");
  flow.attemptSucceeded();
  // Without facts there is nothing to say about a folder, so the centre stays clear even though
  // the connection is made.
  flow.refreshCenter(std::nullopt);  // no root folder yet
  EXPECT_EQ(state.center.get(), std::nullopt);
  flow.refreshCenter(folder());
  EXPECT_EQ(state.center.get(), (Center{Center::Empty{}}));
}

}  // namespace
}  // namespace tessaly::app
