#include "models/commands/opening_commands.h"

#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "tests/folders/scripted_folders.h"

namespace tessaly::app {
namespace {

using Kind = OpenStep::Kind;

ServerProblem openingProblem(std::string code, std::map<std::string, std::string> arguments = {}) {
  return ServerProblem{std::move(code), std::move(arguments), false, std::nullopt, false};
}

template <class T>
Expected<T> failed(ServerProblem problem) {
  return tl::unexpected(Failure{std::move(problem)});
}

// Operations whose edits, archives and plans answer at once what the test
// set, each call written down.
class OpeningOperations : public testing::ScriptedOperations {
 public:
  OpeningOperations() : ScriptedOperations(std::make_shared<testing::ScriptedBrowser>(Bytes("/home/u"))) {}

  struct Edit {
    Bytes path;
    bool largeOK;
    bool operator==(const Edit&) const = default;
  };
  std::vector<Edit> edits;
  // The answer of each edit in turn; the last one repeats.
  std::vector<Expected<QUrl>> editAnswers{QUrl::fromLocalFile("/tmp/copy.txt")};
  std::vector<std::pair<std::vector<Bytes>, bool>> compressed;
  Expected<Bytes> compressAnswer = Bytes("/home/u/docs/Archive.zip");
  std::vector<Bytes> planned;
  Expected<DecompressPlan> plan = DecompressPlan{};
  std::vector<std::pair<Bytes, ConflictRule>> decompressed;
  Expected<Bytes> decompressAnswer = Bytes("/home/u/docs/site");

  void edit(Bytes path, bool largeOK, Answered<QUrl> done) override {
    edits.push_back({path, largeOK});
    const std::size_t at = std::min(edits.size(), editAnswers.size()) - 1;
    done(editAnswers[at]);
  }
  void compress(std::vector<Bytes> paths, bool tarGz, std::shared_ptr<Task>, Answered<Bytes> done) override {
    compressed.emplace_back(paths, tarGz);
    done(compressAnswer);
  }
  void planDecompress(Bytes archive, Answered<DecompressPlan> done) override {
    planned.push_back(archive);
    done(plan);
  }
  void decompress(Bytes archive, ConflictRule rule, std::shared_ptr<Task>, Answered<Bytes> done) override {
    decompressed.emplace_back(archive, rule);
    done(decompressAnswer);
  }
};

// A window as far as opening goes: its operations run at once and what it
// was asked to show is kept; alerts wait for the test's answer.
class OpenedWindow : public OpeningWindow {
 public:
  struct Shown {
    std::string title;
    ServerProblem problem;
  };
  std::shared_ptr<OpeningOperations> ops = std::make_shared<OpeningOperations>();
  bool zip = true;
  std::vector<std::pair<QUrl, std::optional<std::string>>> opened;
  // Why the editor does not start, when it does not.
  std::optional<std::string> editorFails;
  // What the editor's start has to tell, when it started otherwise than asked.
  std::optional<std::string> editorNote;
  std::vector<std::string> told;
  std::vector<QUrl> ended;
  std::vector<AlertSpec> alerts;
  std::vector<std::function<void(int)>> answers;
  std::vector<Shown> problems;
  std::vector<WindowOperation> operations_;
  std::vector<Expected<WindowOperation::Done>> results;
  std::vector<Bytes> revealed;
  int flushes = 0;

  std::shared_ptr<ServerOperating> operations() override { return ops; }
  EditorStart openWorkingCopy(const QUrl& file, const std::optional<std::string>& application) override {
    opened.emplace_back(file, application);
    if (editorFails) return tl::unexpected(*editorFails);
    return EditorTook{editorNote};
  }
  void tell(const std::string& text) override { told.push_back(text); }
  void endEdit(const QUrl& file) override { ended.push_back(file); }
  void askAlert(AlertSpec alert, std::function<void(int)> answer) override {
    alerts.push_back(std::move(alert));
    answers.push_back(std::move(answer));
  }
  void showProblem(std::string title, ServerProblem problem, std::string) override {
    problems.push_back({std::move(title), std::move(problem)});
  }
  void runOperation(WindowOperation operation) override {
    operations_.push_back(operation);
    operation.work(std::make_shared<Task>(), [this](Expected<WindowOperation::Done> done) { results.push_back(std::move(done)); });
  }
  void flushPendingViews() override { ++flushes; }
  void revealMade(const Bytes& path) override { revealed.push_back(path); }
  bool serverHasZip() const override { return zip; }
};

OpenedRow fileRow(Bytes path, std::string display, FolderRowKind kind = FolderRowKind::file) {
  OpenedRow row;
  row.path = std::move(path);
  row.display = std::move(display);
  row.kind = kind;
  row.size = 3'000'000;
  return row;
}

OpenedRow archiveRow(Bytes path, std::string display) {
  OpenedRow row = fileRow(std::move(path), std::move(display));
  row.isArchive = true;
  return row;
}

class OpeningFlows : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  std::shared_ptr<OpenedWindow> window = std::make_shared<OpenedWindow>();
  OpeningOperations& ops = *window->ops;
};

TEST(OpenPlan, EachRowOpensAsItsKindAsks) {
  const OpenedRow folder = fileRow("/h/d", "d", FolderRowKind::folder);
  const OpenedRow link = fileRow("/h/l", "l", FolderRowKind::linkToFolder);
  const OpenedRow file = fileRow("/h/f.txt", "f.txt");
  const OpenedRow other = fileRow("/h/fifo", "fifo", FolderRowKind::other);
  const OpenedRow broken = fileRow("/h/gone", "gone", FolderRowKind::brokenLink);
  const OpenedRow archive = archiveRow("/h/a.zip", "a.zip");
  OpenedRow top = fileRow("/h", "h", FolderRowKind::folder);
  top.isRoot = true;
  struct Case {
    const char* name;
    std::vector<OpenedRow> rows;
    bool searching;
    bool doubleClick;
    std::vector<OpenStep> steps;
  };
  const Case cases[] = {
      {"one folder opens or closes in place", {folder}, false, true, {{Kind::toggle, 0}}},
      {"a link to a folder too", {link}, false, false, {{Kind::toggle, 0}}},
      {"a search result's folder is gone into", {folder}, true, true, {{Kind::goInto, 0}}},
      {"a search result's file is edited", {file}, true, true, {{Kind::edit, 0}}},
      {"the folder's own row opens nothing", {top}, false, true, {}},
      {"two files and a folder: the files", {file, folder, other}, false, false, {{Kind::edit, 0}, {Kind::edit, 2}}},
      {"two folders: nothing", {folder, link}, false, false, {}},
      {"an archive clicked twice is unpacked", {archive}, false, true, {{Kind::decompress, 0}}},
      {"an archive opened from the menu is edited", {archive}, false, false, {{Kind::edit, 0}}},
      {"a broken link is edited (the core tells why not)", {broken}, false, true, {{Kind::edit, 0}}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(planOpen(each.rows, each.searching, each.doubleClick), each.steps);
  }
}

TEST_F(OpeningFlows, AFileOpensItsWorkingCopyInTheEditor) {
  openFile(window, fileRow("/home/u/notes.txt", "notes.txt"), std::string("fake.editor.desktop"), false);
  EXPECT_EQ(ops.edits, (std::vector<OpeningOperations::Edit>{{"/home/u/notes.txt", false}}));
  ASSERT_EQ(window->opened.size(), 1u);
  EXPECT_EQ(window->opened[0].first, QUrl::fromLocalFile("/tmp/copy.txt"));
  EXPECT_EQ(window->opened[0].second, std::optional<std::string>("fake.editor.desktop"));
  EXPECT_TRUE(window->alerts.empty());
  EXPECT_TRUE(window->problems.empty());
}

TEST_F(OpeningFlows, ATooLargeFileIsAskedAboutThenOpenedWithLargeFilesAllowed) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> arguments;
    std::string size;
  };
  const Case cases[] = {
      {"the core's size", {{"size", "12 MB"}}, "12 MB"},
      {"the row's size", {}, formatBytes(3'000'000)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    window = std::make_shared<OpenedWindow>();
    window->ops->editAnswers = {failed<QUrl>(openingProblem(ServerProblem::tooLargeCode(), each.arguments)),
                                QUrl::fromLocalFile("/tmp/big.log")};
    openFile(window, fileRow("/home/u/big.log", "big.log"), std::nullopt, false);
    ASSERT_EQ(window->alerts.size(), 1u);
    const AlertSpec& alert = window->alerts[0];
    EXPECT_EQ(alert.message, texts::editBigTitle("big.log"));
    EXPECT_EQ(alert.informative, texts::editBigText(each.size));
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::editBigOpen(), texts::commonCancel()}));
    EXPECT_EQ(alert.destructive, -1);
    EXPECT_TRUE(window->opened.empty());
    window->answers[0](FIRST_BUTTON);
    EXPECT_EQ(window->ops->edits, (std::vector<OpeningOperations::Edit>{{"/home/u/big.log", false}, {"/home/u/big.log", true}}));
    ASSERT_EQ(window->opened.size(), 1u);
    EXPECT_EQ(window->opened[0].first, QUrl::fromLocalFile("/tmp/big.log"));
  }
}

TEST_F(OpeningFlows, DecliningTheLargeFileChangesNothing) {
  ops.editAnswers = {failed<QUrl>(openingProblem(ServerProblem::tooLargeCode()))};
  openFile(window, fileRow("/home/u/big.log", "big.log"), std::nullopt, false);
  ASSERT_EQ(window->answers.size(), 1u);
  window->answers[0](FIRST_BUTTON + 1);
  EXPECT_EQ(ops.edits.size(), 1u);
  EXPECT_TRUE(window->opened.empty());
  EXPECT_TRUE(window->problems.empty());
}

TEST_F(OpeningFlows, AFailureToOpenIsToldTitledWithTheFilesName) {
  struct Case {
    const char* name;
    ServerProblem problem;
    bool largeAllowed;
    bool told;
  };
  const Case cases[] = {
      {"a missing file", openingProblem("problem.missing"), false, true},
      {"too large although allowed", openingProblem(ServerProblem::tooLargeCode()), true, true},
      {"a stop", openingProblem(ServerProblem::cancelledCode()), false, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    window = std::make_shared<OpenedWindow>();
    window->ops->editAnswers = {failed<QUrl>(each.problem)};
    openFile(window, fileRow("/home/u/gone.txt", "gone.txt"), std::nullopt, each.largeAllowed);
    EXPECT_TRUE(window->alerts.empty());
    ASSERT_EQ(window->problems.size(), each.told ? 1u : 0u);
    if (each.told) {
      EXPECT_EQ(window->problems[0].title, texts::editOpenFailedTitle("gone.txt"));
      EXPECT_EQ(window->problems[0].problem, each.problem);
    }
  }
}

// A working copy that no editor takes is edited by nothing: its edit ends
// at once, and the alert says why.
TEST_F(OpeningFlows, ACopyNoEditorTakesEndsItsEditAndIsToldWithTheReason) {
  const QUrl copy = QUrl::fromLocalFile("/tmp/edits/1/notes.txt");
  ops.editAnswers = {copy};
  window->editorFails = "“Vim” runs in a terminal.";
  openFile(window, fileRow("/home/u/notes.txt", "notes.txt"), std::nullopt, false);
  EXPECT_EQ(window->ended, std::vector<QUrl>{copy});
  ASSERT_EQ(window->alerts.size(), 1u);
  EXPECT_EQ(window->alerts[0].message, texts::editOpenFailedTitle("notes.txt"));
  EXPECT_EQ(window->alerts[0].informative, "“Vim” runs in a terminal.");
  EXPECT_EQ(window->alerts[0].buttons, std::vector<std::string>{texts::commonOk()});

  // A copy that opens keeps its edit.
  window = std::make_shared<OpenedWindow>();
  window->ops->editAnswers = {copy};
  openFile(window, fileRow("/home/u/notes.txt", "notes.txt"), std::nullopt, false);
  EXPECT_TRUE(window->ended.empty());
  EXPECT_TRUE(window->alerts.empty());
  EXPECT_TRUE(window->told.empty());

  // Taken by another than the editor asked for: kept, and the user is told.
  window = std::make_shared<OpenedWindow>();
  window->ops->editAnswers = {copy};
  window->editorNote = texts::editEditorFellBack("Gedit");
  openFile(window, fileRow("/home/u/notes.txt", "notes.txt"), std::nullopt, false);
  EXPECT_TRUE(window->ended.empty());
  EXPECT_TRUE(window->alerts.empty());
  EXPECT_EQ(window->told, std::vector<std::string>{texts::editEditorFellBack("Gedit")});
}

TEST_F(OpeningFlows, AFailureThatIsNoServersProblemIsNotShown) {
  ops.editAnswers = {tl::unexpected(Failure{TaskCancelled{}})};
  openFile(window, fileRow("/home/u/a.txt", "a.txt"), std::nullopt, false);
  EXPECT_TRUE(window->problems.empty());
  EXPECT_TRUE(window->opened.empty());
}

TEST_F(OpeningFlows, AnAnswerAfterTheWindowWentIsDropped) {
  std::weak_ptr<OpeningWindow> weak = window;
  Answered<QUrl> held;
  struct Holding : OpeningOperations {
    Answered<QUrl>* held = nullptr;
    void edit(Bytes, bool, Answered<QUrl> done) override { *held = std::move(done); }
  };
  auto holding = std::make_shared<Holding>();
  holding->held = &held;
  window->ops = holding;
  openFile(weak, fileRow("/home/u/a.txt", "a.txt"), std::nullopt, false);
  ASSERT_TRUE(held);
  window.reset();
  held(QUrl::fromLocalFile("/tmp/a.txt"));
  EXPECT_TRUE(weak.expired());
}

TEST_F(OpeningFlows, OpenWithOpensOnlyTheFirstRowWithTheApplication) {
  openFirstWith(window, {fileRow("/home/u/a.txt", "a.txt"), fileRow("/home/u/b.txt", "b.txt")}, "org.gnome.TextEditor.desktop");
  EXPECT_EQ(ops.edits, (std::vector<OpeningOperations::Edit>{{"/home/u/a.txt", false}}));
  ASSERT_EQ(window->opened.size(), 1u);
  EXPECT_EQ(window->opened[0].second, std::optional<std::string>("org.gnome.TextEditor.desktop"));
  openFirstWith(window, {}, "org.gnome.TextEditor.desktop");
  EXPECT_EQ(ops.edits.size(), 1u);
}

TEST_F(OpeningFlows, CompressingMakesAZipWhereTheServerHasZipElseATarGz) {
  const std::vector<OpenedRow> rows = {fileRow("/home/u/docs/a", "a"), fileRow("/home/u/docs/b", "b"),
                                       fileRow("/home/u/docs/c", "c", FolderRowKind::folder)};
  for (const bool zip : {true, false}) {
    SCOPED_TRACE(zip ? "zip" : "no zip");
    window = std::make_shared<OpenedWindow>();
    window->zip = zip;
    compressItems(window, rows);
    ASSERT_EQ(window->ops->compressed.size(), 1u);
    EXPECT_EQ(window->ops->compressed[0].first, (std::vector<Bytes>{"/home/u/docs/a", "/home/u/docs/b", "/home/u/docs/c"}));
    EXPECT_EQ(window->ops->compressed[0].second, !zip) << "tar.gz";
  }
}

TEST_F(OpeningFlows, ACompressionIsTitledWithItsSubjectAndRevealsTheArchive) {
  struct Case {
    const char* name;
    std::vector<OpenedRow> rows;
    std::string subject;
  };
  const Case cases[] = {
      {"one folder", {fileRow("/home/u/docs/site", "site", FolderRowKind::folder)}, "site"},
      {"three items", {fileRow("/home/u/docs/a", "a"), fileRow("/home/u/docs/b", "b"), fileRow("/home/u/docs/c", "c")},
       texts::inspectorMany(3)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    window = std::make_shared<OpenedWindow>();
    compressItems(window, each.rows);
    ASSERT_EQ(window->operations_.size(), 1u);
    const WindowOperation& operation = window->operations_[0];
    EXPECT_EQ(operation.title, texts::archiveCompressing(each.subject));
    EXPECT_EQ(operation.failureTitle, texts::archiveCompressFailedTitle(each.subject));
    EXPECT_TRUE(operation.listed);
    ASSERT_EQ(window->results.size(), 1u);
    ASSERT_TRUE(window->results[0]);
    EXPECT_EQ(window->results[0]->first.done, 1u);
    EXPECT_EQ(window->results[0]->second, texts::archiveCompressed("Archive.zip", "docs"));
    EXPECT_EQ(window->revealed, std::vector<Bytes>{"/home/u/docs/Archive.zip"});
    EXPECT_EQ(window->flushes, 1);
  }
}

TEST_F(OpeningFlows, AFailedCompressionIsTheOperationsFailure) {
  ops.compressAnswer = failed<Bytes>(openingProblem("problem.denied"));
  compressItems(window, {fileRow("/home/u/a", "a")});
  ASSERT_EQ(window->results.size(), 1u);
  ASSERT_FALSE(window->results[0]);
  EXPECT_EQ(std::get<ServerProblem>(window->results[0].error().value).code, "problem.denied");
  EXPECT_TRUE(window->revealed.empty());
}

TEST_F(OpeningFlows, TheLargeArchiveQuestionSaysTheSizeAndTheSpace) {
  struct Case {
    const char* name;
    DecompressPlan plan;
    std::string informative;
  };
  const Case cases[] = {
      {"600 MB with 10 GB free", {600'000'000, false, 10'000'000'000, true},
       texts::archiveLargeText(formatBytes(600'000'000)) + " " + texts::archiveLargeQuota()},
      {"free space unknown", {700'000'000, false, std::nullopt, true},
       texts::archiveLargeText(formatBytes(700'000'000)) + " " + texts::archiveLargeQuota()},
      {"at least its size, beyond the free space", {2'000'000'000, true, 1'000'000'000, true},
       texts::archiveLargeAtLeast(formatBytes(2'000'000'000)) + " " + texts::archiveLargeFree(formatBytes(1'000'000'000))},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const AlertSpec alert = largeArchiveQuestion("site.tar.gz", each.plan);
    EXPECT_EQ(alert.message, texts::archiveLargeTitle("site.tar.gz"));
    EXPECT_EQ(alert.informative, each.informative);
    EXPECT_EQ(alert.style, AlertSpec::Style::warning);
    // The first button is the default, which Return presses.
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::commonCancel(), texts::archiveLargeDecompress()}));
  }
}

TEST_F(OpeningFlows, UnpackingFollowsItsPlan) {
  struct Case {
    const char* name;
    Expected<DecompressPlan> plan;
    std::optional<int> answer;  // to the question, when one comes
    bool unpacked;
  };
  const Case cases[] = {
      {"a small archive unpacks at once", DecompressPlan{1000, false, 10'000'000'000, false}, std::nullopt, true},
      {"a failed plan unpacks at once", failed<DecompressPlan>(openingProblem("problem.denied")), std::nullopt, true},
      {"Return on the question: Cancel", DecompressPlan{600'000'000, false, 10'000'000'000, true}, FIRST_BUTTON, false},
      {"closed without a button", DecompressPlan{600'000'000, false, 10'000'000'000, true}, -1, false},
      {"the question answered Decompress", DecompressPlan{600'000'000, false, 10'000'000'000, true}, FIRST_BUTTON + 1,
       true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    window = std::make_shared<OpenedWindow>();
    window->ops->plan = each.plan;
    decompressItem(window, archiveRow("/home/u/docs/site.zip", "site.zip"));
    EXPECT_EQ(window->ops->planned, std::vector<Bytes>{"/home/u/docs/site.zip"});
    ASSERT_EQ(window->alerts.size(), each.answer ? 1u : 0u);
    if (each.answer) {
      EXPECT_TRUE(window->operations_.empty()) << "nothing runs while it asks";
      window->answers[0](*each.answer);
    }
    ASSERT_EQ(window->operations_.size(), each.unpacked ? 1u : 0u);
    if (!each.unpacked) continue;
    EXPECT_EQ(window->operations_[0].title, texts::archiveDecompressing("site.zip"));
    EXPECT_EQ(window->operations_[0].failureTitle, texts::archiveDecompressFailedTitle("site.zip"));
    using Call = std::pair<Bytes, ConflictRule>;
    EXPECT_EQ(window->ops->decompressed, std::vector<Call>{Call("/home/u/docs/site.zip", ConflictRule::ask)});
    ASSERT_EQ(window->results.size(), 1u);
    ASSERT_TRUE(window->results[0]);
    EXPECT_EQ(window->results[0]->second, texts::archiveDecompressed("site.zip", "docs"));
    EXPECT_EQ(window->revealed, std::vector<Bytes>{"/home/u/docs/site"});
  }
}

TEST_F(OpeningFlows, SeveralArchivesUnpackTheFirstOnly) {
  decompressFirst(window, {archiveRow("/home/u/a.zip", "a.zip"), archiveRow("/home/u/b.zip", "b.zip")});
  EXPECT_EQ(ops.planned, std::vector<Bytes>{"/home/u/a.zip"});
  ASSERT_EQ(ops.decompressed.size(), 1u);
  EXPECT_EQ(ops.decompressed[0].first, "/home/u/a.zip");
}

TEST(ArchiveTexts, TheNamesAreTheLastOfTheirPaths) {
  setCurrentTexts(Texts::forLanguage("en"));
  EXPECT_EQ(compressedText("/home/u/docs/Archive.tar.gz"), texts::archiveCompressed("Archive.tar.gz", "docs"));
  EXPECT_EQ(compressedText("/a.zip"), texts::archiveCompressed("a.zip", "/"));
  EXPECT_EQ(decompressedText("a.zip", "/home/u/a"), texts::archiveDecompressed("a.zip", "u"));
  EXPECT_FALSE(packsAsTarGz(true));
  EXPECT_TRUE(packsAsTarGz(false));
  EXPECT_EQ(archiveSubject({fileRow("/x/one", "one")}), "one");
}

}  // namespace
}  // namespace tessaly::app
