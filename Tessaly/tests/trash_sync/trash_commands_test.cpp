// The trash commands' plain flows: names and questions, the operations
// they run, the restore-into picker's set-up and acceptance, and the one
// presenter of a window's sheets.
#include "models/trash_sync/trash_commands.h"

#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/server/sheet_presenter.h"
#include "tests/folders/scripted_folders.h"

namespace tessaly::app {
namespace {

// Gives a path back unchanged, so the names and titles built through it can be compared with the
// paths written in the tests.
std::string plainDisplay(const Bytes& path) { return path; }

// Records the trash calls and answers each at once.
class TrashOperations : public testing::ScriptedOperations {
 public:
  TrashOperations() : ScriptedOperations(std::make_shared<testing::ScriptedBrowser>("/home/ann")) {}
  // One entry for each call, in call order. Tests compare the whole list, so an extra, missing or
  // reordered call fails them as surely as a wrong one.
  std::vector<std::string> calls;
  // While set, every operation answers with this failure; empty, they all succeed.
  std::optional<Failure> failure;

  void restore(std::vector<TrashItemRef> items, ConflictRule rule, std::shared_ptr<Task>,
               Answered<OperationOutcome> done) override {
    // The rule is written only when it is `ask`, so an expected "restore 2 ask" also pins how
    // names in the way are handled; any other rule would leave plain "restore 2".
    calls.push_back("restore " + std::to_string(items.size()) + (rule == ConflictRule::ask ? " ask" : ""));
    answer(done);
  }
  void restoreInto(std::vector<TrashItemRef> items, Bytes folder, ConflictRule rule, std::shared_ptr<Task>,
                   Answered<OperationOutcome> done) override {
    calls.push_back("restoreInto " + std::to_string(items.size()) + " " + folder + (rule == ConflictRule::ask ? " ask" : ""));
    answer(done);
  }
  void forget(std::vector<TrashItemRef> items, std::shared_ptr<Task>, Answered<OperationOutcome> done) override {
    calls.push_back("forget " + std::to_string(items.size()));
    answer(done);
  }
  void emptyTrash(std::shared_ptr<Task>, Answered<OperationOutcome> done) override {
    calls.push_back("emptyTrash");
    answer(done);
  }

 private:
  // Answers inside the call itself, before the operation returns, so no event loop is needed.
  // Callers log first, so a failing call still appears in `calls`.
  void answer(const Answered<OperationOutcome>& done) {
    if (failure) return done(tl::unexpected(*failure));
    done(OperationOutcome{});
  }
};

class TrashCommands : public ::testing::Test {
 protected:
  // Some expectations are literal English sentences, such as "Deleting 2 items…", so the language
  // must be set before any text is built.
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  // What an operation's work answered.
  std::optional<Expected<WindowOperation::Done>> run(const WindowOperation& operation) {
    // Two layers: the outer optional stays empty if the work never answered, and the inner value
    // tells success from failure. The callback writes to this local by reference, which holds only
    // because the operations answer before `work` returns.
    std::optional<Expected<WindowOperation::Done>> answered;
    operation.work(std::make_shared<Task>(), [&](Expected<WindowOperation::Done> done) { answered = std::move(done); });
    return answered;
  }
  // Made anew for each test, since the fixture is, so `calls` starts empty and no failure carries
  // over.
  std::shared_ptr<TrashOperations> operations = std::make_shared<TrashOperations>();
};

const std::vector<TrashItemRef> ONE{{"L", "/home/ann/notes.txt"}};
// Begins with the same item as `ONE`, and its second item lies outside the home, so the order of
// the two matters to texts and folders taken from the first.
const std::vector<TrashItemRef> TWO{{"L", "/home/ann/notes.txt"}, {"M", "/srv/www/site"}};

TEST_F(TrashCommands, TheDeleteQuestionNamesOneItemAndCountsSeveralWithCancelFirst) {
  struct Case {
    const char* name;
    std::vector<TrashItemRef> refs;
    std::string message;
    std::string informative;
  };
  const Case cases[] = {
      {"one", ONE, texts::deleteOneTitle("notes.txt"), texts::deleteOneText()},
      {"two", TWO, texts::deleteManyTitle(2), texts::deleteManyText()},
  };
  for (const Case& c : cases) {
    const AlertSpec alert = deleteForGoodAlert(c.refs, plainDisplay);
    EXPECT_EQ(alert.message, c.message) << c.name;
    EXPECT_EQ(alert.informative, c.informative) << c.name;
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::commonCancel(), texts::deleteDelete()})) << c.name;
    EXPECT_EQ(alert.style, AlertSpec::Style::warning);
    // The first button is the default one: Return cancels.
    EXPECT_EQ(alert.destructive, TRASH_CONFIRM) << c.name;
    // Index 0 is Cancel in the button list checked above, so Escape cancels just as Return does.
    EXPECT_EQ(alert.escape, 0) << c.name;
  }
  // A single item is named in curly quotes, without its folder; several are only counted.
  EXPECT_EQ(trashItemsName(ONE, plainDisplay), "\u201cnotes.txt\u201d");
  EXPECT_EQ(trashItemsName(TWO, plainDisplay), texts::inspectorMany(2));
}

TEST_F(TrashCommands, TheEmptyQuestionTellsTheTrashsSize) {
  const AlertSpec alert = emptyTrashAlert(2'500'000);
  EXPECT_EQ(alert.message, texts::trashEmptyTitle());
  EXPECT_EQ(alert.informative, texts::trashEmptyText(formatBytes(2'500'000)));
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::commonCancel(), texts::trashEmptyButton()}));
  EXPECT_EQ(alert.destructive, TRASH_CONFIRM);
}

TEST_F(TrashCommands, RestoringAsksForNamesInTheWayWhereverItGoes) {
  // The optional folder picks the call: without one the items go through `restore`, with one
  // through `restoreInto`. The name is passed in ready-made and used as it is in both titles.
  const WindowOperation back = restoreOperation(operations, TWO, std::nullopt, texts::inspectorMany(2));
  EXPECT_EQ(back.title, texts::serverOperationRestoring(texts::inspectorMany(2)));
  EXPECT_EQ(back.failureTitle, texts::trashRestoreFailed(texts::inspectorMany(2)));
  EXPECT_FALSE(back.listed);
  ASSERT_TRUE(run(back));
  const WindowOperation into = restoreOperation(operations, ONE, Bytes("/srv/www"), "notes.txt");
  EXPECT_EQ(into.title, texts::serverOperationRestoring("notes.txt"));
  ASSERT_TRUE(run(into));
  // Building an operation calls nothing; each entry comes from running its work once.
  EXPECT_EQ(operations->calls, (std::vector<std::string>{"restore 2 ask", "restoreInto 1 /srv/www ask"}));
}

TEST_F(TrashCommands, DeletingForGoodIsUnlistedAndEmptyingIsListedWithItsDoneText) {
  const WindowOperation forget = forgetOperation(operations, ONE, plainDisplay);
  EXPECT_EQ(forget.title, "Deleting \u201cnotes.txt\u201d\u2026");
  EXPECT_EQ(forget.failureTitle, "\u201cnotes.txt\u201d could not be deleted");
  EXPECT_FALSE(forget.listed);
  ASSERT_TRUE(run(forget));
  // Several: counted while it runs, its failure titled after the first.
  const WindowOperation both = forgetOperation(operations, TWO, plainDisplay);
  EXPECT_EQ(both.title, "Deleting 2 items…");
  EXPECT_EQ(both.failureTitle, "\u201cnotes.txt\u201d could not be deleted");
  ASSERT_TRUE(run(both));

  const WindowOperation empty = emptyTrashOperation(operations);
  EXPECT_EQ(empty.title, texts::serverOperationEmptyingTrash());
  EXPECT_EQ(empty.failureTitle, texts::trashEmptyFailed());
  EXPECT_TRUE(empty.listed);
  auto done = run(empty);
  ASSERT_TRUE(done && *done);
  // A successful answer is a pair whose second part is the text to show when done.
  EXPECT_EQ((*done)->second, texts::serverOperationEmptiedTrash());

  // Set after the operation was built, yet it takes effect, because the operation works on the
  // same shared object. The second run therefore logs "emptyTrash" again and answers with the
  // failure.
  operations->failure = Failure{ServerProblem{"problem.denied"}};
  done = run(empty);
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done) << "the failure goes through";
  EXPECT_EQ(operations->calls, (std::vector<std::string>{"forget 1", "forget 2", "emptyTrash", "emptyTrash"}));
}

TEST_F(TrashCommands, ThePickerOpensAtTheItemsFolderRootedAtTheHomeOrTheTop) {
  RestoreIntoServer server;
  server.home = "/home/ann";
  // The home reached through a link is known by its real form.
  server.realPath = [](const Bytes& path) { return path.starts_with("/link/ann") ? "/home/ann" + path.substr(9) : path; };
  server.displayPath = plainDisplay;
  struct Case {
    const char* name;
    std::vector<TrashItemRef> refs;
    RestoreIntoSetup expected;
  };
  // Each expectation lists title, button, opening folder and root. The first item decides the
  // folder: with `TWO` reversed it is "/srv/www", outside the home, so the root is "/" although
  // the other item is in the home. "/home/anna" starts with the text "/home/ann", so a bare prefix
  // comparison would wrongly root it at the home; whole path components have to match.
  const Case cases[] = {
      {"one item under the home: its name, the home as root", ONE,
       {texts::trashRestoreIntoTitle("notes.txt"), texts::trashRestore(), "/home/ann", "/home/ann"}},
      {"several items from elsewhere: their count, the top as root", {TWO[1], TWO[0]},
       {texts::trashRestoreIntoTitleMany(2), texts::trashRestore(), "/srv/www", "/"}},
      {"an item from a folder in the home reached through a link", {{"L", "/link/ann/docs/a.txt"}},
       {texts::trashRestoreIntoTitle("a.txt"), texts::trashRestore(), "/home/ann/docs", "/home/ann"}},
      {"an item at the top takes the home as its folder", {{"L", "/"}},
       {texts::trashRestoreIntoTitle("/"), texts::trashRestore(), "/home/ann", "/home/ann"}},
      {"an item in a folder beside the home is not in it", {{"L", "/home/anna/x"}},
       {texts::trashRestoreIntoTitle("x"), texts::trashRestore(), "/home/anna", "/"}},
  };
  for (const Case& c : cases) EXPECT_EQ(restoreIntoSetup(c.refs, server), c.expected) << c.name;
  // With no items there is no folder to open at, hence no set-up at all.
  EXPECT_EQ(restoreIntoSetup({}, server), std::nullopt);
}

TEST_F(TrashCommands, TheTrashFolderAndWhatItHoldsAreRefused) {
  // Matches the trash folder itself or anything after its slash, so a sibling whose name merely
  // begins the same way would still be accepted.
  auto restoresInto = [](const Bytes& folder) {
    return !(folder == "/home/ann/.tessaly-trash" || folder.starts_with("/home/ann/.tessaly-trash/"));
  };
  EXPECT_EQ(restoreIntoRefusal("/home/ann/.tessaly-trash", restoresInto), texts::trashRestoreIntoRefused());
  EXPECT_EQ(restoreIntoRefusal("/home/ann/.tessaly-trash/lot", restoresInto), texts::trashRestoreIntoRefused());
  EXPECT_EQ(restoreIntoRefusal("/home/ann", restoresInto), std::nullopt);
}

// A sheet as the presenter holds it, ended by the presenter or by itself.
struct FakeSheet {
  bool shown = true;
  // A count rather than a flag, so that ending a sheet twice would show.
  int ended = 0;
  // The first function reports whether the sheet is still up, the second ends it. Both capture
  // `this`, so the sheet must stay alive and in place while the presenter may call them.
  SheetPresenter::Shown held() {
    return {[this] { return shown; }, [this] {
              shown = false;
              ++ended;
            }};
  }
};

TEST(SheetPresenterRule, ASecondSheetClosesTheFirstAndASheetGoneIsForgotten) {
  SheetPresenter presenter;
  // Dismissing with nothing shown must be harmless.
  presenter.dismissSheets();
  FakeSheet first, second, third;
  presenter.presentSheet([&] { return first.held(); });
  EXPECT_EQ(presenter.shownCount(), 1u);
  // The presenter takes a function that makes the sheet, not the sheet, which lets it end the
  // previous one before the new one exists.
  presenter.presentSheet([&] {
    EXPECT_FALSE(first.shown) << "the first ends before the second shows";
    return second.held();
  });
  EXPECT_EQ(first.ended, 1);
  EXPECT_EQ(presenter.shownCount(), 1u);
  // Changes the state without telling the presenter, which can learn of it only by asking the
  // sheet's first function.
  second.shown = false;  // closed by its own Cancel
  presenter.presentSheet([&] { return third.held(); });
  EXPECT_EQ(second.ended, 0) << "a sheet already gone is not ended again";
  presenter.dismissSheets();
  EXPECT_EQ(third.ended, 1);
  EXPECT_EQ(presenter.shownCount(), 0u);
}

}  // namespace
}  // namespace tessaly::app
