// What a server window makes of its session's news with no display and time
// that passes when the test says: the texts read out for ended transfers,
// the banners of failed edits and failing sites with the connection's own
// banners keeping their place, and the session's questions shown one at a
// time, waiting for another sheet to go.
#include <gtest/gtest.h>

#include <QString>

#include "models/bridge/texts.h"
#include "models/server/window_news.h"
#include "tests/common/fake_clock.h"

namespace tessaly::app {
namespace {

using namespace std::chrono_literals;
using Line = TransferLineState;
using Banner = ServerViewState::Banner;

class EndedAndBanners : public ::testing::Test {
 protected:
  // The tables in the tests call the text functions while they are built, so the language has to
  // be set before a test's body runs.
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
};

ServerProblem problemSaying(const std::string& text) {
  ServerProblem problem;
  problem.code = text;  // no template: the code is its text
  return problem;
}

// Name, folder and peer are the same for every direction, so the expected text shows which of them
// a direction uses: a download names "Downloads", a copy from another server names "Backup", and
// an upload names neither.
TransferLine line(std::uint64_t id, TransferDirection direction, Line state) {
  TransferLine made;
  made.id = id;
  made.direction = direction;
  made.name = "report.pdf";
  made.to = "Downloads";
  made.peer = "Backup";
  made.state = std::move(state);
  return made;
}

// --- Ended transfers ------------------------------------------------------------------

struct EndedCase {
  const char* name;
  std::optional<Line> before;  // none: the line is new in this snapshot
  TransferLine now;
  // An empty list means that nothing is read out.
  std::vector<std::string> texts;
};

TEST_F(EndedAndBanners, EachTransferThatEndedSinceTheLastSnapshotIsReadOutOnce) {
  const ServerProblem full = problemSaying("The disk is full.");
  // A line is read out when the earlier snapshot has it in a state that had not ended and the new
  // one has it done or failed. A change between two ended states stays silent, as does a cancelled
  // line.
  const std::vector<EndedCase> cases = {
      {"upload done", Line{Line::Running{}}, line(1, TransferDirection::upload, Line{Line::Done{}}),
       {texts::transferNotifyUploadedText("report.pdf", "Web")}},
      {"upload failed, its problem after one space", Line{Line::Running{}},
       line(1, TransferDirection::upload, Line{Line::Failed{full}}),
       {texts::transferNotifyNotSentText("report.pdf", "Web") + " The disk is full."}},
      {"download with remarks", Line{Line::Preparing{}}, line(1, TransferDirection::download, Line{Line::DoneWithRemarks{}}),
       {texts::transferNotifyDownloadedText("report.pdf", "Downloads")}},
      {"download failed", Line{Line::WaitingForConnection{1}}, line(1, TransferDirection::download, Line{Line::Failed{full}}),
       {texts::transferNotifyNotDownloadedText("report.pdf") + " The disk is full."}},
      {"copy from another server", Line{Line::Asking{}}, line(1, TransferDirection::fromOtherServer, Line{Line::Done{}}),
       {texts::transferNotifyCopiedText("report.pdf", "Backup", "Web")}},
      {"copy to another server: that one tells it", Line{Line::Running{}},
       line(1, TransferDirection::toOtherServer, Line{Line::Done{}}), {}},
      {"cancelled: never", Line{Line::Running{}}, line(1, TransferDirection::upload, Line{Line::Cancelled{}}), {}},
      {"ended already before", Line{Line::Done{}}, line(1, TransferDirection::upload, Line{Line::Done{}}), {}},
      {"failed before, done now: not again", Line{Line::Failed{full}}, line(1, TransferDirection::upload, Line{Line::Done{}}), {}},
      {"still running", Line{Line::Waiting{}}, line(1, TransferDirection::upload, Line{Line::Running{}}), {}},
      {"new and ended at once: no state before it", std::nullopt, line(1, TransferDirection::upload, Line{Line::Done{}}), {}},
  };
  for (const EndedCase& c : cases) {
    TransfersSnapshot previous;
    // The earlier line is a copy with just its state changed, so both snapshots share the id.
    // Without an earlier state the snapshot stays empty, and the ended line has nothing to be
    // compared with.
    if (c.before) {
      TransferLine was = c.now;
      was.state = *c.before;
      previous.items = {was};
    }
    TransfersSnapshot snapshot;
    snapshot.items = {c.now};
    // "Web" is the name of the window's own connection, which the texts give as the place an
    // upload or a copy went to.
    EXPECT_EQ(endedTransferTexts(previous, snapshot, "Web"), c.texts) << c.name;
  }
}

TEST_F(EndedAndBanners, SeveralLinesAreReadOutInTheSnapshotsOrder) {
  TransfersSnapshot before;
  // The ids stand as 7, then 3, so reading out in the order of ids would give the wrong sequence.
  before.items = {line(7, TransferDirection::upload, Line{Line::Running{}}), line(3, TransferDirection::download, Line{Line::Running{}})};
  TransfersSnapshot after = before;
  // Only the copy may change here: were the earlier snapshot to change with it, both lines would
  // already count as ended. The new names also show that the words come from the later snapshot.
  after.items.edit(0).state = Line{Line::Done{}};
  after.items.edit(0).name = "first";
  after.items.edit(1).state = Line{Line::Done{}};
  after.items.edit(1).name = "second";
  const std::vector<std::string> texts = endedTransferTexts(before, after, "Web");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("first"), std::string::npos);
  EXPECT_NE(texts[1].find("second"), std::string::npos);
}

// --- Banners --------------------------------------------------------------------------

EditSummary edit(std::uint64_t id, const std::string& name, std::optional<std::string> failure) {
  EditSummary made;
  made.id = id;
  made.name = name;
  // An edit without a failure counts as sent, so one list can mix both outcomes.
  if (failure) made.state.value = EditSummary::State::Failed{problemSaying(*failure)};
  else made.state.value = EditSummary::State::Sent{1'700'000'000};
  return made;
}

// Gives an optional so that it can stand in the tables beside the case of no banner.
std::optional<Banner> editBanner(std::uint64_t id, const std::string& name, const std::string& text) {
  return Banner{Banner::EditFailed{id, texts::editSendFailedTitle(name), text}};
}

TEST_F(EndedAndBanners, TheEditBannerNamesTheFirstFailedEditAndGivesWayToTheConnection) {
  const std::optional<Banner> lost = Banner{Banner::Lost{}};
  const std::optional<Banner> restored = Banner{Banner::Restored{}};
  const std::optional<Banner> site = Banner{Banner::SiteFailed{"/srv/www", "https://x.test", "t", "s"}};
  // The first edit of this list was sent, so the first failed one is the second entry, with id 2.
  const std::vector<EditSummary> twoFailed = {edit(1, "a.txt", std::nullopt), edit(2, "b.txt", "Denied."),
                                              edit(3, "c.txt", "Full.")};
  const std::vector<EditSummary> oneFailed = {edit(2, "b.txt", std::nullopt), edit(3, "c.txt", "Full.")};
  const std::vector<EditSummary> noneFailed = {edit(2, "b.txt", std::nullopt)};
  struct Case {
    const char* name;
    std::optional<Banner> now;
    bool session;
    std::vector<EditSummary> edits;
    std::optional<Banner> after;
  };
  // The connection's banners rank above failed edits, and those above a failing site. With no
  // failed edit left, just an edit's banner is taken away, so a site's stays. A missing session
  // removes an edit's banner even while the list still holds failures.
  const std::vector<Case> cases = {
      {"two failed: the first of the list", std::nullopt, true, twoFailed, editBanner(2, "b.txt", "Denied.")},
      {"the first sent again: the other", editBanner(2, "b.txt", "Denied."), true, oneFailed,
       editBanner(3, "c.txt", "Full.")},
      {"none failed: the banner goes", editBanner(3, "c.txt", "Full."), true, noneFailed, std::nullopt},
      {"a lost connection keeps its banner", lost, true, twoFailed, lost},
      {"the restored one too, until it goes", restored, true, twoFailed, restored},
      {"an edit banner replaces a site's", site, true, twoFailed, editBanner(2, "b.txt", "Denied.")},
      {"no failed edit leaves a site's", site, true, noneFailed, site},
      {"without a session no edit banner", editBanner(2, "b.txt", "Denied."), false, twoFailed, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bannerForEdits(c.now, c.session, c.edits), c.after) << c.name;
}

TEST_F(EndedAndBanners, AConnectionsCaseIsReadOutAsItComesAndNotAgainWhileItStays) {
  // The first field holds the seconds until the next attempt and is empty when no countdown runs.
  // The second is the reason, which is read out after the case itself.
  const Banner lost{Banner::Lost{std::nullopt, "The server closed the connection."}};
  const Banner counting{Banner::Lost{5, "The server closed the connection."}};
  const Banner countingOn{Banner::Lost{4, "The server closed the connection."}};
  const Banner stuck{Banner::NeedsUser{"The password was refused."}};
  const Banner restored{Banner::Restored{}};
  const Banner site{Banner::SiteFailed{"/srv/www", "https://x.test", "t", "s"}};
  struct Case {
    const char* name;
    std::optional<Banner> before;
    std::optional<Banner> now;
    std::optional<std::string> said;
  };
  const std::string why = texts::serverVoiceSeparator() + "The server closed the connection.";
  // What counts is a change in the kind of banner, not in its contents. From 5 seconds to 4 the
  // banner is still a lost connection, so nothing is said; otherwise the voice would speak at each
  // second of the countdown.
  const std::vector<Case> cases = {
      {"lost, with why", std::nullopt, lost, texts::connectLost() + why},
      {"lost over a site's banner", site, counting, texts::connectLostRetry(5) + why},
      {"the seconds counting down say nothing", counting, countingOn, std::nullopt},
      {"lost while attempting again says nothing more", counting, lost, std::nullopt},
      {"waiting for the user", counting, stuck, texts::serverBannerNeedsUser() + texts::serverVoiceSeparator() +
                                                    "The password was refused."},
      {"restored", stuck, restored, texts::connectRestored()},
      {"the banner gone says nothing", restored, std::nullopt, std::nullopt},
      {"a site's banner is read out by its own way", std::nullopt, site, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(spokenConnectionBanner(c.before, c.now), c.said) << c.name;
}

class Sites : public EndedAndBanners {
 protected:
  SiteFailure failure(const Bytes& folder) { return {folder, "https://www.example.test/", 500, "index.html"}; }
  // Null stands both for no banner and for one of another kind, so tests that must tell these
  // apart ask the state itself.
  const Banner::SiteFailed* shown() const {
    const auto& banner = state.banner.get();
    return banner ? std::get_if<Banner::SiteFailed>(&banner->value) : nullptr;
  }
  // Members are set up in the order they are declared: the clock comes first because the two below
  // take it, and the state comes before the banners that write to it. All share one clock, so a
  // single advance moves them together.
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  ServerViewState state{clock};
  SiteBanners sites{state, clock};
};

TEST_F(Sites, AFailingSiteShowsItsStatusAndCauseUnlessTheConnectionIsLost) {
  // The result tells whether the failure was shown; below, with a connection's banner in place, it
  // is false and that banner stays.
  ASSERT_TRUE(sites.failed(failure("/srv/www")));
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->title, texts::siteFailedTitle("500", "index.html"));
  EXPECT_EQ(shown()->text, texts::siteFailedText("https://www.example.test/"));
  EXPECT_EQ(shown()->url, "https://www.example.test/");

  for (const Banner& connection : {Banner{Banner::Lost{}}, Banner{Banner::NeedsUser{"Sign in."}}}) {
    state.banner.set(connection);
    EXPECT_FALSE(sites.failed(failure("/srv/www")));
    EXPECT_EQ(state.banner.get(), connection);
  }
}

TEST_F(Sites, ARecoveryOfTheSameFolderShowsThreeSecondsAndOfAnotherNothing) {
  sites.failed(failure("/srv/www"));
  // A recovery is matched by its folder, so this one finds no failure of its own to replace.
  sites.recovered("/srv/other");
  ASSERT_TRUE(shown()) << "another folder's recovery leaves the banner";
  sites.recovered("/srv/www");
  ASSERT_TRUE(state.banner.get() && state.banner.get()->is<Banner::SiteRecovered>());
  // 2999 ms and then 1 ms check both sides of the limit: the banner still stands just before three
  // seconds and is gone exactly at them.
  clock->advance(2999ms);
  EXPECT_TRUE(state.banner.get());
  clock->advance(1ms);
  EXPECT_EQ(state.banner.get(), std::nullopt);

  // A new failure within the three seconds stays after them.
  sites.failed(failure("/srv/www"));
  sites.recovered("/srv/www");
  // The recovery's time would run out two seconds after this new failure. The five seconds below
  // go well past that point, so a removal that did not look at which banner now stands would take
  // the failure away.
  clock->advance(1s);
  sites.failed(failure("/srv/www"));
  clock->advance(5s);
  EXPECT_TRUE(shown());
}

TEST_F(Sites, AHugeCauseOnManyLinesGivesOneShortLine) {
  std::string cause;
  // A thousand lines of "line ", a number and a line break make 8890 bytes, far more than a banner
  // can hold.
  for (int i = 0; i < 1000; ++i) cause += "line " + std::to_string(i) + "\n";
  ASSERT_GE(cause.size(), 8000u);
  sites.failed({"/srv/www", "https://www.example.test/", 0, cause});
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->title.find('\n'), std::string::npos);
  EXPECT_NE(shown()->title.find("0"), std::string::npos);
  // QString counts UTF-16 units. The bound is the limit for the cause, plus the title with an
  // empty cause, plus two to leave room for the ellipsis.
  EXPECT_LT(QString::fromStdString(shown()->title).size(),
            qsizetype(SiteBanners::CAUSE_LIMIT + texts::siteFailedTitle("0", "").size() + 2));
  EXPECT_NE(shown()->title.find("…"), std::string::npos);
  // Cut between characters, never inside one.
  const std::string wide(400, 'x');
  EXPECT_TRUE(QString::fromStdString(siteFailedTitle({"/", "u", 404, "é" + wide})).isValidUtf16());
  // An incomplete UTF-8 sequence would become a replacement character in the QString, so the bytes
  // come back equal only if no character was cut.
  EXPECT_EQ(QString::fromStdString(siteFailedTitle({"/", "u", 404, "é" + wide})).toStdString(),
            siteFailedTitle({"/", "u", 404, "é" + wide}));
}

// --- Questions ------------------------------------------------------------------------

ServerQuestion question(const std::string& name) {
  // All questions of these tests are of this one kind and differ just in the connection's name,
  // which serves as their mark. "host key" below is such a name too, not another kind of question.
  ServerQuestion::Secret secret;
  secret.connection = name;
  return {secret};
}

// std::get throws for another kind of question, which is fine as long as question() makes them
// all.
std::string nameOf(const ServerQuestion& question) { return std::get<ServerQuestion::Secret>(question.value).connection; }

class QuestionQueueing : public EndedAndBanners {
 protected:
  // The hooks read the fixture's members when they are called, so a test can open a sheet or close
  // the window at any moment by setting a flag.
  QuestionQueueing() {
    QuestionQueue::Hooks hooks;
    hooks.hasWindow = [this] { return window; };
    hooks.sheetOpen = [this] { return sheetOpen; };
    // Nothing is displayed: the name is noted and the reply kept, and the question counts as open
    // until a test calls that reply.
    hooks.present = [this](ServerQuestion asked, QuestionQueue::Reply answered) {
      shown.push_back(nameOf(asked));
      sheet = std::move(answered);
    };
    queue = std::make_unique<QuestionQueue>(std::move(hooks), clock);
  }
  // Notes each reply with its question's name, so both the order of the answers and an answer
  // delivered twice can be seen.
  QuestionQueue::Reply replyNoting(const std::string& name) {
    return [this, name](ServerAnswer answer) {
      answers.push_back(name + (std::holds_alternative<ServerAnswer::Cancel>(answer.value) ? ":cancel" : ":answer"));
    };
  }
  void answer() {
    // The kept reply is taken out before it is called, because answering may present the next
    // question at once and store its reply in the same member. Clearing it afterwards would lose
    // that one.
    auto reply = std::exchange(sheet, nullptr);
    ASSERT_TRUE(reply);
    reply({ServerAnswer::Secret{"pw", false}});
  }

  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  bool window = true;
  bool sheetOpen = false;
  std::vector<std::string> shown;
  std::vector<std::string> answers;
  QuestionQueue::Reply sheet;
  // Declared last and so destroyed first, while the members its hooks use still exist.
  std::unique_ptr<QuestionQueue> queue;
};

TEST_F(QuestionQueueing, ThreeQuestionsInARowShowOneAtATimeOldestFirst) {
  for (const char* name : {"one", "two", "three"}) queue->ask(question(name), replyNoting(name));
  // With no sheet in the way, the first question is shown within ask() itself, without the clock
  // moving.
  EXPECT_EQ(shown, (std::vector<std::string>{"one"}));
  EXPECT_TRUE(queue->asking());
  // The question on show is not counted: of three asked, two are waiting.
  EXPECT_EQ(queue->waiting(), 2u);
  answer();
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two"}));
  answer();
  answer();
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"one:answer", "two:answer", "three:answer"}));
  EXPECT_FALSE(queue->asking());
}

TEST_F(QuestionQueueing, AnotherSheetMakesTheQuestionWaitAndLookAgainEveryThreeTenths) {
  sheetOpen = true;
  queue->ask(question("one"), replyNoting("one"));
  queue->ask(question("two"), replyNoting("two"));
  clock->advance(299ms);
  EXPECT_TRUE(shown.empty());
  clock->advance(1ms);
  EXPECT_TRUE(shown.empty()) << "the sheet is still open";
  // The queue has looked at 300 ms and now also at 600 and 900 ms, each time finding the sheet
  // open.
  clock->advance(600ms);
  EXPECT_TRUE(shown.empty());
  // Closing the sheet does not wake the queue. The next look is due at 1200 ms, so 299 ms later
  // nothing is shown yet, and one more millisecond brings the question.
  sheetOpen = false;
  clock->advance(299ms);
  EXPECT_TRUE(shown.empty());
  clock->advance(1ms);
  EXPECT_EQ(shown, (std::vector<std::string>{"one"}));
  // The next one comes only when the first is answered.
  clock->advance(1s);
  EXPECT_EQ(shown.size(), 1u);
  // Once the first is answered the second follows directly, with no further wait on the clock.
  answer();
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two"}));
}

TEST_F(QuestionQueueing, ARestoredWindowsFirstAttemptAnswersCancelWithoutShowing) {
  // The last argument makes the queue answer with a cancel by itself, already within ask(),
  // although the window is there and no sheet is open.
  queue->ask(question("host key"), replyNoting("host key"), true);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(answers, (std::vector<std::string>{"host key:cancel"}));
}

TEST_F(QuestionQueueing, AnAnswerGivenTwiceReachesTheCoreOnceAndAClosedWindowCancelsTheRest) {
  queue->ask(question("one"), replyNoting("one"));
  queue->ask(question("two"), replyNoting("two"));
  // A copy is needed because the first call brings up question "two", whose reply then replaces
  // this one in the member.
  auto reply = sheet;
  reply({ServerAnswer::Cancel{}});
  // The second call must have no effect: it may neither note another answer for "one" nor end
  // question "two", which is now on show.
  reply({ServerAnswer::Cancel{}});
  EXPECT_EQ(answers, (std::vector<std::string>{"one:cancel"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two"}));
  queue->ask(question("three"), replyNoting("three"));
  window = false;
  // Question "two" is on show and "three" waits behind it, so just "three" is cancelled here.
  queue->cancelWaiting();
  EXPECT_EQ(answers, (std::vector<std::string>{"one:cancel", "three:cancel"}));
  // The question that was on show keeps its reply and can still be answered after the window has
  // gone, which is why "two" comes last in the notes.
  answer();
  EXPECT_EQ(answers, (std::vector<std::string>{"one:cancel", "three:cancel", "two:answer"}));
  EXPECT_EQ(shown.size(), 2u) << "nothing is shown once the window is gone";
}

}  // namespace
}  // namespace tessaly::app
