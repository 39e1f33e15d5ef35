/*
 * Checks the decisions made before a transfer starts (conflict rules, download folders, the
 * questions for drops and moves), then the flows that copy, move, undo and redo. The first tests
 * call plain functions and compare what they return. The flow tests run over a pretend window that
 * hands operations to a real OperationFrame and undo steps to a real UndoStack, while a pretend
 * server writes down its calls. That server answers before its call returns, so results are
 * checked on the next line with no waiting. Expected wording comes from the texts functions, so
 * tests that compare it set English first.
 */
#include "models/commands/transfer_commands.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <set>

#include "models/bridge/texts.h"
#include "models/commands/operation_frame.h"
#include "models/commands/undo_stack.h"
#include "models/common/text_util.h"
#include "models/server/server_windows.h"
#include "tests/common/silent_operations.h"

namespace tessaly::app {
namespace {

// --- The rules and the plans ----------------------------------------------------------------

TEST(TransferRules, EveryCommandButDownloadAsks) {
  // Command::downloadItems is left out because its rule depends on the settings; the cases of
  // planDownload below cover it.
  for (Command command : {Command::uploadItems, Command::downloadItemsTo, Command::duplicateItems, Command::paste,
                          Command::moveItemsHere}) {
    EXPECT_EQ(conflictRuleOf(command), ConflictRule::ask) << int(command);
  }
}

// Download into the download folder does as the settings say of a name
// already there; a folder asked for each time asks of the names too.
TEST(TransferRules, DownloadFollowsTheSettingsAndAsksForAFolderWhenTheySaySo) {
  using P = ConflictPreference;
  struct Case {
    const char* name;
    Command command;
    bool settingsAsk;
    ConflictPreference onConflict;
    // The values stand in this order: whether a folder is asked for, the folder, and the conflict
    // rule. When a folder is asked for, the planned folder is empty.
    DownloadPlan plan;
  };
  // A folder that is asked for overrides the saved preference: with settingsAsk true and keepBoth
  // saved, the plan is still to ask about names. Download To gives that same plan whatever the
  // settings say.
  const Case cases[] = {
      {"Download, the settings asking", Command::downloadItems, false, P::ask, {false, "/home/ann/Downloads", ConflictRule::ask}},
      {"Download, the settings keeping both", Command::downloadItems, false, P::keepBoth, {false, "/home/ann/Downloads", ConflictRule::keepBoth}},
      {"Download, the settings replacing", Command::downloadItems, false, P::replace, {false, "/home/ann/Downloads", ConflictRule::replace}},
      {"Download with the setting to ask", Command::downloadItems, true, P::keepBoth, {true, "", ConflictRule::ask}},
      {"Download To", Command::downloadItemsTo, false, P::keepBoth, {true, "", ConflictRule::ask}},
      {"Download To with the setting", Command::downloadItemsTo, true, P::replace, {true, "", ConflictRule::ask}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planDownload(c.command, c.settingsAsk, "/home/ann/Downloads", c.onConflict), c.plan) << c.name;
  }
}

// A folder of local items for the drops.
class UploadDrops : public ::testing::Test {
 protected:
  // Each folder has a part in the drop cases: "plain" has no index.html at any level, "site" has
  // one beside two entries that are not sent (.git and draft.html~), and "other" is a second site.
  // Changing this layout changes the expected plans and texts below. The folders are made before
  // their files because opening a QFile does not create missing parents.
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(local.isValid());
    write("notes.txt");
    write("photo.jpg");
    QDir(local.path()).mkpath("plain/inner");
    write("plain/inner/a.txt");
    QDir(local.path()).mkpath("site/.git");
    write("site/index.html");
    write("site/style.css");
    write("site/draft.html~");
    QDir(local.path()).mkpath("other");
    write("other/index.html");
  }
  void write(const QString& name) {
    QFile file(local.filePath(name));
    // A failure here returns from this helper only, so SetUp carries on; gtest then skips the test
    // body because a fatal failure was recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  QUrl url(const QString& name) const { return QUrl::fromLocalFile(local.filePath(name)); }
  // The domain's folder is fixed at /srv/www and only the target varies, so at("/srv/www") is a
  // drop on the domain itself and at("/srv/www/docs") is one below it, titled "docs".
  UploadDestination at(Bytes folder) const {
    UploadDestination destination;
    destination.folder = std::move(folder);
    // This reads destination.folder, not the parameter, which the line above has moved from.
    destination.title = lastPathComponent(destination.folder);
    destination.connectionName = "Web Host";
    destination.domainFolder = Bytes("/srv/www");
    destination.domainName = "example.org";
    return destination;
  }

  // gtest builds a new fixture for each test, so each gets its own folder, and a test may delete
  // from it without touching the others.
  QTemporaryDir local;
};

TEST_F(UploadDrops, FilesGoAtOnceAndAFolderAmongThemAsksFirst) {
  struct Case {
    const char* name;
    QList<QUrl> files;
    Bytes folder;
    UploadDropPlan::Kind kind;
    std::string message;
  };
  // The site question needs three things at once: a single dropped folder, an index page in it,
  // and the domain's own folder as the target. The last three cases each take one away and fall
  // back to the ordinary folder question. An empty message means that nothing is asked.
  const Case cases[] = {
      {"nothing", {}, "/srv/www", UploadDropPlan::Kind::nothing, ""},
      {"files only", {url("notes.txt"), url("photo.jpg")}, "/srv/www/docs", UploadDropPlan::Kind::uploadNow, ""},
      {"a vanished file is the queue's to tell", {url("gone.txt"), url("notes.txt")}, "/srv/www",
       UploadDropPlan::Kind::uploadNow, ""},
      {"one folder", {url("plain")}, "/srv/www/docs", UploadDropPlan::Kind::askFolders,
       texts::dropUploadTitleOne("plain", "docs")},
      {"a folder among files", {url("notes.txt"), url("plain"), url("photo.jpg")}, "/srv/www/docs",
       UploadDropPlan::Kind::askFolders, texts::dropUploadTitleMany("docs", 3)},
      {"a site on its domain's folder", {url("site")}, "/srv/www", UploadDropPlan::Kind::askSite,
       texts::dropSiteTitle("site", "www")},
      {"a site on a subfolder of the domain", {url("site")}, "/srv/www/docs", UploadDropPlan::Kind::askFolders,
       texts::dropUploadTitleOne("site", "docs")},
      {"two sites on the domain's folder", {url("site"), url("other")}, "/srv/www", UploadDropPlan::Kind::askFolders,
       texts::dropUploadTitleMany("www", 2)},
      {"a folder that is no site on the domain's folder", {url("plain")}, "/srv/www", UploadDropPlan::Kind::askFolders,
       texts::dropUploadTitleOne("plain", "www")},
  };
  for (const Case& c : cases) {
    const UploadDropPlan plan = planUploadDrop(c.files, at(c.folder));
    EXPECT_EQ(plan.kind, c.kind) << c.name;
    EXPECT_EQ(plan.question.message, c.message) << c.name;
  }
}

TEST_F(UploadDrops, TheFolderQuestionSendsOrCancels) {
  const UploadDropPlan plan = planUploadDrop({url("plain")}, at("/srv/www/docs"));
  // The sentence is written out rather than built with the texts function, which would give the
  // same wrong form on both sides if the singular were lost.
  EXPECT_EQ(plan.question.informative, "It is sent to Web Host.") << "one folder is not \"they\"";
  EXPECT_EQ(plan.question.buttons, (std::vector<std::string>{texts::dropUploadSend(), texts::commonCancel()}));
  // UPLOAD_SEND is a position in the button list, so the constant and the order of the buttons
  // have to change together.
  EXPECT_EQ(plan.question.buttons.at(UPLOAD_SEND), texts::dropUploadSend());
  // Minus one means that no button is marked destructive; escape is the position of Cancel, here
  // the second of two.
  EXPECT_EQ(plan.question.destructive, -1);
  EXPECT_EQ(plan.question.escape, 1);
}

TEST_F(UploadDrops, TheSiteQuestionOffersItsContentsAndTellsWhatStays) {
  const UploadDropPlan plan = planUploadDrop({url("site")}, at("/srv/www"));
  ASSERT_EQ(plan.kind, UploadDropPlan::Kind::askSite);
  // The plan's site is dereferenced further down, so the test has to stop here when there is none.
  ASSERT_TRUE(plan.site);
  EXPECT_EQ(plan.question.informative,
            texts::dropSiteText("site", "www", "example.org") + "\n\n" + texts::dropSiteLeft(".git, draft.html~"));
  EXPECT_EQ(plan.question.buttons,
            (std::vector<std::string>{texts::dropSiteContents(), texts::dropSiteFolder(), texts::commonCancel()}));
  // The extra choice of sending the folder itself pushes Cancel to position 2, where the folder
  // question has it at 1.
  EXPECT_EQ(plan.question.escape, 2);
  // The list holds the direct children that are sent, and its order is compared too. The two names
  // told as staying in the text above are missing from it.
  const QList<QUrl> contents = siteContentsFiles(*plan.site);
  EXPECT_EQ(contents, (QList<QUrl>{url("site/index.html"), url("site/style.css")}));

  // With nothing kept here, the text is one paragraph.
  QFile::remove(local.filePath("site/draft.html~"));
  QDir(local.filePath("site/.git")).removeRecursively();
  // The drop is planned again because the earlier plan describes the folder as it was; a new plan
  // reads the disk afresh.
  EXPECT_EQ(planUploadDrop({url("site")}, at("/srv/www")).question.informative,
            texts::dropSiteText("site", "www", "example.org"));
}

TEST(MoveQuestion, SaysEachSensitiveItemInItsOwnParagraph) {
  setCurrentTexts(Texts::forLanguage("en"));
  const AlertSpec one = moveAlert({"/home/ann/notes"}, "Archive", "Web Host", {});
  EXPECT_EQ(one.message, texts::dropMoveTitleOne("notes", "Archive"));
  EXPECT_EQ(one.informative, "It moves on Web Host.");
  EXPECT_EQ(one.buttons, (std::vector<std::string>{texts::dropMoveMove(), texts::commonCancel()}));
  EXPECT_EQ(one.buttons.at(MOVE_CONFIRM), texts::dropMoveMove());
  EXPECT_EQ(one.destructive, -1);

  const std::vector<SensitiveSummary> sensitive = {{".ssh", SensitiveSummary::Kind::keyAccess},
                                                   {"index.html", SensitiveSummary::Kind::homePage}};
  const AlertSpec many = moveAlert({"/home/ann/.ssh", "/srv/www/index.html"}, "Archive", "Web Host", sensitive);
  EXPECT_EQ(many.message, texts::dropMoveTitleMany("Archive", 2));
  // The paragraphs follow the order of the summaries, one each, after the general sentence. The
  // title counts the moved paths, not the summaries, though both are two here.
  EXPECT_EQ(many.informative, texts::dropMoveText("Web Host") + "\n\n" + texts::sensitiveKeyAccess(".ssh") + "\n\n" +
                                  texts::sensitiveHomePage("index.html"));
}

TEST(TransferGroups, PathsGroupByTheirParentAndMovesByTheFolderTheyCameFrom) {
  // Groups stand in the order in which their parent first appears, and paths keep their order
  // within a group: /a/z joins /a/x although /b/y came between them. The root counts as its own
  // parent.
  EXPECT_EQ(groupByParent({"/a/x", "/b/y", "/a/z", "/"}),
            (std::vector<PathGroup>{{"/a", {"/a/x", "/a/z"}}, {"/b", {"/b/y"}}, {"/", {"/"}}}));
  OperationOutcome outcome;
  // Each pair is the old path and the path where it landed. /a/z landed as "/t/z 2", so the way
  // back must start from that name and not from one rebuilt out of the old path.
  outcome.moved = {{"/a/x", "/t/x"}, {"/b/y", "/t/y"}, {"/a/z", "/t/z 2"}, {"/", "/t/root"}};
  const std::vector<MoveBack> back = inverseMoves(outcome);
  EXPECT_EQ(back, (std::vector<MoveBack>{{"/t/x", "/a"}, {"/t/y", "/b"}, {"/t/z 2", "/a"}}))
      << "what came from the root has no folder to go back to";
  // Grouping by the folder to return to turns three single moves into two calls, one for /a and
  // one for /b.
  EXPECT_EQ(groupByFolder(back), (std::vector<PathGroup>{{"/a", {"/t/x", "/t/z 2"}}, {"/b", {"/t/y"}}}));
  EXPECT_TRUE(inverseMoves(OperationOutcome{}).empty());
}

TEST(TransferNames, AVeryLongNameKeepsItsTwoEnds) {
  setCurrentTexts(Texts::forLanguage("en"));
  EXPECT_EQ(shownNameOf("/srv/www/index.html"), "index.html");
  const std::string longName = std::string(60, 'a') + std::string(60, 'b');
  // The name has 120 characters; the first 40 and the last 40 remain around one ellipsis, 81 in
  // all.
  EXPECT_EQ(shownNameOf("/srv/" + longName), std::string(40, 'a') + "\u2026" + std::string(40, 'b'));
  EXPECT_EQ(shownSubjectOf({"/a", "/b"}), texts::inspectorMany(2));
}

// --- The flows over a pretend server ---------------------------------------------------------

// A server of paths: copies are made beside their name ("name copy"),
// moves land in the folder, the trash keeps batches of paths; each call is
// written down, and `fails` makes the next call fail.
class PretendOperations : public testing::SilentOperations {
 public:
  // One recorded call. Trash and restore have neither a target nor a rule, so they record an empty
  // folder and ConflictRule::ask to keep whole calls comparable.
  struct Call {
    std::string what;
    std::vector<Bytes> paths;
    Bytes folder;
    ConflictRule rule = ConflictRule::ask;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  // A flat set of full paths: nothing checks that a parent exists, and changing a folder's path
  // does not touch the paths below it.
  std::set<Bytes> items;
  std::map<std::string, std::vector<Bytes>> lots;
  bool trashOn = true;
  bool fails = false;
  // Unlike `fails`, this stays on until a test clears it, and the move still answers with success,
  // only with an empty list.
  bool movesNothing = false;

  // The root is special so that its slash is not doubled: "/" and "/a/x" give "/x", while "/srv/t"
  // and "/srv/a/x" give "/srv/t/x".
  static Bytes inside(const Bytes& folder, const Bytes& path) {
    return (folder == "/" ? "" : folder) + "/" + lastPathComponent(path);
  }
  void answer(Answered<OperationOutcome>& done, OperationOutcome outcome) {
    // The flag is read and cleared before `done` runs, so an operation started from inside the
    // callback does not fail as well. Only the answer turns into a failure: the call is already
    // recorded and `items` already changed, so after a failure a test should look at what the
    // window was told.
    if (std::exchange(fails, false)) {
      return done(tl::unexpected(Failure{ServerProblem{"problem.refused", {}, false, std::nullopt, false}}));
    }
    done(std::move(outcome));
  }

  void copyItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule, std::shared_ptr<Task>,
                 Answered<OperationOutcome> done) override {
    calls.push_back({"copy", paths, folder, rule});
    OperationOutcome outcome;
    for (const Bytes& path : paths) {
      Bytes copy = inside(folder, path);
      // Copying /srv/a/x into /srv/a meets the original and makes "/srv/a/x copy"; copied into
      // /srv/t it keeps its name. The conflict rule is recorded but does not steer this.
      if (items.contains(copy)) copy += " copy";
      items.insert(copy);
      outcome.created.push_back(copy);
    }
    answer(done, std::move(outcome));
  }
  void moveItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule, std::shared_ptr<Task>,
                 Answered<OperationOutcome> done) override {
    calls.push_back({"move", paths, folder, rule});
    OperationOutcome outcome;
    for (const Bytes& path : paths) {
      if (movesNothing) break;
      items.erase(path);
      items.insert(inside(folder, path));
      // Both ends are reported because undo needs the landed path to move and the old path to find
      // the folder to return to.
      outcome.moved.push_back({path, inside(folder, path)});
    }
    answer(done, std::move(outcome));
  }
  void deleteItemsLarge(std::vector<Bytes> paths, std::shared_ptr<Task>, Answered<OperationOutcome> done) override {
    calls.push_back({"trash", paths, {}, ConflictRule::ask});
    OperationOutcome outcome;
    for (const Bytes& path : paths) items.erase(path);
    if (trashOn) {
      // The number comes from the lots held now, so the first is "lot-1", and once that is
      // restored the next is "lot-1" again. With the trash off the items still go, but no lot is
      // named, which leaves nothing to restore.
      outcome.trashed = "lot-" + std::to_string(lots.size() + 1);
      lots[*outcome.trashed] = paths;
    }
    answer(done, std::move(outcome));
  }
  void restoreLot(std::string lot, std::shared_ptr<Task>, Answered<OperationOutcome> done) override {
    calls.push_back({"restore " + lot, {}, {}, ConflictRule::ask});
    OperationOutcome outcome;
    for (const Bytes& path : lots[lot]) {
      items.insert(path);
      outcome.created.push_back(path);
    }
    // The lot is dropped only after the loop, which walks the vector stored in it.
    lots.erase(lot);
    answer(done, std::move(outcome));
  }
};

// A window with the real frame of long commands and the real undo history.
class PretendWindow : public TransferCommandsWindow {
 public:
  // The hooks capture `this` and the frame takes the panel and the tasks, so the frame is made in
  // the body, when all members exist. It is declared after panel and tasks and so is destroyed
  // before them.
  PretendWindow() {
    OperationFrame::Hooks hooks;
    // `open` is read at each call, so a test can close the window halfway by clearing it.
    hooks.alive = [this] { return open; };
    hooks.beginActivity = [this](std::string title, std::function<void()>) -> std::function<void()> {
      activities.push_back(std::move(title));
      // The frame expects a function that ends the activity. Nothing here has to be ended, but the
      // function must still be callable.
      return [] {};
    };
    hooks.flushPendingViews = [this] { ++flushes; };
    hooks.reportFailures = [](const OperationOutcome&, const std::string&) {};
    hooks.showProblem = [this](const std::string& title, const ServerProblem&, const std::optional<std::string>&) { problems.push_back(title); };
    frame = std::make_unique<OperationFrame>(panel, tasks, std::move(hooks));
  }
  std::shared_ptr<ServerOperating> operations() override { return open ? ops : nullptr; }
  void runOperation(WindowOperation operation) override { frame->run(std::move(operation)); }
  void registerUndo(UndoStep step) override {
    // Counted apart from the stack because undoName shows only the newest step and cannot tell one
    // step from two.
    ++registered;
    undo.registerUndo(std::move(step));
  }
  void selectCopies(std::vector<Bytes> copies) override { chosen.push_back(std::move(copies)); }

  std::shared_ptr<PretendOperations> ops = std::make_shared<PretendOperations>();
  bool open = true;
  TransfersPanelModel panel;
  std::map<std::uint64_t, RunningOperation> tasks;
  std::unique_ptr<OperationFrame> frame;
  UndoStack undo;
  int registered = 0;
  int flushes = 0;
  std::vector<std::vector<Bytes>> chosen;
  std::vector<std::string> activities;
  std::vector<std::string> problems;
};

class TransferFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    // The hooks are static and outlive a test. They are reset here and again in TearDown, which
    // also runs after a failed assertion, so a replaced serverTrashEnabled does not reach the next
    // test.
    ServerWindows::resetHooks();
    // x and y share a folder and z has another, which is what makes grouping visible; /srv/t is
    // the common target.
    window->ops->items = {"/srv/a/x", "/srv/a/y", "/srv/b/z", "/srv/t"};
  }
  void TearDown() override { ServerWindows::resetHooks(); }
  using Call = PretendOperations::Call;
  // Goes through the current window at each use, so it still finds the right list after a test
  // replaces `window`.
  std::vector<Call>& calls() { return window->ops->calls; }

  std::shared_ptr<PretendWindow> window = std::make_shared<PretendWindow>();
};

TEST_F(TransferFlows, DuplicateCopiesEachItemIntoItsOwnFolderOncePerFolder) {
  duplicateItems(window, {"/srv/a/x", "/srv/b/z", "/srv/a/y"});
  // y was given last but travels with x, since one call is made per folder and the folders stand
  // in order of first appearance.
  EXPECT_EQ(calls(), (std::vector<Call>{{"copy", {"/srv/a/x", "/srv/a/y"}, "/srv/a", ConflictRule::ask},
                                        {"copy", {"/srv/b/z"}, "/srv/b", ConflictRule::ask}}));
  EXPECT_EQ(window->activities,
            (std::vector<std::string>{texts::serverOperationCopying(texts::inspectorMany(2)),
                                      texts::serverOperationCopying(texts::commonQuoted("z"))}));
  EXPECT_TRUE(window->panel.operations.get().empty()) << "a copy adds no line to the panel";
  EXPECT_EQ(window->registered, 2) << "one undo step per folder";
  EXPECT_EQ(window->undo.undoName(), texts::serverMenuDuplicate());

  // The last one first: the copy of z goes into the trash alone.
  window->undo.undo();
  EXPECT_EQ(calls().back(), (Call{"trash", {"/srv/b/z copy"}, {}, ConflictRule::ask}));
  window->undo.undo();
  EXPECT_EQ(calls().back(), (Call{"trash", {"/srv/a/x copy", "/srv/a/y copy"}, {}, ConflictRule::ask}));
}

TEST_F(TransferFlows, ADuplicatesCopiesAreChosenAndAPastesAreNot) {
  duplicateItems(window, {"/srv/a/x", "/srv/a/y"});
  EXPECT_EQ(window->chosen, (std::vector<std::vector<Bytes>>{{"/srv/a/x copy", "/srv/a/y copy"}}));
  duplicateOrCopy(window, {"/srv/a/x"}, "/srv/t", std::nullopt);
  EXPECT_EQ(window->chosen.size(), 1u) << "a paste leaves the selection as it is";
  // Set just before the duplicate, since the next answer of any kind would use it up.
  window->ops->fails = true;
  duplicateItems(window, {"/srv/b/z"});
  EXPECT_EQ(window->chosen.size(), 1u) << "a failed duplicate chooses nothing";
}

TEST_F(TransferFlows, UndoOfAPasteTrashesItsCopiesAndRedoBringsThemBack) {
  struct Case {
    const char* name;
    bool trashOn;
  };
  for (const Case c : {Case{"trash on", true}, Case{"trash off", false}}) {
    // A new window for each case empties the calls, the lots and the undo history; the expected
    // "lot-1" below depends on that.
    window = std::make_shared<PretendWindow>();
    window->ops->items = {"/srv/a/x", "/srv/a/y", "/srv/t"};
    window->ops->trashOn = c.trashOn;
    // Two switches must agree: this hook decides whether the activity speaks of trashing or
    // deleting, while trashOn decides whether the server names a lot to restore. The value is
    // captured by copy because the hook outlives the loop's `c`.
    ServerWindows::serverTrashEnabled = [on = c.trashOn] { return on; };
    duplicateOrCopy(window, {"/srv/a/x", "/srv/a/y"}, "/srv/t", std::nullopt);
    ASSERT_EQ(window->undo.undoName(), texts::serverMenuPaste()) << c.name;
    EXPECT_TRUE(window->ops->items.contains("/srv/t/x")) << c.name;

    window->undo.undo();
    EXPECT_EQ(calls().back(), (Call{"trash", {"/srv/t/x", "/srv/t/y"}, {}, ConflictRule::ask})) << "one batch";
    EXPECT_FALSE(window->ops->items.contains("/srv/t/x")) << c.name;
    const std::string what = texts::inspectorMany(2);
    EXPECT_EQ(window->activities.back(), c.trashOn ? texts::serverOperationTrashing(what)
                                                   : texts::serverOperationDeleting(what));
    EXPECT_EQ(window->undo.redoName().has_value(), c.trashOn) << c.name << ": redo offered";
    // With the trash off, redo has to be a call that does nothing, so the number of calls is kept
    // to compare afterwards.
    const std::size_t before = calls().size();
    window->undo.redo();
    if (c.trashOn) {
      EXPECT_EQ(calls().back().what, "restore lot-1");
      EXPECT_TRUE(window->ops->items.contains("/srv/t/x"));
      window->undo.undo();
      EXPECT_EQ(calls().back(), (Call{"trash", {"/srv/t/x", "/srv/t/y"}, {}, ConflictRule::ask})) << "and again";
    } else {
      EXPECT_EQ(calls().size(), before) << "what was deleted for good has nothing to redo";
      EXPECT_FALSE(window->ops->items.contains("/srv/t/x"));
    }
  }
}

TEST_F(TransferFlows, ACopyThatMadeNothingOrFailedHasNoUndo) {
  window->ops->fails = true;
  duplicateOrCopy(window, {"/srv/a/x"}, "/srv/t", std::nullopt);
  EXPECT_EQ(window->problems, std::vector<std::string>{texts::serverOperationCopyFailedTitle()});
  EXPECT_EQ(window->registered, 0);

  // A window closed meanwhile hears nothing and records nothing.
  window->open = false;
  duplicateOrCopy(window, {"/srv/a/x"}, "/srv/t", std::nullopt);
  // The one call is the failed copy from before; the closed window's copy never reached the
  // server.
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(window->registered, 0);
}

TEST_F(TransferFlows, UndoOfAMoveMovesEachGroupBackIntoItsFolder) {
  runMove(window, {"/srv/a/x", "/srv/b/z", "/srv/a/y"}, "/srv/t");
  EXPECT_EQ(calls().back(), (Call{"move", {"/srv/a/x", "/srv/b/z", "/srv/a/y"}, "/srv/t", ConflictRule::ask}));
  EXPECT_EQ(window->activities.back(), texts::serverOperationMoving(texts::inspectorMany(3)));
  ASSERT_EQ(window->undo.undoName(), texts::serverUndoMove());

  window->undo.undo();
  // Undo sends one move per original folder, so the last two calls are looked at together.
  EXPECT_EQ(std::vector<Call>(calls().end() - 2, calls().end()),
            (std::vector<Call>{{"move", {"/srv/t/x", "/srv/t/y"}, "/srv/a", ConflictRule::ask},
                               {"move", {"/srv/t/z"}, "/srv/b", ConflictRule::ask}}));
  EXPECT_EQ(window->ops->items, (std::set<Bytes>{"/srv/a/x", "/srv/a/y", "/srv/b/z", "/srv/t"}));
  EXPECT_EQ(window->undo.redoName(), texts::serverUndoMove());

  window->undo.redo();
  // The order differs from the first move (x, z, y) because redo is built from the moves back,
  // which ran as x and y, then z. Both of those become a single redo step with one call.
  EXPECT_EQ(calls().back(), (Call{"move", {"/srv/a/x", "/srv/a/y", "/srv/b/z"}, "/srv/t", ConflictRule::ask}))
      << "one folder to go back into, one move";
  EXPECT_TRUE(window->ops->items.contains("/srv/t/z"));
}

TEST_F(TransferFlows, AMoveThatMovedNothingRegistersNoUndo) {
  window->ops->movesNothing = true;
  runMove(window, {"/srv/a/x"}, "/srv/t");
  EXPECT_EQ(window->registered, 0);
  // Cleared so that the second move is stopped by the failure alone. The problems checked at the
  // end hold one title, because a move that moves nothing is still a success and reports no
  // problem.
  window->ops->movesNothing = false;
  window->ops->fails = true;
  runMove(window, {"/srv/a/x"}, "/srv/t");
  EXPECT_EQ(window->registered, 0);
  EXPECT_EQ(window->problems, std::vector<std::string>{texts::opMoveFailedTitle("x")});
}

}  // namespace
}  // namespace tessaly::app
