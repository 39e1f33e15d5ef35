/*
 * Runs the frame that follows a window's commands without a window: recorders stand in for its
 * hooks, and each command's work hands its answer callback to the test instead of doing anything.
 * A test starts a command, perhaps stops it, then answers it, and reads the outcome from the
 * panel, the table of running tasks and the recorders. The order of stop and answer decides what
 * is shown, so the tests keep the two apart. The second half checks the alerts built from
 * problems, long details and failed items, which need only the current texts.
 */
#include "models/commands/operation_frame.h"

#include <gtest/gtest.h>

#include <QString>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using Operation = TransfersPanelModel::Operation;

// Only the code and the details vary, so a test can build the same problem again to get the text
// it expects.
ServerProblem problemOf(std::string code, std::optional<std::string> details = std::nullopt) {
  return ServerProblem{std::move(code), {}, false, std::move(details), false};
}

// A window for the frame: its panel, its running commands, and what it was
// asked to show; each command's work answers when the test says so.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    OperationFrame::Hooks hooks;
    // Reads the member at each call, so a test can close the window after the frame was built.
    hooks.alive = [this] { return alive; };
    // The returned function marks the activity's end. The stop is kept, so a test can pull it as
    // the activity's own control would.
    hooks.beginActivity = [this](std::string title, std::function<void()> stop) {
      activities.push_back(title);
      stops.push_back(std::move(stop));
      return [this] { ++activitiesEnded; };
    };
    hooks.flushPendingViews = [this] { ++flushes; };
    hooks.reportFailures = [this](const OperationOutcome& outcome, const std::string& title) {
      reports.emplace_back(title, outcome);
    };
    // Fills two lists in step: problemTexts[i] is the text that came with problems[i], or none.
    hooks.showProblem = [this](const std::string& title, const ServerProblem& problem,
                               const std::optional<std::string>& text) {
      problems.emplace_back(title, problem);
      problemTexts.push_back(text);
    };
    frame = std::make_unique<OperationFrame>(panel, tasks, std::move(hooks));
  }

  // A listed command gets a line in the panel, an unlisted one does not. The failure title is
  // derived from the title, so "Deleting" is expected back as "Deleting failed".
  WindowOperation operation(std::string title, bool listed = true) {
    WindowOperation op;
    op.title = title;
    op.listed = listed;
    op.failureTitle = title + " failed";
    // Keeps the callback instead of answering, so answers[i] belongs to the i-th command started
    // since the list was last cleared. workStops counts the cancellations that reach the work
    // itself.
    op.work = [this](const std::shared_ptr<Task>& stopping, Answered<WindowOperation::Done> done) {
      stopping->onCancel([this] { ++workStops; });
      answers.push_back(std::move(done));
    };
    return op;
  }

  TransfersPanelModel panel;
  std::map<std::uint64_t, RunningOperation> tasks;
  // Declared after the panel and the tasks it is given, so it is destroyed before them.
  std::unique_ptr<OperationFrame> frame;
  bool alive = true;
  std::vector<std::string> activities;
  std::vector<std::function<void()>> stops;
  int activitiesEnded = 0;
  int flushes = 0;
  int workStops = 0;
  std::vector<std::pair<std::string, OperationOutcome>> reports;
  std::vector<std::pair<std::string, ServerProblem>> problems;
  std::vector<std::optional<std::string>> problemTexts;
  std::vector<Answered<WindowOperation::Done>> answers;
};

TEST_F(Frame, ACommandStartedWhileAnotherRunsTakesTheNextNumberAndTheTopLine) {
  EXPECT_EQ(frame->run(operation("Compressing a")), 1u);
  EXPECT_EQ(frame->run(operation("Compressing b")), 2u);
  ASSERT_EQ(panel.operations.get().size(), 2u);
  // The newest line is at index 0, so once b has started, a is at index 1, while its answer is
  // still answers[0].
  EXPECT_EQ(panel.operations.get()[0].title, "Compressing b");
  EXPECT_EQ(tasks.size(), 2u);
  EXPECT_EQ(activities, (std::vector<std::string>{"Compressing a", "Compressing b"}));

  OperationOutcome outcome;
  outcome.done = 1;
  answers[0](WindowOperation::Done{outcome, "Compressed a"});
  EXPECT_EQ(panel.operations.get()[1].state, decltype(Operation::state)(Operation::Done{"Compressed a"}));
  EXPECT_EQ(flushes, 1) << "the window shows the result before anything is said";
  // The hook hears of an outcome even when no item failed, so an entry in reports is not in itself
  // a failure.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, "Compressing a failed");
  EXPECT_EQ(tasks.size(), 1u);
  EXPECT_EQ(activitiesEnded, 1);
  EXPECT_TRUE(problems.empty());
}

TEST_F(Frame, AStoppedListedCommandSaysSoInItsLineAlone) {
  const std::uint64_t id = frame->run(operation("Deleting"));
  panel.actions.stopOperation(id);
  EXPECT_EQ(workStops, 1);
  // The work answers with a refusal, but the stop came first: the line shows the cancelled text,
  // not the refusal's.
  answers[0](tl::unexpected(Failure{problemOf("problem.refused")}));
  EXPECT_EQ(panel.operations.get()[0].state,
            decltype(Operation::state)(Operation::Failed{problemOf(ServerProblem::cancelledCode()).text()}));
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(tasks.empty());
  EXPECT_TRUE(panel.hasFailure());
}

TEST_F(Frame, ACommandStoppedPartWaySaysWhatItDidBeforeTheStop) {
  // One stopped command and what it should leave behind. An empty line means no line in the panel,
  // an empty alert means no alert.
  struct Case {
    const char* name;
    bool listed;
    std::uint32_t done;
    std::vector<std::string> failed;  // the codes of the items that failed
    std::optional<std::string> line;  // the line's text, for a listed command
    std::optional<std::string> alert;  // the alert's text
    std::vector<std::string> reported;  // the items the report tells
  };
  const std::string stopped = problemOf(ServerProblem::cancelledCode()).text();
  // What was done follows the stop's own text. With a done count of 0 that part is left out,
  // though the answer still carries "3 items deleted".
  const std::string after = stopped + texts::serverVoiceSeparator() + "3 items deleted";
  const Case cases[] = {
      {"listed, after some items", true, 3, {ServerProblem::cancelledCode()}, after, std::nullopt, {}},
      {"listed, before any", true, 0, {}, stopped, std::nullopt, {}},
      {"unlisted: its alert says it", false, 3, {}, std::nullopt, after, {}},
      {"an item that failed before the stop is reported", true, 3,
       {ServerProblem::cancelledCode(), "problem.refused"}, after, std::nullopt, {"/srv/problem.refused"}},
  };
  // The lists read at index 0 are cleared for each case. stops keeps growing, so its last entry is
  // this command's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel.operations.set({});
    problems.clear();
    problemTexts.clear();
    reports.clear();
    answers.clear();
    const std::uint64_t id = frame->run(operation("Deleting", c.listed));
    panel.actions.stopOperation(id);
    stops.back()();
    OperationOutcome outcome;
    outcome.done = c.done;
    outcome.stopped = true;
    // The path is made from the code, so "problem.refused" becomes "/srv/problem.refused", the
    // item the last case expects in the report.
    for (const std::string& code : c.failed) outcome.failed.push_back({"/srv/" + code, problemOf(code)});
    answers[0](WindowOperation::Done{outcome, "3 items deleted"});
    if (c.line) {
      ASSERT_EQ(panel.operations.get().size(), 1u);
      EXPECT_EQ(panel.operations.get()[0].state, decltype(Operation::state)(Operation::Failed{*c.line}));
    } else {
      EXPECT_TRUE(panel.operations.get().empty());
    }
    if (c.alert) {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].first, "Deleting failed");
      EXPECT_EQ(problems[0].second.code, ServerProblem::cancelledCode());
      EXPECT_EQ(problemTexts[0], c.alert);
    } else {
      EXPECT_TRUE(problems.empty());
    }
    // Gathers the paths from all reports, since a report without failed items may come too. In the
    // last case two items failed, and only the refused one is left.
    std::vector<std::string> reported;
    for (const auto& [title, told] : reports)
      for (const ItemProblem& item : told.failed) reported.push_back(item.path);
    EXPECT_EQ(reported, c.reported) << "the item the stop caught is no failure";
    EXPECT_TRUE(tasks.empty());
  }
}

TEST_F(Frame, AnUnlistedCommandShowsEveryProblemACancellationToo) {
  frame->run(operation("Renaming", false));
  EXPECT_TRUE(panel.operations.get().empty());
  // A bare cancellation is no ServerProblem, yet it reaches the alert as one with the cancelled
  // code.
  answers[0](tl::unexpected(Failure{TaskCancelled{}}));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].first, "Renaming failed");
  EXPECT_EQ(problems[0].second.code, ServerProblem::cancelledCode());
}

TEST_F(Frame, AFailureIsMarkedAndAlerted) {
  frame->run(operation("Emptying"));
  answers[0](tl::unexpected(Failure{problemOf("problem.refused")}));
  EXPECT_EQ(panel.operations.get()[0].state, decltype(Operation::state)(Operation::Failed{problemOf("problem.refused").text()}));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].first, "Emptying failed");
}

TEST_F(Frame, AProblemTheCommandTakesOverLeavesNoLineNoAlertNoMark) {
  WindowOperation op = operation("Decompressing");
  // Returning true claims the problem for the command. The line is then removed rather than marked
  // failed, and the panel counts no failure.
  op.handlesProblem = [](const ServerProblem& problem) { return problem.code == "problem.exists"; };
  frame->run(std::move(op));
  answers[0](tl::unexpected(Failure{problemOf("problem.exists")}));
  EXPECT_TRUE(panel.operations.get().empty());
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(panel.hasFailure());
  EXPECT_TRUE(tasks.empty());
}

TEST_F(Frame, AnErrorThatIsNoProblemRemovesTheLineAndSaysNothing) {
  frame->run(operation("Restoring"));
  // Neither a ServerProblem nor a cancellation, so there is no text to show.
  answers[0](tl::unexpected(Failure{ForeignError{"bad"}}));
  EXPECT_TRUE(panel.operations.get().empty());
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(tasks.empty());
}

TEST_F(Frame, AWindowGoneHearsNothingOfItsCommands) {
  frame->run(operation("Deleting"));
  // Closed between start and answer: the line stays at Running, but the entry in tasks must still
  // go.
  alive = false;
  answers[0](WindowOperation::Done{OperationOutcome{}, "Deleted"});
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(panel.operations.get()[0].state, decltype(Operation::state)(Operation::Running{}));
  EXPECT_TRUE(tasks.empty());
}

TEST_F(Frame, ClosingStopsEveryCommandAndDropsTheirAnswers) {
  frame->run(operation("A"));
  frame->run(operation("B"));
  // Empties the table at once, without waiting for the works to answer. An answer that comes later
  // must raise no alert.
  frame->stopAll();
  EXPECT_EQ(workStops, 2);
  EXPECT_TRUE(tasks.empty());
  answers[0](tl::unexpected(Failure{problemOf("problem.refused")}));
  EXPECT_TRUE(problems.empty());
  panel.actions.stopOperation(2);  // nothing left to stop
}

TEST_F(Frame, TheActivitysStopIsTheCommandsStop) {
  frame->run(operation("Compressing"));
  stops[0]();
  stops[0]();
  EXPECT_EQ(workStops, 1) << "once";
}

// --- The alerts --------------------------------------------------------------------------------

class Alerts : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
};

TEST_F(Alerts, AProblemAlertHasCloseThenTrashThenCopy) {
  ServerProblem plain = problemOf("problem.refused");
  // The last argument allows the trash button, but this problem has no "trash" argument, so only
  // Close appears.
  RoledAlert alert = problemAlert("T", plain, std::nullopt, true);
  EXPECT_EQ(alert.spec.buttons, std::vector<std::string>{texts::commonClose()});
  EXPECT_EQ(alert.spec.informative, plain.text());
  EXPECT_EQ(alert.spec.escape, 0);

  ServerProblem full = problemOf("problem.refused", "the log");
  full.arguments["trash"] = "3 GB";
  alert = problemAlert("T", full, std::string("said instead"), true);
  EXPECT_EQ(alert.spec.buttons,
            (std::vector<std::string>{texts::commonClose(), texts::trashEmpty(), texts::commonCopyDetails()}));
  EXPECT_EQ(alert.roles, (std::vector<AlertRole>{AlertRole::close, AlertRole::emptyTrash, AlertRole::copyDetails}));
  EXPECT_EQ(alert.spec.informative, "said instead");
  // Buttons are numbered from FIRST_BUTTON in the order shown. With three buttons, +2 is the last,
  // and +3 and -1 have no role.
  EXPECT_EQ(alert.roleOf(FIRST_BUTTON + 2), AlertRole::copyDetails);
  EXPECT_EQ(alert.roleOf(FIRST_BUTTON + 3), std::nullopt);
  EXPECT_EQ(alert.roleOf(FIRST_BUTTON - 1), std::nullopt);
  EXPECT_EQ(problemAlert("T", full, std::nullopt, false).spec.buttons.size(), 2u)
      << "no trash button where the window cannot empty it";
}

TEST_F(Alerts, AMegabyteOfDetailsIsShownCutAtACharacter) {
  std::string details;
  while (details.size() < 1024 * 1024) details += "é line of the log\n";
  const std::string shown = shownDetails(details);
  // The room of 200 bytes, and the one extra newline below, are for what is added after the cut.
  EXPECT_LT(shown.size(), DETAILS_SHOWN_LIMIT + 200);
  EXPECT_LE(std::count(shown.begin(), shown.end(), '\n'), long(DETAILS_SHOWN_LINES) + 1);
  // Half a character would come back from QString as a replacement character, and the two strings
  // would differ.
  EXPECT_TRUE(QString::fromStdString(shown).toStdString() == shown) << "valid UTF-8";
  EXPECT_EQ(details.rfind(shown.substr(0, 64), 0), 0u);
  EXPECT_EQ(shownDetails("short"), "short");
  std::string wide(5000, 'x');
  // The two bytes of é sit at LIMIT - 1 and LIMIT, so a cut after LIMIT bytes would split it. The
  // limit must stay below 5000 for this string to be cut at all.
  wide.replace(DETAILS_SHOWN_LIMIT - 1, 2, "é");
  EXPECT_EQ(shownDetails(wide).substr(0, DETAILS_SHOWN_LIMIT - 1), wide.substr(0, DETAILS_SHOWN_LIMIT - 1))
      << "cut before the character it would split";
  EXPECT_EQ(shownDetails(wide)[DETAILS_SHOWN_LIMIT - 1], '\n');
}

TEST_F(Alerts, FailedItemsAreToldByTheirProblemAloneOrLineByLine) {
  OperationOutcome outcome;
  outcome.failed.push_back({"/srv/a", problemOf("problem.refused")});
  // A single failed item is told without its path. From two on, each gets its own line, led by the
  // path.
  EXPECT_EQ(failureReportText(outcome), problemOf("problem.refused").text());
  outcome.failed.push_back({"/srv/b", problemOf("problem.missing")});
  EXPECT_EQ(failureReportText(outcome), "/srv/a" + texts::serverVoiceSeparator() + problemOf("problem.refused").text() +
                                            "\n/srv/b" + texts::serverVoiceSeparator() + problemOf("problem.missing").text());
  const RoledAlert report = failureReportAlert("Not trashed", outcome);
  EXPECT_EQ(report.spec.buttons, (std::vector<std::string>{texts::commonClose(), texts::serverMenuDeleteNow()}));
  EXPECT_EQ(report.roleOf(FIRST_BUTTON + 1), AlertRole::deleteNow);
  // An index into the buttons, counted from 0: the same button as FIRST_BUTTON + 1 above.
  EXPECT_EQ(report.spec.destructive, 1);
}

}  // namespace
}  // namespace tessaly::app
