// The questions about edited files with no display and time that passes
// when the test says: the alert of each waiting state with its buttons, the
// review that asks one edit at a time, later and the server's version, the
// unsent edits offered once each and held back by another sheet, the close
// that waits for the edits being sent, and the changed server key read from
// a problem's arguments.
#include "models/server/server_edit_questions.h"

#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/bridge/questions.h"
#include "models/server/server_connection_commands.h"
#include "tests/common/fake_clock.h"
#include "tests/common/stub_window.h"

namespace tessaly::app {
namespace {

using namespace std::chrono_literals;
using Plain = EditSummary::State::Plain;

// Only the number, the name and the state are filled in. The time of the server's change stays
// unset, which the conflict without a date below relies on.
EditSummary edit(std::uint64_t id, std::string name, Plain state) {
  EditSummary made;
  made.id = id;
  made.name = std::move(name);
  made.state = {state};
  return made;
}

class EditQuestions : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }

  // A review over `edits`, its alerts kept to be answered by the test.
  EditReview::Hooks hooks() {
    // The hooks work on the fixture's own members, so a test changes what the review sees by
    // assigning to edits or sheetOpen between two calls. Each review is a local of its test and
    // goes before the fixture does.
    EditReview::Hooks made;
    made.sheetOpen = [this] { return sheetOpen; };
    made.edits = [this] { return edits; };
    made.present = [this](AlertSpec alert, std::function<void(int)> answered) {
      shown.push_back(alert.message);
      answer = std::move(answered);
      // The alert is the window's sheet until it is answered.
      sheetOpen = true;
    };
    // The answer is recorded at once but its end is only stored. Until a test calls the stored
    // function, the review must take the edit as still being worked on.
    made.resolve = [this](std::uint64_t number, EditResolution resolution, std::function<void()> done) {
      resolved.emplace_back(number, resolution);
      resolving.push_back(std::move(done));
    };
    // The copy does not count as open until the test calls the stored function, which lets a test
    // look at the time in between.
    made.viewServer = [this](std::uint64_t number, const std::string&, std::function<void()> opened) {
      viewed.push_back(number);
      open = std::move(opened);
    };
    return made;
  }
  // Answers the alert on screen with the button at `index`.
  void press(int index) {
    // The callback is taken out before it is called, because an answer may bring up the next alert
    // at once and store a new callback here. Clearing it afterwards would lose that one. The sheet
    // is marked closed first for the same reason: a review that still saw a sheet would stop
    // instead of asking on.
    auto answered = std::exchange(answer, nullptr);
    ASSERT_TRUE(answered) << "no alert on screen";
    sheetOpen = false;
    answered(index);
  }

  std::vector<EditSummary> edits;
  bool sheetOpen = false;
  std::vector<std::string> shown;
  std::function<void(int)> answer;
  std::vector<std::pair<std::uint64_t, EditResolution>> resolved;
  std::vector<std::function<void()>> resolving;  // the core's ends, called by the test
  std::vector<std::uint64_t> viewed;
  std::function<void()> open;
  // The review works on this very set and not on a copy, so clearing it or erasing a number in a
  // test changes what the review asks next.
  std::set<std::uint64_t> asked;
};

TEST_F(EditQuestions, EachWaitingStateHasItsAlert) {
  using E = EditEffect;
  struct Case {
    Plain state;
    std::string title;
    std::vector<EditChoice> choices;
  };
  // The choices stand in button order, so their positions are the indexes the other tests press:
  // for a conflict 0 views the server's version, 1 sends mine and 2 is later.
  const std::vector<Case> cases = {
      {Plain::serverGone,
       texts::editGoneOnServerTitle("notes.txt"),
       {{texts::editGoneOnServerRecreate(), false, E::sendMine}, {texts::editGoneOnServerDontSend(), false, E::none}}},
      {Plain::emptied,
       texts::editEmptiedTitle("notes.txt"),
       {{texts::editEmptiedDontSend(), false, E::none}, {texts::editEmptiedSend(), true, E::sendAnyway}}},
      {Plain::byteOrderMark,
       texts::editByteOrderMarkTitle("notes.txt"),
       {{texts::editByteOrderMarkRemove(), false, E::removeMark},
        {texts::editByteOrderMarkSend(), true, E::sendAnyway},
        {texts::editChangedOnServerLater(), false, E::none}}},
      {Plain::conflict,
       texts::editChangedOnServerTitle("notes.txt"),
       {{texts::editChangedOnServerViewServer(), false, E::viewServer},
        {texts::editChangedOnServerSendMine(), true, E::sendMine},
        {texts::editChangedOnServerLater(), false, E::none}}},
  };
  for (const Case& c : cases) {
    const std::optional<EditQuestion> question = editQuestion(edit(7, "notes.txt", c.state));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title, c.title);
    EXPECT_EQ(question->choices, c.choices) << c.title;
    const AlertSpec alert = question->alert();
    ASSERT_EQ(alert.buttons.size(), c.choices.size());
    for (std::size_t i = 0; i < c.choices.size(); ++i) {
      // The alert names its destructive button by index, so exactly the choice marked true may
      // match. For an emptied file that is button 1; for a file gone from the server no index may
      // match at all.
      EXPECT_EQ(alert.destructive == int(i), c.choices[i].destructive) << c.title << " button " << i;
    }
    // An index outside the buttons has no effect, on both sides: -1 for an alert closed without a
    // button, and one past the last.
    EXPECT_EQ(question->effectOf(-1), E::none) << "closed without a button";
    EXPECT_EQ(question->effectOf(int(c.choices.size())), E::none);
  }
  // States in which nothing waits for the user give no question at all, and the review passes over
  // such edits.
  for (const Plain quiet : {Plain::watching, Plain::sending, Plain::opening, Plain::waitingForConnection}) {
    EXPECT_FALSE(editQuestion(edit(7, "notes.txt", quiet)));
  }
  // A conflict tells when the server's file changed, when it is known.
  EditSummary dated = edit(7, "notes.txt", Plain::conflict);
  // An unknown time leaves the text empty instead of showing a made-up date.
  EXPECT_EQ(editQuestion(dated)->text, "");
  dated.serverModified = 1'700'000'000;
  EXPECT_NE(editQuestion(dated)->text, "");
  EXPECT_EQ(resolutionOf(E::removeMark), EditResolution::RemoveMark);
  // Viewing the server's version settles nothing, so it has no resolution to hand to the core and
  // has to be carried out through its own hook.
  EXPECT_FALSE(resolutionOf(E::viewServer));
}

TEST_F(EditQuestions, TwoWaitingEditsAreAskedOneAfterTheOther) {
  edits = {edit(1, "a.txt", Plain::watching), edit(2, "b.txt", Plain::serverGone),
           edit(3, "c.txt", Plain::emptied)};
  // The first edit is only being watched, so the review passes over it and begins with b.txt.
  EditReview review(asked, hooks());
  review.review();
  EXPECT_EQ(shown, std::vector<std::string>{texts::editGoneOnServerTitle("b.txt")});
  review.review();
  EXPECT_EQ(shown.size(), 1u) << "one alert at a time";
  // Button 0 recreates the file, which is sent as SendMine. The alert for c.txt comes up within
  // this same call, although the end of the first resolution has not been reported: the next
  // question waits for the answer, not for the core.
  press(0);
  EXPECT_EQ(resolved, (std::vector<std::pair<std::uint64_t, EditResolution>>{{2, EditResolution::SendMine}}));
  ASSERT_EQ(shown.size(), 2u) << "the answer brings the next";
  EXPECT_EQ(shown[1], texts::editEmptiedTitle("c.txt"));
  // Button 1 of the emptied alert is sending anyway. No edit is left waiting after it, so the
  // number of alerts stays at two.
  press(1);
  EXPECT_EQ(resolved.back(), (std::pair<std::uint64_t, EditResolution>{3, EditResolution::SendAnyway}));
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(EditQuestions, LaterLeavesTheEditUnaskedUntilItsNumberLeavesTheAsked) {
  edits = {edit(4, "bom.txt", Plain::byteOrderMark)};
  EditReview review(asked, hooks());
  review.review();
  // Button 2 is later: it resolves nothing, but the number stays among the asked, which keeps the
  // next review quiet.
  press(2);
  EXPECT_TRUE(resolved.empty());
  review.review();
  EXPECT_EQ(shown.size(), 1u) << "not asked again in this window";
  // The application becoming active empties the asked.
  asked.clear();
  review.review();
  EXPECT_EQ(shown.size(), 2u);
  press(2);
  // News of the edit asked again takes its number out.
  asked.erase(4);
  review.review();
  EXPECT_EQ(shown.size(), 3u);
}

TEST_F(EditQuestions, AnEditNoLongerWaitingLeavesTheAskedAndASheetHoldsTheReview) {
  edits = {edit(5, "x.txt", Plain::conflict)};
  EditReview review(asked, hooks());
  review.review();
  press(2);
  edits = {edit(5, "x.txt", Plain::watching)};
  // A review also tidies up: number 5 was put among the asked by the answer above and is taken out
  // here because the edit no longer waits. Without that, its next conflict would go unasked.
  review.review();
  EXPECT_TRUE(asked.empty());
  edits = {edit(5, "x.txt", Plain::conflict)};
  sheetOpen = true;
  review.review();
  EXPECT_EQ(shown.size(), 1u) << "another sheet stops the review";
  // The review held back by the sheet must not mark the edit as asked. If it did, the question
  // would be lost once the sheet is gone.
  EXPECT_TRUE(asked.empty());
  sheetOpen = false;
  review.review();
  EXPECT_EQ(shown.size(), 2u) << "in conflict again: asked again";
}

// Send Mine answered: while the core sends, the edit still reads as in
// conflict; the window becoming active meanwhile does not ask it again.
TEST_F(EditQuestions, AnAnsweredEditIsNotAskedAgainWhileTheCoreCarriesTheAnswerOut) {
  edits = {edit(7, "notes.txt", Plain::conflict)};
  EditReview review(asked, hooks());
  review.review();
  press(1);
  ASSERT_EQ(resolved, (std::vector<std::pair<std::uint64_t, EditResolution>>{{7, EditResolution::SendMine}}));
  // With the asked emptied, the set can no longer hold the question back. What does is the
  // review's own knowledge that the answer to number 7 has not ended yet.
  asked.clear();
  review.review();
  EXPECT_EQ(shown.size(), 1u) << "the same alert again at once";
  // Still in conflict once the core is done (the send failed): asked again.
  ASSERT_EQ(resolving.size(), 1u);
  // The end reported by the core makes the review look again by itself; the test does not call it.
  // The edit still reads as in conflict, so the second alert follows.
  resolving[0]();
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(EditQuestions, TheServersVersionOpensAndTheSameQuestionComesBack) {
  edits = {edit(6, "x.txt", Plain::conflict)};
  EditReview review(asked, hooks());
  review.review();
  // Button 0 views the server's version. This leaves the conflict unsettled, so nothing is
  // resolved and the question is still owed.
  press(0);
  EXPECT_EQ(viewed, std::vector<std::uint64_t>{6});
  EXPECT_TRUE(resolved.empty());
  EXPECT_EQ(shown.size(), 1u) << "asked again only once the copy is open";
  ASSERT_TRUE(open);
  open();
  // The vector is built with round brackets, a count and a value: the same title twice, once from
  // before the copy opened and once from after.
  EXPECT_EQ(shown, (std::vector<std::string>(2, texts::editChangedOnServerTitle("x.txt"))));
  press(1);
  EXPECT_EQ(resolved, (std::vector<std::pair<std::uint64_t, EditResolution>>{{6, EditResolution::SendMine}}));
}

// --- Unsent edits ----------------------------------------------------------------

UnsentEditSummary unsent(std::string id, std::string name) {
  UnsentEditSummary made;
  made.id = std::move(id);
  made.name = std::move(name);
  made.modified = 1'700'000'000;
  return made;
}

TEST_F(EditQuestions, UnsentEditsWaitBehindADialogOnTheClockThenComeOnceEach) {
  auto clock = std::make_shared<testing::FakeClock>();
  std::vector<UnsentEditSummary> left = {unsent("e1", "one.txt"), unsent("e2", "two.txt")};
  std::vector<std::string> offered, sent, discarded;
  std::function<void(int)> pending;
  UnsentEditOffers::Hooks hooks;
  hooks.sheetOpen = [&] { return sheetOpen; };
  hooks.unsent = [&] { return left; };
  hooks.present = [&](AlertSpec alert, std::function<void(int)> answered) {
    offered.push_back(alert.message);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::editUnsentSend(), texts::editUnsentDiscard(),
                                                       texts::editChangedOnServerLater()}));
    EXPECT_EQ(alert.destructive, UNSENT_DISCARD);
    pending = std::move(answered);
    sheetOpen = true;
  };
  hooks.send = [&](const UnsentEditSummary& edit) { sent.push_back(edit.id); };
  hooks.discard = [&](const std::string& id) { discarded.push_back(id); };
  // The offers look again by this clock, so the waits below pass only when the test advances it.
  UnsentEditOffers offers(std::move(hooks), clock);

  sheetOpen = true;
  // Both asks come while a sheet is open, so neither shows an alert. They share one later look,
  // 300 ms on.
  offers.ask();
  offers.ask();
  // The first look is due at 300 ms: at 299 nothing has happened, and at 300 the dialog is still
  // there, so another look is set. With the dialog gone that one, at 600 ms, offers the first
  // edit.
  clock->advance(299ms);
  EXPECT_TRUE(offered.empty());
  clock->advance(1ms);
  EXPECT_TRUE(offered.empty()) << "still behind the dialog";
  sheetOpen = false;
  clock->advance(300ms);
  ASSERT_EQ(offered, std::vector<std::string>{texts::editUnsentTitle("one.txt")});
  clock->advance(3s);
  EXPECT_EQ(offered.size(), 1u) << "the two asks made one look";
  sheetOpen = false;
  // The sheet is marked closed and the callback taken out before the answer, because the answer
  // offers the second edit at once, without the clock moving, and stores its callback in the same
  // variable.
  std::exchange(pending, nullptr)(UNSENT_SEND);
  EXPECT_EQ(sent, std::vector<std::string>{"e1"});
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[1], texts::editUnsentTitle("two.txt"));
  sheetOpen = false;
  std::exchange(pending, nullptr)(UNSENT_DISCARD);
  EXPECT_EQ(discarded, std::vector<std::string>{"e2"});
  // Still listed by the core: offered once per window all the same.
  sheetOpen = false;
  // The list still holds both edits, since sending and discarding only record here. The ids
  // already asked are what keeps them from being offered again.
  offers.ask();
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(offers.asked(), (std::set<std::string>{"e1", "e2"}));
}

TEST_F(EditQuestions, AnUnsentEditTellsItsSaveOrWhatTheEditorSavedInstead) {
  UnsentEditSummary plain = unsent("e1", "one.txt");
  EXPECT_NE(unsentEditAlert(plain).informative.find("did not reach the server"), std::string::npos);
  plain.modified.reset();
  // Without a time of saving, the text is built with an empty date and must still be a whole
  // sentence of its own.
  EXPECT_EQ(unsentEditAlert(plain).informative, texts::editUnsentText(""));
  plain.savedAs = {"one (2).txt", "one (1).txt"};
  // When the editor saved under other names, the text tells the first of them, "one (2).txt",
  // followed by the name of the edit itself. The second name is not used.
  EXPECT_EQ(unsentEditAlert(plain).informative, texts::editUnsentSavedAsText("one (2).txt", "one.txt"));
}

// --- Closing ----------------------------------------------------------------------

TEST_F(EditQuestions, ClosingWithTwoUnsentEditsCountsThemAndWaitClosesOnceTheyAreSent) {
  const AlertSpec alert = editsCloseQuestion(2);
  EXPECT_EQ(alert.informative, texts::editClosePendingText(2));
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::editClosePendingWait(), texts::editClosePendingCloseAnyway()}));
  EXPECT_EQ(alert.destructive, EDITS_CLOSE_ANYWAY);
  struct Case {
    const char* name;
    // Filled by position: told to wait, session and window still there, a sheet on the window, and
    // the number of edits still being sent.
    WaitingClose facts;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"the last one sent", {true, true, false, 0}, true},
      {"one still being sent", {true, true, false, 1}, false},
      {"a sheet on the window", {true, true, true, 0}, false},
      {"not told to wait", {false, true, false, 0}, false},
      {"no session or window", {true, false, false, 0}, false},
  };
  // The window closes only when all four agree; each of the other rows changes a single fact of
  // the first one and must keep it open.
  for (const Case& c : cases) EXPECT_EQ(closesNow(c.facts), c.closes) << c.name;
}

// --- The changed server key -------------------------------------------------------

TEST_F(EditQuestions, AChangedKeysProblemNeedsItsKeysAndReadsItsNumbersStrictly) {
  ServerProblem problem;
  // The code is taken from the core's own problem, so the test follows the key the core really
  // uses.
  problem.code = Problem(Problem::HostKeyChanged{}).text_key();
  // The port begins with digits on purpose. Reading only as far as they go would give 22, while
  // strict reading gives 0.
  problem.arguments = {{"host", "web.example"}, {"known", "SHA256:old"}, {"presented", "SHA256:new"},
                       {"port", "22x"}};
  // Taken before the call, so a date filled in from the present moment can only be equal or later.
  const auto before = std::chrono::system_clock::now();
  const std::optional<ServerKeyChange> change = serverKeyChangeOf(problem);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->port, 0) << "a port that is not a number";
  EXPECT_GE(change->knownSince, before) << "no date: the present moment";
  EXPECT_EQ(change->algorithm, "");
  // A number, but above 65535, the highest port. It must become 0 and not be cut to sixteen bits,
  // which would give 4464.
  problem.arguments["port"] = "70000";
  EXPECT_EQ(serverKeyChangeOf(problem)->port, 0);
  problem.arguments["port"] = "2222";
  // The date comes as text with seconds since the epoch; 86400 is exactly one day after it.
  problem.arguments["added"] = "86400";
  EXPECT_EQ(serverKeyChangeOf(problem)->port, 2222);
  EXPECT_EQ(serverKeyChangeOf(problem)->knownSince, std::chrono::system_clock::time_point(std::chrono::seconds(86400)));
  problem.arguments.erase("port");
  EXPECT_EQ(serverKeyChangeOf(problem)->port, 0) << "missing";
  // Unlike the port and the date, these three have no fallback: a change of key cannot be shown
  // without its host and both keys. Each round takes one out of a fresh copy, so the others are
  // still there.
  for (const char* required : {"host", "known", "presented"}) {
    ServerProblem without = problem;
    without.arguments.erase(required);
    EXPECT_FALSE(serverKeyChangeOf(without)) << "without " << required;
  }
}

// --- Disconnect ------------------------------------------------------------------

TEST_F(EditQuestions, DisconnectAsksBothTabsOfTheConnectionAndLeavesTheOtherWindow) {
  // The registry is shared by the whole process, so the hooks are reset both before and after the
  // test.
  ServerWindows::resetHooks();
  auto first = std::make_shared<testing::StubWindow>("alpha");
  auto other = std::make_shared<testing::StubWindow>("beta");
  auto tab = std::make_shared<testing::StubWindow>("alpha");
  // The window of the other connection stands between the two that match, so the walk has to pass
  // over it and go on after the first removal.
  ServerWindows::registry() = {first, other, tab};
  std::vector<ServerWindowController*> asked;
  disconnectConnection("alpha", [&](ServerWindowController& window) {
    asked.push_back(&window);
    // A window that closes at once leaves the registry as it is asked.
    ServerWindows::serverWindowClosed(&window);
  });
  // Plain pointers can be compared here because the test's own shared pointers keep the windows
  // alive after they have left the registry.
  EXPECT_EQ(asked, (std::vector<ServerWindowController*>{first.get(), tab.get()}));
  ASSERT_EQ(ServerWindows::registry().size(), 1u);
  EXPECT_EQ(ServerWindows::registry().front(), other);
  ServerWindows::resetHooks();
}

}  // namespace
}  // namespace tessaly::app
