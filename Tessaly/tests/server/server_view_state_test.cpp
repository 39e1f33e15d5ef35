// What a server window shows over its folder list, with time that passes
// when the test says: the toast's three seconds, the half second before an
// activity shows, the ids of activities, and what a connection's attempts
// and its session's states put into the banner and the centre.
#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/server/server_view_state.h"
#include "models/server/session_overlays.h"
#include "tests/common/fake_clock.h"

namespace tessaly::app {
namespace {

using namespace std::chrono_literals;
using Banner = ServerViewState::Banner;
using Center = ServerViewState::Center;
using Activity = ServerViewState::Activity;

// Both members share one fake clock, so no time passes between two lines of a test unless it calls
// advance(), and limits can be checked to the millisecond.
class ViewState : public ::testing::Test {
 protected:
  // Expected titles and problem texts are built from the current texts, so each test starts from
  // the same language.
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }

  // Must stand before the state: members are built in the order they are declared, and the state's
  // initializer reads this pointer.
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  ServerViewState state{clock};
};

TEST_F(ViewState, ALaterToastStaysItsThreeSecondsWhateverTheEarlierOnesTime) {
  int redrawn = 0;
  state.toastObservers().observe([&] { ++redrawn; });
  state.showToast("Path copied");
  clock->advance(2s);
  state.showToast("Address copied");
  EXPECT_EQ(state.toast(), "Address copied");
  clock->advance(1500ms);  // the first toast's time is over
  EXPECT_EQ(state.toast(), "Address copied");
  // 1500 + 1499 ms makes 2999 ms since the second toast; the next millisecond completes its three
  // seconds.
  clock->advance(1499ms);
  EXPECT_EQ(state.toast(), "Address copied");
  clock->advance(1ms);
  EXPECT_EQ(state.toast(), std::nullopt);
  // One call each for the first toast, its replacement and the final clearing. The moment the
  // first toast's time runs out adds none.
  EXPECT_EQ(redrawn, 3);
}

TEST_F(ViewState, TheSameToastAgainRedrawsNothingButStartsItsTimeAgain) {
  state.showToast("Path copied");
  int redrawn = 0;
  // Attached after the first toast, so the count holds only what the repeat and the clearing
  // cause.
  state.toastObservers().observe([&] { ++redrawn; });
  clock->advance(2500ms);
  state.showToast("Path copied");
  EXPECT_EQ(redrawn, 0);
  // Five seconds after the first showing but 2.5 s after the repeat, so the toast would be gone
  // here if the repeat had not started its time again.
  clock->advance(2500ms);
  EXPECT_EQ(state.toast(), "Path copied");
  clock->advance(500ms);
  EXPECT_EQ(state.toast(), std::nullopt);
  EXPECT_EQ(redrawn, 1);
}

TEST_F(ViewState, AnActivityShowsFromHalfASecondUntilItsTaskEnds) {
  auto quick = std::make_shared<RunningTask>();
  auto slow = std::make_shared<RunningTask>();
  state.beginActivity("Copying a.txt…", quick);
  state.beginActivity("Moving b…", slow);
  clock->advance(300ms);
  // Ends at 300 ms, before its half second, so it must not show at 500 ms either.
  quick->finish();
  EXPECT_TRUE(state.activities().empty());
  clock->advance(199ms);
  EXPECT_TRUE(state.activities().empty());
  clock->advance(1ms);
  // The id is 2 because ids are given when an activity begins, not when it shows: the quick one
  // used up 1 without being seen.
  EXPECT_EQ(state.activities(), (std::vector<Activity>{{2, "Moving b…"}}));
  clock->advance(1500ms);
  EXPECT_EQ(state.activities().size(), 1u);
  slow->finish();
  EXPECT_TRUE(state.activities().empty());
  clock->advance(10s);
  EXPECT_TRUE(state.activities().empty()) << "the quick one never shows";
}

TEST_F(ViewState, ActivitiesCountFromOneAndTheFirstEndingLeavesTheSecond) {
  auto first = std::make_shared<RunningTask>();
  auto second = std::make_shared<RunningTask>();
  state.beginActivity("one", first);
  state.beginActivity("two", second);
  clock->advance(500ms);
  EXPECT_EQ(state.activities(), (std::vector<Activity>{{1, "one"}, {2, "two"}}));
  first->finish();
  // The one left keeps its id. Renumbering would make a stopActivity(2) from a row already drawn
  // miss its task.
  EXPECT_EQ(state.activities(), (std::vector<Activity>{{2, "two"}}));
  // Each new state counts again.
  ServerViewState other(clock);
  // The test keeps no pointer to this task, and the activity must still show.
  other.beginActivity("three", std::make_shared<RunningTask>());
  clock->advance(500ms);
  EXPECT_EQ(other.activities(), (std::vector<Activity>{{1, "three"}}));
}

TEST_F(ViewState, StopCancelsTheTaskWhichEndsTheActivityAndUnknownIdsDoNothing) {
  int stopped = 0;
  // Declared before it is made because the handler captures the variable by reference and calls
  // finish() through it; by the time a stop runs the handler, the pointer is set.
  std::shared_ptr<RunningTask> task;
  task = std::make_shared<RunningTask>([&] {
    ++stopped;
    task->finish();  // an operation that ends as soon as it is told
  });
  state.beginActivity("Deleting…", task);
  clock->advance(1s);
  ASSERT_EQ(state.activities().size(), 1u);
  // No activity has the id 7, so the running task must not be told to stop.
  state.stopActivity(7);
  EXPECT_EQ(stopped, 0);
  state.stopActivity(1);
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(task->cancelled());
  EXPECT_TRUE(state.activities().empty());
  state.stopActivity(1);  // ended: nothing more
  EXPECT_EQ(stopped, 1);
}

TEST_F(ViewState, AStoppedTaskStaysShownUntilItHasEnded) {
  // The handler does nothing, so stopping only asks. The activity leaves the list at finish(), not
  // at the request.
  auto task = std::make_shared<RunningTask>([] {});
  state.beginActivity("Emptying…", task);
  clock->advance(1s);
  state.stopActivity(1);
  EXPECT_EQ(state.activities().size(), 1u);
  task->finish();
  EXPECT_TRUE(state.activities().empty());
}

TEST_F(ViewState, TimersAndTasksOfAStateGoneDoNothing) {
  auto task = std::make_shared<RunningTask>();
  {
    // Destroyed with its toast timer, its half-second timer and its task still pending, while the
    // clock and the task live on. A callback that still used the state would touch freed memory,
    // so the check is that the calls below run through.
    ServerViewState gone(clock);
    gone.showToast("x");
    gone.beginActivity("y", task);
  }
  clock->advance(5s);
  task->finish();
  SUCCEED();
}

TEST_F(ViewState, ACentreEqualToTheOneShownRedrawsNothing) {
  state.center.set(Center{Center::Gone{"/srv"}});
  int redrawn = 0;
  state.center.observers().observe([&] { ++redrawn; });
  // A new object with the same path: centres are compared by value, so observers hear nothing.
  state.center.set(Center{Center::Gone{"/srv"}});
  EXPECT_EQ(redrawn, 0);
  state.center.set(Center{Center::Gone{"/"}});
  EXPECT_EQ(redrawn, 1);
}

// ---- The session's overlays ----

ServerProblem problem(std::string code, bool canRetry = true) {
  return {std::move(code), {{"host", "web.example"}}, canRetry, std::nullopt, false};
}

// A `next` of 0 stands for no wait to announce: the Lost banner then carries no number, while 5 is
// shown as 5.
ServerSessionState reconnecting(std::uint32_t attempt, std::uint32_t next,
                                std::optional<ServerProblem> why = std::nullopt) {
  return {ServerSessionState::Reconnecting{attempt, next, std::move(why)}};
}

// The overlays write into the inherited state. As a member of the derived class they are built
// after it and destroyed before it.
class Overlays : public ViewState {
 protected:
  SessionOverlays overlays{state, clock};
};

TEST_F(Overlays, AnAttemptShowsThatItConnectsOnlyAfterHalfASecond) {
  // Starts from a centre already set, so the check after attemptStarted() proves that it is
  // cleared at once and not after the half second.
  state.center.set(Center{Center::Disconnected{}});
  overlays.attemptStarted("Web");
  EXPECT_EQ(state.center.get(), std::nullopt);
  clock->advance(499ms);
  EXPECT_EQ(state.center.get(), std::nullopt);
  clock->advance(1ms);
  EXPECT_EQ(state.center.get(), (Center{Center::Connecting{"Web"}}));
  overlays.attemptSucceeded();
  EXPECT_EQ(state.center.get(), std::nullopt);

  // A quick failure never shows the connecting message.
  overlays.attemptStarted("Web");
  clock->advance(100ms);
  ServerProblem refused = problem("problem.timedOut");
  refused.mayBeFiltered = true;
  overlays.attemptFailed("Web", refused);
  // Runs past the half second of the failed attempt: a timer left running would put Connecting
  // over the failure.
  clock->advance(1s);
  EXPECT_EQ(state.center.get(), (Center{Center::Failed{texts::connectFailedTitle("Web"), refused.text(), true, true}}));
  overlays.attemptStarted("Web");
  overlays.attemptStopped();
  clock->advance(1s);
  EXPECT_EQ(state.center.get(), (Center{Center::Disconnected{}}));
}

TEST_F(Overlays, ACutShowsTheLostBannerAfterASecondAndUpdatesItAtOnce) {
  overlays.sessionStateChanged({ServerSessionState::Ready{}});
  overlays.sessionStateChanged(reconnecting(1, 0));
  clock->advance(600ms);
  // Another update keeps the timer that runs.
  overlays.sessionStateChanged(reconnecting(2, 5, problem("problem.unreachable")));
  EXPECT_EQ(state.banner.get(), std::nullopt);
  // 600 + 400 ms is one second from the first cut. Had the update restarted the timer, the banner
  // would come only at 1600 ms. It shows the newest state, not the one that started the timer.
  clock->advance(400ms);
  EXPECT_EQ(state.banner.get(), (Banner{Banner::Lost{5, problem("problem.unreachable").text()}}));
  overlays.sessionStateChanged(reconnecting(3, 0));
  EXPECT_EQ(state.banner.get(), (Banner{Banner::Lost{std::nullopt, std::nullopt}}));

  // Back: "restored" for three seconds.
  overlays.sessionStateChanged({ServerSessionState::Ready{}});
  EXPECT_EQ(state.banner.get(), (Banner{Banner::Restored{}}));
  clock->advance(2999ms);
  EXPECT_EQ(state.banner.get(), (Banner{Banner::Restored{}}));
  clock->advance(1ms);
  EXPECT_EQ(state.banner.get(), std::nullopt);
}

TEST_F(Overlays, TheLostBannerSaysTheLossOnceAndBesideItOnlyWhatElseWentWrong) {
  overlays.sessionStateChanged({ServerSessionState::Ready{}});
  overlays.sessionStateChanged(reconnecting(1, 5, problem("problem.lost")));
  clock->advance(1s);
  // The banner itself already says that the connection was lost, so the code "problem.lost" adds
  // no second text.
  EXPECT_EQ(state.banner.get(), (Banner{Banner::Lost{5, std::nullopt}}));
  overlays.sessionStateChanged(reconnecting(2, 10, problem("problem.unreachable")));
  EXPECT_EQ(state.banner.get(), (Banner{Banner::Lost{10, problem("problem.unreachable").text()}}));
}

TEST_F(Overlays, ACutMendedWithinASecondShowsNothing) {
  overlays.sessionStateChanged(reconnecting(1, 0));
  clock->advance(500ms);
  // Ready takes the pending timer back, and since no Lost banner was seen, no Restored one
  // follows.
  overlays.sessionStateChanged({ServerSessionState::Ready{}});
  clock->advance(5s);
  EXPECT_EQ(state.banner.get(), std::nullopt);
}

TEST_F(Overlays, ANewCutTakesTheRestoredBannerAwayFirst) {
  overlays.sessionStateChanged(reconnecting(1, 0));
  clock->advance(1s);
  overlays.sessionStateChanged({ServerSessionState::Ready{}});
  clock->advance(2s);
  overlays.sessionStateChanged(reconnecting(1, 0));
  EXPECT_EQ(state.banner.get(), std::nullopt);
  // Four seconds from the start, the Lost banner is due, and so is the end of the first Restored
  // one (1 s + 3 s), which must not take the new banner away.
  clock->advance(1s);
  EXPECT_TRUE(state.banner.get()->is<Banner::Lost>());
  overlays.sessionStateChanged({ServerSessionState::Ready{}});
  // The first "restored"'s time does not cut the second one short.
  clock->advance(2s);
  EXPECT_EQ(state.banner.get(), (Banner{Banner::Restored{}}));
  clock->advance(1s);
  EXPECT_EQ(state.banner.get(), std::nullopt);
}

TEST_F(Overlays, ASessionWaitingForTheUserSaysSoAtOnceAndReadyAgainIsRestored) {
  overlays.sessionStateChanged(reconnecting(1, 0));
  overlays.sessionStateChanged({ServerSessionState::NeedsUser{problem("problem.loginRefused", false)}});
  // Shown without the second's wait that a cut gets. The expected text comes from a problem with
  // the other canRetry value, as only the text counts here.
  EXPECT_EQ(state.banner.get(), (Banner{Banner::NeedsUser{problem("problem.loginRefused").text()}}));
  clock->advance(2s);  // the cut's timer was taken back
  EXPECT_TRUE(state.banner.get()->is<Banner::NeedsUser>());
  overlays.sessionStateChanged({ServerSessionState::Ready{}});
  EXPECT_EQ(state.banner.get(), (Banner{Banner::Restored{}}));
}

TEST_F(Overlays, ReadyLeavesOtherBannersAsTheyAre) {
  const Banner edit{Banner::EditFailed{4, "“a.txt” could not be sent", "No space."}};
  // Set from outside the overlays. Ready may replace only banners about the connection, so this
  // one outlasts both state changes and every timer.
  state.banner.set(edit);
  overlays.sessionStateChanged({ServerSessionState::Ready{}});
  overlays.sessionStateChanged({ServerSessionState::Connecting{}});
  clock->advance(5s);
  EXPECT_EQ(state.banner.get(), edit);
}

}  // namespace
}  // namespace tessaly::app
