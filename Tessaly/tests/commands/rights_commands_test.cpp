/*
 * Follows a change of permission bits from the choice to the disk. A plan is made from the chosen
 * rows or the folder shown, a sheet model turns edits into a decision, and the decision becomes
 * nothing, a list of modes item by item, or one change inside a folder. The first tests compare
 * these values without touching a file. The RightsCommands tests apply decisions to real files
 * through a window that records calls, problems and undo steps. Applying returns before the work
 * is done, so they run the event loop until it has settled before they read modes back.
 */
#include "models/commands/rights_commands.h"

#include <gtest/gtest.h>

#include "api/constants.h"
#include "models/bridge/texts.h"
#include "tests/commands/rights_bed.h"

namespace tessaly::app {
namespace {

// --- What the sheet is opened with --------------------------------------------------------------

RightsTarget row(Bytes path, std::uint32_t rights, FolderRowKind kind = FolderRowKind::file) {
  // The rights go in as given, type bits included: 0100644 for a plain file, 040755 for a folder.
  // Cutting them down to the mode is left to the code under test.
  return {std::move(path), rights, kind};
}

// Answers for the visitors' reach itself, so that a plan can be made without a session. Each test
// gets a fresh fixture, so the log of questions starts empty.
class RightsPlans : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  // Gives one answer for each path, as the sheet pairs answers with items by position.
  VisitorsReach reach = [this](const std::vector<Bytes>& paths) {
    asked.push_back(paths);
    return std::vector<bool>(paths.size(), true);
  };
  // One entry for each call and not for each path, so a test can tell one question about two paths
  // from two questions.
  std::vector<std::vector<Bytes>> asked;
};

TEST_F(RightsPlans, EditRightsWithNothingChosenOpensNothing) {
  // With no rows, a plan needs both a folder shown and the wish to change its inside. The first
  // call lacks the wish and the second lacks the folder.
  EXPECT_EQ(planRightsSheet({}, Bytes("/srv/site"), false, "/home/ann", reach), std::nullopt);
  EXPECT_EQ(planRightsSheet({}, std::nullopt, true, "/home/ann", reach), std::nullopt)
      << "a search listing designates no folder";
}

// With no rows there is no mode to show, so modes and targets stay empty and only firstPath tells
// which folder the decision is for.
TEST_F(RightsPlans, ApplyRightsInsideWithNothingChosenIsForTheFolderShown) {
  const auto plan = planRightsSheet({}, Bytes("/srv/site"), true, "/home/ann", reach);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->input.title, texts::rightsSheetTitle("site"));
  EXPECT_TRUE(plan->input.modes.empty());
  EXPECT_TRUE(plan->input.isFolder);
  EXPECT_TRUE(plan->input.insideAllowed);
  EXPECT_TRUE(plan->input.openedForInside);
  EXPECT_EQ(plan->input.reached, std::vector<bool>{true});
  // The question is about the folder itself, asked once.
  EXPECT_EQ(asked, (std::vector<std::vector<Bytes>>{{"/srv/site"}}));
  EXPECT_EQ(plan->firstPath, "/srv/site");
  EXPECT_TRUE(plan->targets.empty());

  // The home is /home/ann, and both /home and / contain it. The sheet still opens for each of the
  // three, but the model starts with the inside switched off although the plan was asked for with
  // it on.
  for (const char* home : {"/home/ann", "/home", "/"}) {
    const auto held = planRightsSheet({}, Bytes(home), true, "/home/ann", reach);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->input.insideAllowed) << home << " is or holds the home";
    EXPECT_FALSE(RightsSheetModel(held->input).inside());
  }
}

// The row's kind and the number of rows decide isFolder. A single link to a folder gives false,
// and so do two files.
TEST_F(RightsPlans, OneFolderIsAFolderButALinkToOneAndSeveralItemsAreNot) {
  auto folder = planRightsSheet({row("/srv/a", 040755, FolderRowKind::folder)}, std::nullopt, false, "/home/ann", reach);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->input.isFolder);
  EXPECT_FALSE(folder->input.openedForInside);
  // The sheet gets the mode with its type bits still on, 040755 and not 0755.
  EXPECT_EQ(folder->input.modes, std::vector<std::uint32_t>{040755});
  EXPECT_EQ(folder->subject, "a");

  auto link = planRightsSheet({row("/srv/l", 0120777, FolderRowKind::linkToFolder)}, std::nullopt, false,
                              "/home/ann", reach);
  EXPECT_FALSE(link->input.isFolder);

  // The inside is asked for here as well, and that does not turn two files into a folder.
  auto two = planRightsSheet({row("/srv/a", 0100644), row("/srv/b", 0100600)}, std::nullopt, true, "/home/ann", reach);
  ASSERT_TRUE(two);
  EXPECT_FALSE(two->input.isFolder);
  EXPECT_EQ(two->input.title, texts::rightsSheetTitleMany(2));
  EXPECT_EQ(two->subject, texts::inspectorMany(2));
  EXPECT_EQ(two->input.reached, (std::vector<bool>{true, true}));
  // Both paths go out in one question, in the order of the rows. Only the last entry is looked at
  // because the plans above may have asked too.
  EXPECT_EQ(asked.back(), (std::vector<Bytes>{"/srv/a", "/srv/b"}));
}

// --- Grouping and what a decision does -------------------------------------------------------

struct GroupCase {
  // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
  // underscores, so it must hold no spaces.
  const char* name;
  ModeChanges changes;
  std::vector<ModeGroup> groups;
};

class Grouping : public ::testing::TestWithParam<GroupCase> {};

// The order is part of the result. Modes 0444, 0400, 0444 for /a, /b, /c give the group 0444 with
// /a and /c first, then 0400 with /b, though /c came after /b.
TEST_P(Grouping, OneGroupPerModeInTheOrderModesFirstCome) {
  EXPECT_EQ(groupByMode(GetParam().changes), GetParam().groups);
}

// In the last case 0100644 loses its file type and joins 0644, while 04644 keeps its setuid bit
// and so makes a group of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, Grouping,
    ::testing::Values(
        GroupCase{"None", {}, {}},
        GroupCase{"FourFilesToOneMode",
                  {{"/a", 0600}, {"/b", 0600}, {"/c", 0600}, {"/d", 0600}},
                  {{0600, {"/a", "/b", "/c", "/d"}}}},
        GroupCase{"TwoModesKeepTheirPathsInOrder",
                  {{"/a", 0444}, {"/b", 0400}, {"/c", 0444}},
                  {{0444, {"/a", "/c"}}, {0400, {"/b"}}}},
        GroupCase{"TypeBitsAreNoPartOfTheMode", {{"/a", 0100644}, {"/b", 04644}, {"/c", 0644}},
                  {{0644, {"/a", "/c"}}, {04644, {"/b"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// /b already has 0600 once the type bits of 0100600 are dropped, so it is in neither list. The
// first list holds the new modes and the second the old ones for Undo, also without type bits:
// 0100640 comes back as 0640.
TEST(RightsApplication, OnlyItemsWhoseRightsChangeAreChangedAndUndone) {
  const std::vector<RightsTarget> targets{row("/a", 0100644), row("/b", 0100600), row("/c", 0100640)};
  const RightsDecision decision{rights_choice(0600), std::nullopt, std::nullopt};
  EXPECT_EQ(applicationOf(decision, targets, "/a"),
            (RightsApplication{RightsApplication::ItemByItem{{{"/a", 0600}, {"/c", 0600}}, {{"/a", 0644}, {"/c", 0640}}}}));
  // When no item is left to change the result is Nothing, not an ItemByItem with empty lists, so
  // the caller has no empty call to send.
  EXPECT_EQ(applicationOf(decision, {row("/b", 0100600)}, "/b"), RightsApplication{RightsApplication::Nothing{}});
}

// A decision holds the choice for the item itself, then the mode for files inside, then the one
// for folders inside. Choosing 0755 for a folder that has 0755 leaves mode unset and exact false.
TEST(RightsApplication, AChangeInsideSendsNoOwnModeWhenTheFoldersBoxesWereLeftAlone) {
  const std::vector<RightsTarget> folder{row("/f", 040755, FolderRowKind::folder)};
  RightsChange inside;
  inside.inside_files = 0644;
  EXPECT_EQ(applicationOf({rights_choice(0755), 0644, std::nullopt}, folder, "/f"),
            (RightsApplication{RightsApplication::Inside{"/f", inside}}));
  // Still holds inside_files 0644 from above. Now 0750 differs from the folder's 0755, so its own
  // mode is sent too, with exact set.
  inside.mode = 0750;
  inside.exact = true;
  inside.inside_folders = 0750;
  EXPECT_EQ(applicationOf({rights_choice(0750), 0644, 0750}, folder, "/f"),
            (RightsApplication{RightsApplication::Inside{"/f", inside}}));
  // With no target there is no own mode to compare, and the path can come only from the last
  // argument.
  EXPECT_EQ(applicationOf({{}, std::nullopt, 0700}, {}, "/f"),
            (RightsApplication{RightsApplication::Inside{"/f", {std::nullopt, std::nullopt, 0700, false}}}))
      << "the inside of the folder shown";
}

// escape is an index into the buttons, so 0 means that leaving the question by the Escape key
// picks Cancel. The text names the mode for folders before the one for files.
TEST(RightsApplication, TheWebRightsQuestionCancelsByDefaultAndSaysFoldersThenFiles) {
  setCurrentTexts(Texts::forLanguage("en"));
  const RightsChange web = web_rights();
  const AlertSpec alert = webRightsAlert("/srv/site");
  EXPECT_EQ(alert.message, texts::rightsWebTitle("site"));
  EXPECT_EQ(alert.informative,
            texts::rightsWebText(modeDigits(web.inside_folders.value_or(0)), modeDigits(web.inside_files.value_or(0))));
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::commonCancel(), texts::rightsWebRestore()}));
  EXPECT_EQ(alert.escape, 0);
}

// Only the code problem.denied is reworded here. The other problem has the same fields apart from
// its code and keeps its own text.
TEST(RightsApplication, ARefusalByTheServersRightsSaysOnlyTheOwnerMay) {
  setCurrentTexts(Texts::forLanguage("en"));
  EXPECT_EQ(rightsFailureText({"problem.denied", {{"name", "a"}}, false, std::nullopt, false}), texts::rightsOwnerOnly());
  const ServerProblem other{"problem.missing", {{"name", "a"}}, false, std::nullopt, false};
  EXPECT_EQ(rightsFailureText(other), other.text());
}

// --- Against the real core ------------------------------------------------------------------

using Call = RecordingOperations::Call;

// The change expected in calls made item by item: a whole mode with exact set and both inside
// fields empty. Calls are compared as values, so a stray inside field would fail the test.
RightsChange modeChange(std::uint32_t mode) {
  RightsChange change;
  change.mode = mode;
  change.exact = true;
  return change;
}

// Adds nothing to the bed and only gives these tests a suite name of their own. The window, the
// live session and the helpers for files come from RightsBed.
class RightsCommands : public RightsBed {};

// Doing takes one call, as all four files go to 0600. Undoing takes two, because a, b and c came
// from 0644 and d from 0640.
TEST_F(RightsCommands, FilesGoingToOneModeGoInOneCallAndUndoAndRedoAlternate) {
  const fs::path folder = ownedFolder();
  const fs::path a = file(folder / "a", 0644), b = file(folder / "b", 0644), c = file(folder / "c", 0644),
                 d = file(folder / "d", 0640);
  const RightsSheetPlan plan = planFor({a, b, c, d});
  RightsSheetModel sheet(plan.input);
  sheet.editDigits("600");
  ASSERT_TRUE(sheet.canApply());
  applyRightsDecision(window_, sheet.decision(), plan);
  // The modes, the calls and the undo step can be checked only after this, since applying returns
  // while the work is still under way.
  ASSERT_TRUE(testing::runUntil([&] { return settled(); }, WAIT_MS));
  EXPECT_EQ(window_->activities, std::vector<std::string>{texts::serverOperationRightsChanging(texts::inspectorMany(4))});
  EXPECT_EQ(window_->ops->calls, (std::vector<Call>{{{a.string(), b.string(), c.string(), d.string()}, modeChange(0600)}}));
  for (const fs::path& path : {a, b, c, d}) EXPECT_EQ(modeOf(path), 0600u) << path;
  EXPECT_TRUE(window_->problems.empty());
  ASSERT_EQ(window_->undo.size(), 1u);
  EXPECT_EQ(window_->undo[0].name, texts::serverUndoRights());

  // Emptied so that the comparison below sees the calls of Undo alone.
  window_->ops->calls.clear();
  // Running a step gives back the step that reverses it, so undo, redo and undo again are each
  // made from the one before.
  std::optional<UndoStep> redo = run(window_->undo[0]);
  ASSERT_TRUE(redo);
  EXPECT_EQ(redo->name, texts::serverUndoRights());
  EXPECT_EQ(window_->ops->calls,
            (std::vector<Call>{{{a.string(), b.string(), c.string()}, modeChange(0644)}, {{d.string()}, modeChange(0640)}}));
  EXPECT_EQ(modeOf(a), 0644u);
  EXPECT_EQ(modeOf(d), 0640u);

  std::optional<UndoStep> again = run(*redo);
  ASSERT_TRUE(again);
  EXPECT_EQ(modeOf(a), 0600u);
  EXPECT_EQ(modeOf(d), 0600u);
  ASSERT_TRUE(run(*again));
  EXPECT_EQ(modeOf(c), 0644u);
  EXPECT_EQ(window_->undo.size(), 1u) << "undo and redo register nothing of their own";
}

// Taking away 0200 turns 0644 into 0444 and 0600 into 0400. The other boxes keep each file's own
// bits, which is why one decision ends in two modes.
TEST_F(RightsCommands, TwoTargetModesAreTwoCallsAndOneUndoStepPutsBothBack) {
  const fs::path folder = ownedFolder();
  const fs::path x = file(folder / "x", 0644), y = file(folder / "y", 0600);
  const RightsSheetPlan plan = planFor({x, y});
  RightsSheetModel sheet(plan.input);
  sheet.decide(1, false);  // the owner's write
  applyRightsDecision(window_, sheet.decision(), plan);
  ASSERT_TRUE(testing::runUntil([&] { return settled(); }, WAIT_MS));
  EXPECT_EQ(window_->ops->calls, (std::vector<Call>{{{x.string()}, modeChange(0444)}, {{y.string()}, modeChange(0400)}}));
  EXPECT_EQ(modeOf(x), 0444u);
  EXPECT_EQ(modeOf(y), 0400u);
  ASSERT_EQ(window_->undo.size(), 1u);
  ASSERT_TRUE(run(window_->undo[0]));
  EXPECT_EQ(modeOf(x), 0644u);
  EXPECT_EQ(modeOf(y), 0600u);
}

TEST_F(RightsCommands, AnItemTheServerRefusesIsToldOnceAsTheOwnersAndLeavesNoUndo) {
  const fs::path folder = ownedFolder();
  const fs::path mine = file(folder / "mine", 0644);
  const fs::path theirs = folder / "theirs";
  write(theirs, "root's");  // root's, not the account's
  // Fixes the mode at the start, so that 0644 found at the end means the refused change left the
  // file alone.
  ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
  const RightsSheetPlan plan = planFor({mine, theirs});
  RightsSheetModel sheet(plan.input);
  sheet.editDigits("600");
  applyRightsDecision(window_, sheet.decision(), plan);
  ASSERT_TRUE(testing::runUntil([&] { return settled(); }, WAIT_MS));
  EXPECT_EQ(modeOf(mine), 0600u) << "the other items change";
  EXPECT_EQ(modeOf(theirs), 0644u);
  ASSERT_EQ(window_->problems.size(), 1u);
  EXPECT_EQ(window_->problems[0].title, "The rights of 2 items could not be changed");
  EXPECT_EQ(window_->problems[0].text, texts::rightsOwnerOnly());
  EXPECT_EQ(window_->problems[0].problem.code, "");
  EXPECT_TRUE(window_->problems[0].problem.canRetry);
  // No step is filed for the whole decision, although mine did change.
  EXPECT_TRUE(window_->undo.empty());
  EXPECT_EQ(window_->rereads, 1) << "the inspector reads the rights the items really have";
  EXPECT_GE(window_->flushes, 1);
}

// A sheet nobody edited decides on the mode the file already has, so the application comes out as
// Nothing and no activity is begun.
TEST_F(RightsCommands, ADecisionThatChangesNothingStartsNothing) {
  const fs::path folder = ownedFolder();
  const fs::path a = file(folder / "a", 0644);
  const RightsSheetPlan plan = planFor({a});
  applyRightsDecision(window_, RightsSheetModel(plan.input).decision(), plan);
  // There is no end to wait for when nothing should start, so what is pending is run once before
  // looking.
  testing::drain();
  EXPECT_TRUE(window_->activities.empty());
  EXPECT_TRUE(window_->ops->calls.empty());
  EXPECT_TRUE(window_->undo.empty());
}

// The inside starts at 0600 for the file and 0700 for the subfolder, both different from what the
// sheet offers, so the new modes show that the change reached them.
TEST_F(RightsCommands, AChangeInsideAFolderIsOneOperationWithoutTheFoldersOwnMode) {
  const fs::path folder = ownedFolder();
  fs::create_directories(folder / "sub");
  own(folder / "sub");
  const fs::path inner = file(folder / "sub" / "page.html", 0600);
  ASSERT_EQ(::chmod((folder / "sub").c_str(), 0700), 0);
  auto plan = planRightsSheet({}, Bytes(folder.string()), true, live_->session()->home(),
                              [&](const std::vector<Bytes>& paths) { return live_->session()->visitors_reach(paths); });
  ASSERT_TRUE(plan);
  RightsSheetModel sheet(plan->input);
  ASSERT_TRUE(sheet.canApply());
  // No edit is made: a sheet opened for the inside already offers 0644 for files and 0755 for
  // folders.
  applyRightsDecision(window_, sheet.decision(), *plan);
  ASSERT_TRUE(testing::runUntil([&] { return !window_->operationResults.empty(); }, WAIT_MS));
  EXPECT_EQ(window_->operationTitles, std::vector<std::string>{texts::serverOperationRights(plan->subject)});
  // mode stays unset and exact false, which is how the call says that the folder's own rights are
  // not to be touched.
  RightsChange inside;
  inside.inside_files = 0644;
  inside.inside_folders = 0755;
  EXPECT_EQ(window_->ops->calls, (std::vector<Call>{{{folder.string()}, inside}}));
  ASSERT_TRUE(window_->operationResults[0]);
  EXPECT_EQ(window_->operationResults[0]->second, texts::serverOperationRightsDone(window_->operationResults[0]->first.done));
  EXPECT_EQ(modeOf(inner), 0644u);
  EXPECT_EQ(modeOf(folder / "sub"), 0755u);
  EXPECT_TRUE(window_->undo.empty()) << "a change inside a folder is not undone";
  EXPECT_TRUE(window_->activities.empty());
}

// The special bits are the user's to take away: Undo puts back the mode
// whole, and digits typed with their fourth one set the special bits they
// name, none included, where three digits keep each item's own.
TEST_F(RightsCommands, SpecialBitsAreUndoneAndClearedByFourDigits) {
  const fs::path folder = ownedFolder();
  const fs::path tool = file(folder / "tool", 0644);
  RightsSheetPlan plan = planFor({tool});
  RightsSheetModel sheet(plan.input);
  // The first of four digits names the special bits, so 4755 is setuid with 0755.
  sheet.editDigits("4755");
  ASSERT_TRUE(sheet.canApply());
  applyRightsDecision(window_, sheet.decision(), plan);
  ASSERT_TRUE(testing::runUntil([&] { return settled(); }, WAIT_MS));
  EXPECT_EQ(modeOf(tool), 04755u);
  ASSERT_EQ(window_->undo.size(), 1u);
  std::optional<UndoStep> redo = run(window_->undo[0]);
  ASSERT_TRUE(redo);
  EXPECT_EQ(modeOf(tool), 0644u) << "Undo puts the setuid bit away too";
  ASSERT_TRUE(run(*redo));
  EXPECT_EQ(modeOf(tool), 04755u);

  // This goes past the window, so the plan has to be made again: the old one still holds 0644 as
  // the file's mode.
  ASSERT_EQ(::chmod(tool.c_str(), 04644), 0);
  plan = planFor({tool});
  // The file has 04644. Typing 644 keeps its setuid bit and gives 04644 again, so there is nothing
  // to apply, and the letters act alike. Typing 0644 names no special bit and gives 0644, which is
  // a change.
  const struct {
    const char* typed;
    bool applies;
  } cases[] = {{"644", false}, {"rw-r--r--", false}, {"0644", true}};
  for (const auto& c : cases) {
    RightsSheetModel typed(plan.input);
    typed.editDigits(c.typed);
    EXPECT_EQ(typed.canApply(), c.applies) << c.typed;
  }
  RightsSheetModel clearing(plan.input);
  clearing.editDigits("0644");
  applyRightsDecision(window_, clearing.decision(), plan);
  ASSERT_TRUE(testing::runUntil([&] { return settled(); }, WAIT_MS));
  EXPECT_EQ(modeOf(tool), 0644u);
}

// A change inside a folder files no step, and none of the steps it acted
// under stays: Undo would put back modes that are no longer the ones it set.
TEST_F(RightsCommands, AChangeInsideAFolderTakesOutTheStepsItActedUnder) {
  // A level below the owned folder, so that beside can lie next to it and outside the change.
  const fs::path folder = ownedFolder() / "site";
  fs::create_directories(folder);
  own(folder);
  const fs::path inner = file(folder / "inner", 0644);
  const fs::path beside = file(folder.parent_path() / "beside", 0644);
  // Applied one file at a time to get two undo steps, one for a path inside the folder and one for
  // a path outside.
  for (const fs::path& path : {inner, beside}) {
    const RightsSheetPlan plan = planFor({path});
    RightsSheetModel sheet(plan.input);
    sheet.editDigits("600");
    applyRightsDecision(window_, sheet.decision(), plan);
    ASSERT_TRUE(testing::runUntil([&] { return settled(); }, WAIT_MS));
  }
  ASSERT_EQ(window_->undo.size(), 2u);
  auto plan = planRightsSheet({}, Bytes(folder.string()), true, live_->session()->home(), nullptr);
  ASSERT_TRUE(plan);
  RightsSheetModel sheet(plan->input);
  // Leaves the folders inside alone, so only files are given a mode, 0640.
  sheet.setFolders(false);
  sheet.setFilesMode("640");
  applyRightsDecision(window_, sheet.decision(), *plan);
  ASSERT_TRUE(testing::runUntil([&] { return !window_->operationResults.empty(); }, WAIT_MS));
  EXPECT_EQ(modeOf(inner), 0640u);

  // Only the step of the item outside the folder is left to undo.
  ASSERT_EQ(window_->undo.size(), 1u);
  // modesOf names the paths whose modes a step puts back. The step for inner is gone because its
  // path lies under the folder.
  EXPECT_EQ(window_->undo[0].modesOf, std::vector<std::string>{beside.string()});
  // The count has grown with the changes above, so the wait below needs its value from before the
  // undo.
  const int flushed = window_->flushes;
  window_->history.undo();
  // Its end is when the window is shown what changed.
  ASSERT_TRUE(testing::runUntil([&] { return window_->flushes > flushed; }, WAIT_MS));
  EXPECT_EQ(modeOf(beside), 0644u);
  EXPECT_FALSE(window_->history.undoName());
  // The history is empty now, and a further undo must do nothing.
  window_->history.undo();
  testing::drain();
  EXPECT_EQ(modeOf(inner), 0640u) << "nothing undoes the change inside";
}

TEST_F(RightsCommands, RestoringTheWebRightsSendsThemForTheFolder) {
  const fs::path folder = ownedFolder();
  const fs::path page = file(folder / "index.html", 0600);
  restoreWebRights(window_, folder.string());
  ASSERT_TRUE(testing::runUntil([&] { return !window_->operationResults.empty(); }, WAIT_MS));
  // The folder goes out as the one path with the web rights unaltered, and the page inside gets
  // its mode through inside_files.
  EXPECT_EQ(window_->ops->calls, (std::vector<Call>{{{folder.string()}, web_rights()}}));
  ASSERT_TRUE(window_->operationResults[0]);
  EXPECT_EQ(modeOf(page), web_rights().inside_files.value_or(0) & 07777);
}

TEST_F(RightsCommands, AWindowWithoutASessionStartsNothing) {
  // Stands for a window with no session. The decision below would take the file from 0644 to 0600,
  // so only the missing operations can keep it from starting.
  window_->ops.reset();
  const fs::path folder = ownedFolder();
  const RightsSheetPlan plan = planFor({file(folder / "a", 0644)});
  applyRightsDecision(window_, {rights_choice(0600), std::nullopt, std::nullopt}, plan);
  restoreWebRights(window_, folder.string());
  testing::drain();
  EXPECT_TRUE(window_->activities.empty());
  EXPECT_TRUE(window_->operationTitles.empty());
}

}  // namespace
}  // namespace tessaly::app
