/*
 * Checks how chosen rows become a question and then an operation on the server. The first half is
 * plain data: deleteTargets reduces the rows to what really goes, and deleteAlert, emptyAlert and
 * largeForTrashAlert word the question from those targets and a plan of counts. The second half
 * runs runDelete and runEmpty against a live server, with a recording window that keeps the
 * operations, questions and undo steps it is given. Nothing happens there until a test runs the
 * last kept operation or answers a kept question, so the order of these calls is the flow being
 * tested.
 */
#include "models/commands/delete_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "tests/bridge/live_bed.h"

namespace tessaly::app {
namespace {

using K = FolderRowKind;

// The name is cut from the path before the path is moved into the row. A path without a slash is
// its own name, since npos plus 1 wraps to 0.
RowFacts row(Bytes path, K kind = K::file) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return RowFacts{std::move(path), kind, name, false};
}

// Sets the counts and the trash flag only. Domains, edited files, sensitive items and
// contentUnknown keep their defaults until a test fills them in.
DeletePlanSummary plan(std::uint32_t files, std::uint32_t folders, bool trash) {
  DeletePlanSummary summary;
  summary.files = files;
  summary.folders = folders;
  summary.trash = trash;
  summary.asks = true;
  return summary;
}

class DeleteTexts : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
};

struct ConfirmCase {
  const char* name;
  std::vector<RowFacts> rows;
  DeletePlanSummary plan;
  bool forGood;
  std::string message;
  std::string informative;
  std::string acts;  // the second button
  std::vector<AlertParagraph> accessory;
  // Follows from the accessory: 0 without one, 60 for the counts alone, 120 when the names are
  // listed below them.
  int height;
};

TEST_F(DeleteTexts, TheQuestionSaysWhatGoesAndWhere) {
  const std::string days = "30";
  // One item is named in the title, so its accessory holds only the counts; from two items on, a
  // second paragraph lists the names. A link to a folder gets the wording of a file, because only
  // the link goes and not what it points to.
  const ConfirmCase cases[] = {
      {"one folder into the trash", {row("/w/dir", K::folder)}, plan(20, 1, true), false, texts::trashFolderTitle("dir"),
       texts::trashOneText(days), texts::trashButton(), {{"20 files and 1 folder", false}}, 60},
      {"one folder for good", {row("/w/dir", K::folder)}, plan(20, 1, false), true, texts::deleteFolderTitle("dir"),
       texts::deleteFolderText(), texts::deleteDelete(), {{"20 files and 1 folder", false}}, 60},
      {"one link to a folder is asked about as a file", {row("/w/ln", K::linkToFolder)}, plan(1, 0, true), false,
       texts::trashOneTitle("ln"), texts::trashOneText(days), texts::trashButton(),
       {{"1 file", false}}, 60},
      {"one link to a folder for good", {row("/w/ln", K::linkToFolder)}, plan(1, 0, false), true,
       texts::deleteOneTitle("ln"), texts::deleteOneText(), texts::deleteDelete(),
       {{"1 file", false}}, 60},
      {"the trash off: the delete texts", {row("/w/a"), row("/w/b")}, plan(2, 0, false), true, texts::deleteManyTitle(2),
       texts::deleteManyText(), texts::deleteDelete(), {{"2 files", false}, {"a\nb", false}}, 120},
      {"many into the trash, their names listed", {row("/w/a"), row("/w/b"), row("/w/c")}, plan(3, 0, true), false,
       texts::trashManyTitle(3), texts::trashManyText(days), texts::trashButton(),
       {{"3 files", false}, {"a\nb\nc", false}}, 120},
      {"one file with nothing counted: no accessory", {row("/w/a")}, plan(0, 0, true), false, texts::trashOneTitle("a"),
       texts::trashOneText(days), texts::trashButton(), {}, 0},
  };
  for (const ConfirmCase& c : cases) {
    const AlertSpec alert = deleteAlert(deleteTargets(c.rows), c.plan, c.forGood, days);
    EXPECT_EQ(alert.message, c.message) << c.name;
    EXPECT_EQ(alert.informative, c.informative) << c.name;
    // The order of the buttons carries meaning: escape and destructive are indexes into this list,
    // so Cancel has to stay at 0 and the acting button at 1.
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::commonCancel(), c.acts})) << c.name;
    EXPECT_EQ(alert.escape, 0) << c.name << ": Cancel first, for Return and Escape";
    EXPECT_EQ(alert.destructive, 1) << c.name;
    EXPECT_EQ(alert.accessoryText, c.accessory) << c.name;
    EXPECT_EQ(alert.accessoryTextHeight, c.height) << c.name;
  }
}

TEST_F(DeleteTexts, OnlyAFolderItselfIsOneFolder) {
  // The flag needs exactly one target, and that target a real folder. It picks the folder wording,
  // which would be wrong for a link or for a mixed choice.
  EXPECT_TRUE(deleteTargets({row("/w/dir", K::folder)}).isFolder);
  EXPECT_FALSE(deleteTargets({row("/w/ln", K::linkToFolder)}).isFolder);
  EXPECT_FALSE(deleteTargets({row("/w/dir", K::folder), row("/w/b")}).isFolder);
  const DeleteTargets two = deleteTargets({row("/w/a"), row("/w/b c")});
  EXPECT_EQ(two.paths, (std::vector<Bytes>{"/w/a", "/w/b c"}));
  EXPECT_EQ(two.names, (std::vector<std::string>{"a", "b c"}));
}

// A folder and what it shows chosen together (its rows opened in the
// outline) go as the folder alone: counted, named and deleted once.
TEST_F(DeleteTexts, ARowInsideAFolderChosenTooGoesWithTheFolder) {
  struct Case {
    const char* name;
    std::vector<RowFacts> rows;
    std::vector<Bytes> paths;
    bool isFolder;
  };
  // What remains keeps the order in which it was chosen: "/w/dir/sub/a", "/w/b", "/w/dir" leaves
  // "/w/b", "/w/dir". Being inside is judged by whole path components, so "/w/dir2/a" is not
  // inside "/w/dir" although the text begins the same.
  const Case cases[] = {
      {"a file in the folder", {row("/w/dir", K::folder), row("/w/dir/a")}, {"/w/dir"}, true},
      {"the file first", {row("/w/dir/a"), row("/w/dir", K::folder)}, {"/w/dir"}, true},
      {"deeper, beside another", {row("/w/dir/sub/a"), row("/w/b"), row("/w/dir", K::folder)}, {"/w/b", "/w/dir"}, false},
      {"a folder in the folder", {row("/w/dir", K::folder), row("/w/dir/sub", K::folder)}, {"/w/dir"}, true},
      {"chosen twice", {row("/w/a"), row("/w/a")}, {"/w/a"}, false},
      // What a link shows is not in the folder it stands in.
      {"inside a link to a folder", {row("/w/ln", K::linkToFolder), row("/w/ln/a")}, {"/w/ln", "/w/ln/a"}, false},
      {"a name that only begins the same", {row("/w/dir", K::folder), row("/w/dir2/a")}, {"/w/dir", "/w/dir2/a"}, false},
  };
  for (const Case& c : cases) {
    const DeleteTargets targets = deleteTargets(c.rows);
    EXPECT_EQ(targets.paths, c.paths) << c.name;
    // Names have to be dropped together with their paths, or the question would list an item that
    // is not a target of its own.
    EXPECT_EQ(targets.names.size(), c.paths.size()) << c.name;
    EXPECT_EQ(targets.isFolder, c.isFolder) << c.name;
  }
  // Two rows were chosen, yet the question is the one for a single folder, because the targets are
  // reduced before the wording is picked.
  const AlertSpec alert = deleteAlert(deleteTargets({row("/w/dir", K::folder), row("/w/dir/a")}), plan(2, 1, true),
                                      false, "30");
  EXPECT_EQ(alert.message, texts::trashFolderTitle("dir"));
}

TEST_F(DeleteTexts, AGestureWithAFolderOrUncountedContentHasItsLine) {
  EXPECT_FALSE(deleteListed(plan(3, 0, true))) << "files only: no line in the transfers panel";
  EXPECT_TRUE(deleteListed(plan(3, 1, true)));
  // The counts are zero here, but with the content unknown they prove nothing, so the gesture gets
  // its line in the panel as a folder would.
  DeletePlanSummary unknown = plan(0, 0, true);
  unknown.contentUnknown = true;
  EXPECT_TRUE(deleteListed(unknown));
}

TEST_F(DeleteTexts, TheSummaryTellsSitesEditedFilesAndSensitiveItemsInBold) {
  DeletePlanSummary summary = plan(1200, 3, true);
  summary.domains = {"https://example.org", "https://b.example.org"};
  summary.edited = {"index.html", "<b>x</b>"};
  summary.sensitive = {{".ssh", SensitiveSummary::Kind::keyAccess}, {"<b>x</b>", SensitiveSummary::Kind::homePage}};
  // The paragraphs have a fixed order: counts, sites, edited files, sensitive items, names. Each
  // site and each sensitive item has its own paragraph, while the edited files share one. The
  // second value is the bold flag, set for the warnings and not for the counts and names.
  const std::vector<AlertParagraph> expected = {
      {"1,200 files and 3 folders", false},
      {texts::deleteDomain("https://example.org"), true},
      {texts::deleteDomain("https://b.example.org"), true},
      {texts::deleteEdited("index.html, <b>x</b>"), true},
      {sensitiveKindName(".ssh", SensitiveSummary::Kind::keyAccess), true},
      {sensitiveKindName("<b>x</b>", SensitiveSummary::Kind::homePage), true},
      {"site\n<b>x</b>", false},
  };
  EXPECT_EQ(deleteMessage({"site", "<b>x</b>"}, summary, true), expected)
      << "names stay as they are: the view never reads them as markup";
}

TEST_F(DeleteTexts, AFolderNeverListedIsCountedWhileTheQuestionShows) {
  DeletePlanSummary unknown = plan(4, 1, true);
  unknown.contentUnknown = true;
  // The last argument tells whether a count is still running. The 4 files and 1 folder in the plan
  // are not shown in either case, since with the content unknown they would be too low or simply
  // wrong.
  EXPECT_EQ(deleteMessage({}, unknown, true), (std::vector<AlertParagraph>{{texts::serverDeleteCounting(), false}}));
  EXPECT_EQ(deleteMessage({}, unknown, false), (std::vector<AlertParagraph>{{texts::serverDeleteUncounted(), false}}))
      << "the count failed";
  const AlertSpec alert = deleteAlert(deleteTargets({row("/w/dir", K::folder)}), unknown, false, "30");
  EXPECT_EQ(alert.accessoryText, deleteMessage({}, unknown, true)) << "asked while counting";
}

TEST_F(DeleteTexts, EmptyingAsksAlwaysAndSaysWhereWhatItHoldsGoes) {
  // No separate flag is passed here: the trash flag of the plan alone decides whether the text
  // speaks of the trash or of deleting for good.
  const AlertSpec intoTrash = emptyAlert("dir", plan(0, 0, true), "30");
  EXPECT_EQ(intoTrash.message, texts::deleteContentTitle("dir"));
  EXPECT_EQ(intoTrash.informative, texts::trashContentText("30"));
  EXPECT_EQ(intoTrash.buttons, (std::vector<std::string>{texts::commonCancel(), texts::deleteContentEmpty()}));
  EXPECT_TRUE(intoTrash.accessoryText.empty()) << "nothing counted and nothing to say: no accessory";
  EXPECT_EQ(intoTrash.accessoryTextHeight, 0);
  const AlertSpec forGood = emptyAlert("dir", plan(5, 2, false), "30");
  EXPECT_EQ(forGood.informative, texts::deleteContentText());
  EXPECT_EQ(forGood.accessoryText, (std::vector<AlertParagraph>{{"5 files and 2 folders", false}}));
  EXPECT_EQ(forGood.accessoryTextHeight, 60);
}

TEST_F(DeleteTexts, TheLargeGestureOffersTheTrashAnywayOrForGood) {
  ServerProblem problem{ServerProblem::largeForTrashCode(), {{"size", "600 MB"}}};
  const AlertSpec alert = largeForTrashAlert(texts::trashOneTitle("big.bin"), problem);
  EXPECT_EQ(alert.message, texts::trashOneTitle("big.bin"));
  EXPECT_EQ(alert.informative, problem.text());
  EXPECT_EQ(alert.buttons,
            (std::vector<std::string>{texts::commonCancel(), texts::trashButton(), texts::trashLargeDeleteNow()}));
  EXPECT_EQ(alert.escape, 0);
  // LARGE_DELETE_NOW is the index of the third button as well as the answer the flow receives, so
  // the buttons cannot be reordered without changing the constants.
  EXPECT_EQ(alert.destructive, LARGE_DELETE_NOW);
}

TEST_F(DeleteTexts, TheTrashKeepsItsOwnDaysElseTheCores) {
  TrashSummary trash;
  trash.days = 7;
  EXPECT_EQ(trashDaysText(trash), "7");
  // Without a summary of the trash, the number of days comes from the core's own default.
  EXPECT_EQ(trashDaysText(std::nullopt), std::to_string(trash_days()));
  EXPECT_EQ(deleteFailedText("dir"), texts::deleteFailedTitle("dir"));
}

// --- The flows, with the window as hooks -------------------------------------------------

// A window as far as the flows go: the operations it runs and the questions
// it asks are kept, not carried out.
struct KeptWindow {
  std::shared_ptr<ServerOperating> operations;
  std::vector<WindowOperation> run;
  std::vector<UndoStep> undo;
  // Each question is kept with its callback. A test answers by calling it with a button's index,
  // and may answer the same question more than once.
  std::vector<std::pair<AlertSpec, std::function<void(int)>>> asked;
  bool alive = true;

  // The hooks hold a pointer to this object, so it has to outlive every flow that was given them.
  DeleteHooks hooks() {
    DeleteHooks hooks;
    // A window that is gone has no operations to offer, and the flows have to take null as the
    // sign to stop.
    hooks.operations = [this] { return alive ? operations : nullptr; };
    hooks.runOperation = [this](WindowOperation operation) { run.push_back(std::move(operation)); };
    hooks.registerUndo = [this](UndoStep step) { undo.push_back(std::move(step)); };
    hooks.ask = [this](AlertSpec alert, std::function<void(int)> answer) { asked.emplace_back(alert, answer); };
    hooks.alive = [this] { return alive; };
    return hooks;
  }
};


// Against the real core: the operations run as the window's frame would
// run them, their answers kept.
class DeleteFlows : public LiveBed {
 protected:
  void SetUp() override {
    LiveBed::SetUp();
    // A skip or a fatal failure in the base's SetUp does not end this one by itself, and the steps
    // below need the account and connection it prepares.
    if (IsSkipped() || HasFatalFailure()) return;
    setCurrentTexts(Texts::forLanguage("en"));
    live_ = open(connection_);
    ASSERT_TRUE(live_);
    window_.operations = live_->operations();
    folder_ = own_folder(true);
    own(folder_);
  }
  // The test creates the files itself, while the server works as the account. Without the change
  // of owner the account could be refused when it moves or deletes them.
  void own(const fs::path& path) const { EXPECT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0); }
  fs::path file(const std::string& name, std::uintmax_t size = 1) {
    const fs::path path = folder_ / name;
    // The stream is a temporary that closes at the end of this statement, so the byte is written
    // before the file is resized.
    std::ofstream(path) << "x";
    // Sparse: as heavy as it says, on no disk.
    if (size > 1) fs::resize_file(path, size);
    own(path);
    return path;
  }
  // Runs the last operation the window was given, as its frame would: a
  // problem it takes over says nothing more.
  std::optional<Expected<WindowOperation::Done>> runLast() {
    // Takes a copy, because running the operation may give the window another one, and a growing
    // vector would invalidate a reference into it.
    WindowOperation operation = window_.run.back();
    std::optional<Expected<WindowOperation::Done>> result;
    operation.work(std::make_shared<Task>(), [&](Expected<WindowOperation::Done> done) { result = std::move(done); });
    // No value at all means that no answer came in time. An answer that failed is returned as a
    // value holding the error, so the tests check both levels.
    if (!testing::runUntil([&] { return result.has_value(); }, WAIT_MS)) return std::nullopt;
    if (!*result && operation.handlesProblem) {
      handled_ = operation.handlesProblem(problemFromError(result->error(), live_->context()));
    }
    return result;
  }
  ServerSession* live_ = nullptr;
  KeptWindow window_;
  fs::path folder_;
  // The last answer of a handlesProblem call. An operation that succeeds does not reset it.
  bool handled_ = false;
};

TEST_F(DeleteFlows, AGestureTooLargeForTheTrashAsksAndGoesForGoodOrIntoTheTrashAnyway) {
  const fs::path big = file("big.bin", 600'000'000);
  DeleteRequest request{deleteTargets({row(big.string())}), false, false, false};
  runDelete(window_.hooks(), request);
  // No question comes first: the operation is started at once, and the question about the size
  // arises only from the server's refusal.
  ASSERT_EQ(window_.run.size(), 1u);
  EXPECT_EQ(window_.run[0].title, "Moving \u201cbig.bin\u201d to the server trash\u2026");
  EXPECT_FALSE(window_.run[0].listed);
  EXPECT_EQ(window_.run[0].failureTitle, "\u201cbig.bin\u201d could not be deleted");
  auto first = runLast();
  // An answer has to have come, and it has to be an error.
  ASSERT_TRUE(first && !*first);
  EXPECT_TRUE(handled_) << "the question takes the problem over";
  EXPECT_TRUE(fs::exists(big)) << "nothing was deleted";
  ASSERT_EQ(window_.asked.size(), 1u);
  EXPECT_EQ(window_.asked[0].first.message, texts::trashOneTitle("big.bin"));

  // Cancel leaves everything in place.
  window_.asked[0].second(0);
  EXPECT_EQ(window_.run.size(), 1u);

  // Into the trash anyway.
  window_.asked[0].second(LARGE_INTO_TRASH);
  // The same kept question is answered a second time, now with the trash, which starts a new
  // operation and leaves the refused one in the list.
  ASSERT_EQ(window_.run.size(), 2u);
  EXPECT_EQ(window_.run[1].title, texts::serverOperationTrashing(texts::commonQuoted("big.bin")));
  auto anyway = runLast();
  ASSERT_TRUE(anyway && *anyway);
  EXPECT_EQ((*anyway)->second, texts::serverOperationTrashed(1));
  EXPECT_FALSE(fs::exists(big));
  ASSERT_EQ(window_.undo.size(), 1u) << "a trashed gesture can be undone";
  EXPECT_EQ(window_.undo[0].name, texts::serverMenuTrash());

  // Undone: back where it was, as one more operation of the window.
  std::optional<std::optional<UndoStep>> redo;
  window_.undo[0].run([&](std::optional<UndoStep> step) { redo = std::move(step); });
  // The undo only hands the window an operation. Nothing is restored, and the callback stays
  // silent, until runLast carries it out.
  ASSERT_EQ(window_.run.size(), 3u);
  EXPECT_EQ(window_.run[2].title, texts::serverOperationRestoring(texts::commonQuoted("big.bin")));
  ASSERT_TRUE(runLast());
  ASSERT_TRUE(redo && *redo);
  EXPECT_TRUE(fs::exists(big));

  // Redone, it goes to the trash again, over the trash's limit as the
  // gesture did, without asking again.
  (*redo)->run([](std::optional<UndoStep>) {});
  ASSERT_EQ(window_.run.size(), 4u);
  auto redone = runLast();
  ASSERT_TRUE(redone && *redone) << "the redo met the trash's limit";
  EXPECT_FALSE(fs::exists(big));
  // Still the one question from the start, so the redo remembered that the limit was to be passed
  // over.
  EXPECT_EQ(window_.asked.size(), 1u);

  // For good, after the question again.
  const fs::path other = file("other.bin", 600'000'000);
  runDelete(window_.hooks(), DeleteRequest{deleteTargets({row(other.string())}), false, false, false});
  // Checks only that an answer came. It is the refusal again, which the second question on the
  // next line shows.
  ASSERT_TRUE(runLast());
  ASSERT_EQ(window_.asked.size(), 2u);
  window_.asked[1].second(LARGE_DELETE_NOW);
  EXPECT_EQ(window_.run.back().title, texts::serverOperationDeleting(texts::commonQuoted("other.bin")));
  auto gone = runLast();
  ASSERT_TRUE(gone && *gone);
  EXPECT_EQ((*gone)->second, texts::serverOperationDeleted(1));
  EXPECT_FALSE(fs::exists(other));
  // The one step is from the first trashing. Undo and redo pass their following step to the
  // callback and not to registerUndo, so they add none here.
  EXPECT_EQ(window_.undo.size(), 1u) << "a deletion for good registers no undo";
}

TEST_F(DeleteFlows, EmptyingAFolderKeepsItAndAWindowGoneHearsNothing) {
  file("a.txt");
  fs::create_directories(folder_ / "sub");
  own(folder_ / "sub");
  runEmpty(window_.hooks(), EmptyRequest{folder_.string(), folder_.filename().string(), std::nullopt});
  ASSERT_EQ(window_.run.size(), 1u);
  // Unlike the single file above, emptying a folder gets a line in the transfers panel.
  EXPECT_TRUE(window_.run[0].listed);
  EXPECT_EQ(window_.run[0].title, texts::serverOperationEmptying(folder_.filename().string()));
  auto emptied = runLast();
  ASSERT_TRUE(emptied && *emptied);
  EXPECT_EQ((*emptied)->second, texts::serverOperationEmptied(folder_.filename().string()));
  // The folder has to be there and be empty: both the file and the subfolder are gone, and only
  // the content was the target.
  EXPECT_TRUE(fs::exists(folder_));
  EXPECT_TRUE(fs::is_empty(folder_));
  ASSERT_EQ(window_.undo.size(), 1u);
  EXPECT_EQ(window_.undo[0].name, texts::serverMenuEmptyFolder());

  // From here the hook returns no operations, so runDelete has to give up before it hands over
  // anything. The count stays at 1, the emptying from before.
  window_.alive = false;
  runDelete(window_.hooks(), DeleteRequest{deleteTargets({row(folder_.string(), K::folder)}), true, true, false});
  EXPECT_EQ(window_.run.size(), 1u) << "no operation for a window that is gone";
}

}  // namespace
}  // namespace tessaly::app
