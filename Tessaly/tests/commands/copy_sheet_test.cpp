// The copy sheet's model between two servers, on previews written by hand:
// its title for one and several items, the source folder of a root item,
// the rule its Copy hands to the queue as the previews stand, the totals
// while previews run, the skipped entries it lists, the symbols of its
// lines, and the previews it stops.
#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/commands/copy_sheet.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

using Line = CopySheetModel::Line;

// Both languages are set before each test, since the sheet's own texts and the texts of server
// problems are chosen separately. Some expectations spell English out, such as "So far 31 files
// and 1 folder", and would fail in another language.
class CopySheet : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
  }
};

CopySheetModel::Place place(const std::string& connection, const std::string& folder) {
  return {connection, "deploy@" + connection + ".example:2222", folder, {}};
}

// The source folder and the lines come from the same paths, so they always agree. The lines get
// the ids 0, 1, 2 in the order of the paths, and the tests hand these ids to setLineState. The
// destination is "beta" throughout, the name the titles expect.
std::shared_ptr<CopySheetModel> sheetOf(const std::vector<Bytes>& paths) {
  return std::make_shared<CopySheetModel>(place("alpha", sourceFolderText(paths)), place("beta", "/srv/in"),
                                          copyLines(paths));
}

// What already stands at the destination is held as a kind, not as a flag. Left unset, it means
// that no entry of that name is there, which is what copyRule and existingNames depend on.
CopyPreview filePreview(const std::string& name, std::uint64_t bytes, bool existing = false) {
  CopyPreview preview;
  preview.name = name;
  preview.kind = CopyPreview::Kind::file;
  preview.files = 1;
  preview.bytes = bytes;
  if (existing) preview.existing = CopyPreview::Kind::file;
  return preview;
}

// The folder counts itself as one folder and weighs 1000 bytes for each file, so the expected
// totals can be worked out by hand: 30 files make 30,000 bytes.
CopyPreview folderPreview(const std::string& name, std::uint64_t files, std::vector<TransferSkipped> skipped = {}) {
  CopyPreview preview;
  preview.name = name;
  preview.kind = CopyPreview::Kind::folder;
  preview.files = files;
  preview.folders = 1;
  preview.bytes = files * 1000;
  preview.skipped = std::move(skipped);
  return preview;
}

ServerProblem missing() {
  return ServerProblem{"problem.missing", {{"name", "d"}, {"folder", "/srv"}}, false, std::nullopt, false};
}

TEST_F(CopySheet, OneItemIsNamedInTheTitleSeveralAreCounted) {
  const auto one = sheetOf({"/srv/site/index.html"});
  EXPECT_EQ(lookOf(*one).title, texts::copyServersTitleOne("index.html", "beta"));
  const auto two = sheetOf({"/srv/site/a", "/srv/site/b"});
  EXPECT_EQ(lookOf(*two).title, texts::copyServersTitleMany("beta", 2));
  EXPECT_EQ(lookOf(*two).throughDevice, texts::copyServersThroughDevice("alpha", "beta"));
  // The source name joins the connection's name and its address with the separator from the texts.
  EXPECT_EQ(lookOf(*two).sourceName, "alpha" + texts::serverVoiceSeparator() + "deploy@alpha.example:2222");
}

TEST_F(CopySheet, TheLinesFollowTheGestureEachNamedByItsLastComponentAndComputing) {
  // A slash at the end must not leave an empty name: "/srv/site/" is named "site". A space in a
  // name is kept as it is, in the name and in the path.
  const std::vector<Line> lines = copyLines({"/srv/site/", "/b c", "/"});
  // Stops the test on a wrong count, because the lines are read by index below.
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].id, std::int64_t(i));
    EXPECT_TRUE(std::holds_alternative<CopySheetModel::Computing>(lines[i].state));
  }
  EXPECT_EQ(lines[0].name, "site");
  EXPECT_EQ(lines[1].name, "b c");
  EXPECT_EQ(lines[1].path, "/b c");
}

TEST_F(CopySheet, TheSourceFolderIsTheFirstItemsFolderAndEmptyForTheRoot) {
  struct Case {
    const char* name;
    std::vector<Bytes> paths;
    std::string folder;
  };
  const Case cases[] = {
      {"a root item", {"/"}, ""},
      {"an item at the top", {"/etc", "/srv/x"}, "/"},
      {"an item in a folder", {"/srv/site/a", "/tmp/b"}, "/srv/site"},
      {"no item", {}, ""},
  };
  // Only the first path decides: "/srv/site/a" followed by "/tmp/b" gives "/srv/site". An item
  // directly under the root gives "/", while the root itself has no folder above it and gives the
  // empty text, as does an empty list.
  for (const Case& c : cases) EXPECT_EQ(sourceFolderText(c.paths), c.folder) << c.name;
}

TEST_F(CopySheet, TheRuleIsAskUntilAPreviewFindsANameThereThenTheChoice) {
  struct Case {
    const char* name;
    std::vector<CopySheetModel::LineState> states;
    // Only a set value is passed on to the sheet, so the rows without one also check what the
    // choice starts as, which is replace.
    std::optional<ConflictChoice> chosen;  // none: left untouched
    ConflictRule rule;
  };
  const CopySheetModel::LineState computing = CopySheetModel::Computing{};
  const CopySheetModel::LineState fresh = CopySheetModel::Ready{filePreview("a", 10)};
  const CopySheetModel::LineState there = CopySheetModel::Ready{filePreview("b", 10, true)};
  const CopySheetModel::LineState failed = CopySheetModel::Failed{missing()};
  // One finished preview that finds its name taken is enough to leave ask, even while another
  // still runs. Without such a preview the choice has no effect: skip chosen over a fresh file
  // still gives ask. Failed previews find nothing, so they leave ask too.
  const Case cases[] = {
      {"Copy while every preview runs", {computing, computing}, std::nullopt, ConflictRule::ask},
      {"Copy while one runs, none there yet", {fresh, computing}, std::nullopt, ConflictRule::ask},
      {"Copy while one runs, one there", {there, computing}, std::nullopt, ConflictRule::replace},
      {"a name there, the choice untouched", {fresh, there}, std::nullopt, ConflictRule::replace},
      {"a name there, keep both chosen", {there, fresh}, ConflictChoice::keepBoth, ConflictRule::keepBoth},
      {"a name there, skip chosen", {there}, ConflictChoice::skip, ConflictRule::skip},
      {"a choice without a name there", {fresh}, ConflictChoice::skip, ConflictRule::ask},
      {"failed previews only", {failed, failed}, std::nullopt, ConflictRule::ask},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> paths;
    // One path is made for each state, so that the index of a state is also the id of its line.
    for (std::size_t i = 0; i < c.states.size(); ++i) paths.push_back("/srv/" + std::to_string(i));
    const auto sheet = sheetOf(paths);
    for (std::size_t i = 0; i < c.states.size(); ++i) sheet->setLineState(std::int64_t(i), c.states[i]);
    if (c.chosen) sheet->choice.set(*c.chosen);
    EXPECT_EQ(sheet->copyRule(), c.rule) << c.name;
    // The sheet shows its notice of existing names exactly when the rule is no longer ask. The two
    // must change together, or the user would be offered a choice that Copy ignores, or have one
    // applied unseen.
    EXPECT_EQ(lookOf(*sheet).existing.has_value(), c.rule != ConflictRule::ask) << c.name;
  }
}

TEST_F(CopySheet, TheNamesThereAreToldWithTheArrivalConnection) {
  const auto sheet = sheetOf({"/srv/a", "/srv/b", "/srv/c"});
  sheet->setLineState(0, CopySheetModel::Ready{filePreview("a", 1, true)});
  sheet->setLineState(1, CopySheetModel::Ready{filePreview("b", 1)});
  sheet->setLineState(2, CopySheetModel::Ready{filePreview("c", 1, true)});
  // The names come in the order of the lines, and "b" is left out because its preview found
  // nothing at the destination.
  EXPECT_EQ(sheet->existingNames(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(lookOf(*sheet).existing, texts::copyServersExisting("beta", "a, c"));
}

TEST_F(CopySheet, TheTotalsSumTheFinishedPreviewsSoFarWhileOneRuns) {
  const auto sheet = sheetOf({"/srv/a", "/srv/b", "/srv/c"});
  sheet->setLineState(0, CopySheetModel::Ready{filePreview("a", 500)});
  sheet->setLineState(1, CopySheetModel::Ready{folderPreview("b", 30)});
  EXPECT_TRUE(sheet->computing());
  // The file adds 1 file and 500 bytes, the folder 30 files, 1 folder and 30,000 bytes: 31 files,
  // 1 folder and 30,500 bytes. The line still running adds nothing, and the words "So far" mark
  // the sum as unfinished.
  EXPECT_EQ(lookOf(*sheet).totals, "So far 31 files and 1 folder, " + formatBytes(30'500));
  // A failure ends a preview just as a result does. It adds nothing to the sums, so only the "So
  // far" goes.
  sheet->setLineState(2, CopySheetModel::Failed{missing()});
  EXPECT_FALSE(sheet->computing());
  EXPECT_EQ(lookOf(*sheet).totals, "31 files and 1 folder, " + formatBytes(30'500));
}

TEST_F(CopySheet, FourSkippedEntriesAreCountedAndThreeListed) {
  const auto sheet = sheetOf({"/srv/a", "/srv/b"});
  // Three entries are skipped in the first line and one in the second. The count runs over both
  // lines and gives 4, while the list stops after three, so "b/l4" is counted but not named. An
  // entry without a target is listed with an empty one.
  sheet->setLineState(0, CopySheetModel::Ready{folderPreview("a", 2, {{"a/l1", "t1"}, {"a/l2", "t2"}, {"a/p", std::nullopt}})});
  sheet->setLineState(1, CopySheetModel::Ready{folderPreview("b", 1, {{"b/l4", "t4"}})});
  const CopySheetLook look = lookOf(*sheet);
  EXPECT_EQ(look.skipped, texts::copyServersSkipped(4));
  EXPECT_EQ(look.skippedItems,
            (std::vector<std::string>{texts::transferSkippedLinksItem("a/l1", "t1"),
                                      texts::transferSkippedLinksItem("a/l2", "t2"),
                                      texts::transferSkippedLinksItem("a/p", "")}));
  // With nothing skipped the text is absent, not a count of zero.
  EXPECT_FALSE(lookOf(*sheetOf({"/srv/a"})).skipped.has_value());
}

TEST_F(CopySheet, ALineShowsTheFolderSymbolOnlyOnceItsPreviewSaysFolder) {
  using State = CopySheetLook::Line::State;
  // The first line is never given a state, so it shows how a line looks while computing. It and
  // the failed line have no preview to tell their kind, and both keep the folder flag false.
  const auto sheet = sheetOf({"/srv/a", "/srv/b", "/srv/c", "/srv/d"});
  sheet->setLineState(1, CopySheetModel::Ready{folderPreview("b", 3)});
  sheet->setLineState(2, CopySheetModel::Ready{filePreview("c", 2048)});
  sheet->setLineState(3, CopySheetModel::Failed{missing()});
  const std::vector<CopySheetLook::Line> lines = lookOf(*sheet).lines;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (CopySheetLook::Line{0, false, "a", State::computing, texts::copyServersComputing()}));
  EXPECT_EQ(lines[1], (CopySheetLook::Line{1, true, "b", State::ready, texts::copyServersFolder(3, formatBytes(3000))}));
  EXPECT_EQ(lines[2], (CopySheetLook::Line{2, false, "c", State::ready, texts::copyServersFile(formatBytes(2048))}));
  // A failed line shows the problem's own text in place of a size.
  EXPECT_EQ(lines[3], (CopySheetLook::Line{3, false, "d", State::failed, missing().text()}));
}

TEST_F(CopySheet, ALineOfAnotherIdChangesNothingAndTellsNoOne) {
  const auto sheet = sheetOf({"/srv/a"});
  int told = 0;
  sheet->lineObservers().observe([&] { ++told; });
  // The sheet has one line, with id 0, so id 7 matches none. A late answer for an unknown line
  // must neither change a state nor wake the observers.
  sheet->setLineState(7, CopySheetModel::Ready{filePreview("a", 1)});
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(sheet->computing());
  sheet->setLineState(0, CopySheetModel::Ready{filePreview("a", 1)});
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(sheet->computing());
}

TEST_F(CopySheet, StoppingCancelsEveryPreviewStillRunningAndSoDoesTheSheetGoing) {
  auto sheet = sheetOf({"/srv/a", "/srv/b"});
  const auto first = std::make_shared<Task>();
  const auto second = std::make_shared<Task>();
  // The test keeps its own pointer to each task, so it can still ask whether a task was cancelled
  // after the sheet has let go of it.
  sheet->tasks = {first, second};
  sheet->stopTasks();
  EXPECT_TRUE(first->isCancelled());
  EXPECT_TRUE(second->isCancelled());
  EXPECT_TRUE(sheet->tasks.empty());

  const auto third = std::make_shared<Task>();
  sheet->tasks = {third};
  // This drops the test's only reference to the sheet. No stopTasks call comes before it, so the
  // cancelling has to come from the sheet's destruction.
  sheet.reset();
  EXPECT_TRUE(third->isCancelled());
}

TEST_F(CopySheet, EachChoiceMapsOntoItsRule) {
  EXPECT_EQ(ruleOfChoice(ConflictChoice::replace), ConflictRule::replace);
  EXPECT_EQ(ruleOfChoice(ConflictChoice::skip), ConflictRule::skip);
  EXPECT_EQ(ruleOfChoice(ConflictChoice::keepBoth), ConflictRule::keepBoth);
}

}  // namespace
}  // namespace tessaly::app
