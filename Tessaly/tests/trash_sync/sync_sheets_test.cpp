// The sheet that links a point (its exclusions, its warnings, its
// suggestion) and the sheet that previews a synchronisation (what it shows
// and which button runs it), on values written by hand and folders of the
// test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>

#include "models/bridge/texts.h"
#include "models/trash_sync/sync_link_sheet.h"
#include "models/trash_sync/sync_preview_sheet.h"
#include "models/folders/server_format.h"
#include "api/records.h"

namespace tessaly::app {
namespace {

class SyncSheets : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(folder.isValid());
  }
  std::string local() const { return folder.path().toStdString(); }
  QTemporaryDir folder;
};

SyncPointSummary pointOn(const std::string& local) {
  SyncPointSummary point;
  point.id = "P1";
  point.folder = "/srv/site";
  point.name = "site";
  point.local = local;
  point.excluded = {"cache/", "*.log", "/wp-content/uploads/"};
  return point;
}

TEST(SyncExclusions, OnePatternALineWhateverTheLineEndsTrimmedAndEmptyLinesDropped) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> patterns;
  };
  const Case cases[] = {
      {"CR LF lines, spaces, an empty line", "\r\n  cache/  \r\n\r\n*.log\r\n", {"cache/", "*.log"}},
      {"tabs and a no-break space", "\tcache/\u00a0\n*.log", {"cache/", "*.log"}},
      {"the other breaks", "a\rb\u2028c\u2029d\u0085e\x0b" "f\x0cg", {"a", "b", "c", "d", "e", "f", "g"}},
      {"duplicates stay, order kept", "b\na\nb", {"b", "a", "b"}},
      {"spaces inside stay", " my file.txt ", {"my file.txt"}},
      {"blank", " \n\t\n", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(excludedPatterns(c.text), c.patterns) << c.name;
}

TEST_F(SyncSheets, ANewPointIsLinkedOnceAFolderIsChosen) {
  SyncLinkSheetModel model("site", std::nullopt);
  EXPECT_TRUE(model.isNew);
  EXPECT_EQ(model.title(), texts::syncLinkTitle("site"));
  EXPECT_EQ(model.confirmTitle(), texts::syncLinkLink());
  EXPECT_EQ(model.local.get(), "");
  EXPECT_EQ(model.warning(), SyncLinkWarning::none) << "nothing chosen warns of nothing";
  EXPECT_FALSE(model.canConfirm());
  model.chose(std::nullopt);
  EXPECT_EQ(model.local.get(), "") << "a cancelled chooser changes nothing";
  model.chose(local());
  EXPECT_EQ(model.local.get(), local());
  EXPECT_TRUE(model.canConfirm());
  model.chose(std::nullopt);
  EXPECT_EQ(model.local.get(), local());
}

TEST_F(SyncSheets, AnEditedPointShowsItsPatternsOnePerLineAndWarnsOfItsMissingFolder) {
  const std::string gone = local() + "/gone";
  SyncLinkSheetModel model("site", pointOn(gone));
  EXPECT_FALSE(model.isNew);
  EXPECT_EQ(model.title(), texts::syncEditTitle("site"));
  EXPECT_EQ(model.confirmTitle(), texts::syncEditSave());
  EXPECT_EQ(model.excluded.get(), "cache/\n*.log\n/wp-content/uploads/");
  EXPECT_EQ(model.local.get(), gone);
  EXPECT_EQ(model.warning(), SyncLinkWarning::localMissing);
  EXPECT_EQ(model.warningText(), texts::syncStateLocalMissing());
  EXPECT_FALSE(model.canConfirm());
  // A file is no folder either.
  std::ofstream(gone) << "a file\n";
  EXPECT_EQ(model.warning(), SyncLinkWarning::localMissing);
  model.chose(local());
  EXPECT_EQ(model.warning(), SyncLinkWarning::none);
  EXPECT_TRUE(model.canConfirm());
}

TEST_F(SyncSheets, TheRootAndTheHomeFolderAreTooWideAndNamed) {
  for (const std::string& wide : {std::string("/"), QDir::homePath().toStdString()}) {
    SyncLinkSheetModel model("site", std::nullopt);
    model.chose(wide);
    EXPECT_EQ(model.warning(), SyncLinkWarning::localTooWide) << wide;
    EXPECT_EQ(model.warningText(), texts::syncLinkLocalTooWide(wide));
    EXPECT_NE(model.warningText().find(wide), std::string::npos);
    EXPECT_FALSE(model.canConfirm()) << wide;
  }
  EXPECT_FALSE(localTooWide("/no/such/folder/at/all")) << "a path that does not exist is never too wide";
}

TEST_F(SyncSheets, ASuggestionShowsWithoutItsSlashesOnANewPointOnly) {
  SyncLinkSheetModel fresh("site", std::nullopt);
  EXPECT_FALSE(fresh.showsSuggestion());
  fresh.suggestion.set(SuggestedExclusionsSummary{SuggestedExclusionsSummary::Software::wordPress,
                                                  {"/wp-content/uploads/", "//wp-content/cache/", "*.tmp"}});
  EXPECT_TRUE(fresh.showsSuggestion());
  EXPECT_TRUE(fresh.keepsSuggested.get());
  EXPECT_EQ(fresh.suggestionNote(), texts::syncLinkWordpressNote("wp-content/uploads/, wp-content/cache/, *.tmp"));

  SyncLinkSheetModel edited("site", pointOn(local()));
  edited.suggestion.set(fresh.suggestion.get());
  EXPECT_FALSE(edited.showsSuggestion()) << "an existing point never shows it";
}

// --- The preview -------------------------------------------------------------------

SyncPreviewItem file(std::string path, std::uint64_t size = 10) { return {std::move(path), size, false}; }
SyncPreviewItem folderItem(std::string path) { return {std::move(path), 0, true}; }

SyncPreviewSummary withRemovals(std::size_t count, bool asks) {
  SyncPreviewSummary summary;
  for (std::size_t i = 0; i < count; ++i) {
    summary.toDelete.push_back(file("gone-" + std::to_string(i) + ".html"));
    summary.deletions.push_back({"gone-" + std::to_string(i) + ".html", false, 0});
  }
  summary.asksDeletions = asks;
  summary.serverItems = 40;
  return summary;
}

std::unique_ptr<SyncPreviewSheetModel> previewOf(SyncWay way, std::optional<SyncPreviewSummary> summary,
                                                 bool keepDeleted = false) {
  SyncPointSummary point = pointOn("/home/me/site");
  point.keepsDeleted = keepDeleted;
  auto model = std::make_unique<SyncPreviewSheetModel>(point, way, "/srv/site");
  if (summary) model->setState(SyncPreviewSheetModel::Ready{*summary});
  return model;
}

TEST_F(SyncSheets, APreviewStartsReadingWithThePointsOptions) {
  SyncPointSummary point = pointOn(local());
  point.keepsDeleted = true;
  point.skipsPreview = true;
  SyncPreviewSheetModel model(point, SyncWay::toServer, "/srv/site");
  EXPECT_TRUE(std::holds_alternative<SyncPreviewSheetModel::Reading>(model.state()));
  EXPECT_TRUE(model.keepDeleted.get());
  EXPECT_TRUE(model.skipPreview.get());
  EXPECT_FALSE(model.deletionsConfirmed.get());
  EXPECT_FALSE(model.stopped.get());
  EXPECT_EQ(model.tag.get(), ConnectionTag{});
  const SyncPreviewLook look = lookOf(model);
  EXPECT_EQ(look.content, SyncPreviewLook::Content::reading);
  EXPECT_EQ(look.action, SyncPreviewLook::Action::none);
  EXPECT_EQ(look.from, local());
  EXPECT_EQ(look.to, "/srv/site");
  EXPECT_TRUE(look.toIsServer);
  int told = 0;
  model.stateObservers().observe([&] { ++told; });
  model.setState(SyncPreviewSheetModel::Reading{});
  EXPECT_EQ(told, 1) << "every assignment of the state is told";
}

TEST_F(SyncSheets, WhatThePreviewOffersFollowsItsWorkAndTheKeepDeletedOption) {
  SyncPreviewSummary sendAndRemove = withRemovals(3, false);
  sendAndRemove.toSend = {file("new.html")};
  sendAndRemove.bytes = 2048;
  using Action = SyncPreviewLook::Action;
  struct Case {
    const char* name;
    SyncPreviewSummary summary;
    bool keepDeleted;
    bool confirmed;
    bool upToDate;
    bool removals;
    Action action;
    bool enabled;
  };
  const Case cases[] = {
      {"nothing to do", SyncPreviewSummary{}, false, false, true, false, Action::none, false},
      {"removals only, kept", withRemovals(3, false), true, false, true, false, Action::none, false},
      {"removals only", withRemovals(3, false), false, false, false, true, Action::guarded, true},
      {"many removals, box unticked", withRemovals(30, true), false, false, false, true, Action::guarded, false},
      {"many removals, box ticked", withRemovals(30, true), false, true, false, true, Action::guarded, true},
      {"sending and removals, kept", sendAndRemove, true, false, false, false, Action::defaultButton, true},
      {"many removals kept, box unticked", [&] {
         SyncPreviewSummary s = withRemovals(30, true);
         s.toSend = {file("a")};
         return s;
       }(), true, false, false, false, Action::defaultButton, true},
  };
  for (const Case& c : cases) {
    auto model = previewOf(SyncWay::toServer, c.summary);
    model->keepDeleted.set(c.keepDeleted);
    model->deletionsConfirmed.set(c.confirmed);
    const SyncPreviewLook look = lookOf(*model);
    EXPECT_EQ(look.upToDate.has_value(), c.upToDate) << c.name;
    EXPECT_EQ(look.removals, c.removals) << c.name;
    EXPECT_EQ(look.action, c.action) << c.name;
    EXPECT_EQ(look.actionEnabled, c.enabled) << c.name;
    EXPECT_EQ(model->hasWork(c.summary), c.action != Action::none) << c.name;
    if (look.upToDate) {
      EXPECT_EQ(*look.upToDate, texts::syncPreviewUpToDate()) << c.name;
    }
    if (look.action != Action::none) {
      EXPECT_EQ(look.actionTitle, texts::syncPreviewSynchronize()) << c.name;
    }
    EXPECT_EQ(look.keepDeletedBox, !c.summary.toDelete.empty()) << c.name;
    EXPECT_TRUE(look.skipBox) << c.name;
  }
}

TEST_F(SyncSheets, TheRemovalsListGrowsWithItsLinesUpToItsLimit) {
  const std::pair<std::size_t, int> heights[] = {{1, 30}, {4, 84}, {5, 96}, {100, 96}};
  for (auto [lines, height] : heights) {
    EXPECT_EQ(removalsListHeight(lines), height) << lines;
    auto model = previewOf(SyncWay::toServer, withRemovals(lines, false));
    EXPECT_EQ(lookOf(*model).removalsHeight, height) << lines;
  }
}

TEST_F(SyncSheets, TheRemovalsBlockListsFoldersWithTheirCountsAndSaysWhereDeletedFilesGo) {
  SyncPreviewSummary summary = withRemovals(2, true);
  summary.toDelete.push_back(folderItem("old"));
  summary.deletions = {{"old", true, 12}, {"gone-0.html", false, 0}};
  summary.trash = true;
  auto model = previewOf(SyncWay::toServer, summary);
  SyncPreviewLook look = lookOf(*model);
  ASSERT_TRUE(look.removals);
  EXPECT_EQ(look.removalsTitle, texts::syncPreviewToDelete(3));
  EXPECT_EQ(look.removalLines, (std::vector<std::string>{texts::syncPreviewDeleteGroup("old", 12), "gone-0.html"}));
  EXPECT_EQ(look.removalsNote, texts::syncPreviewDeleteNoteTrash(std::to_string(trash_days())));
  EXPECT_EQ(look.confirmDeletions, texts::syncPreviewConfirmDeletions(3));
  summary.trash = false;
  summary.asksDeletions = false;
  model->setState(SyncPreviewSheetModel::Ready{summary});
  look = lookOf(*model);
  EXPECT_EQ(look.removalsNote, texts::syncPreviewDeleteNote());
  EXPECT_EQ(look.confirmDeletions, std::nullopt);
}

TEST_F(SyncSheets, TheUnlikeWarningGroupsItsFirstNumberAndNotTheServersCount) {
  SyncPreviewSummary summary = withRemovals(1234, true);
  summary.unlike = true;
  summary.serverItems = 5678;
  auto model = previewOf(SyncWay::toServer, summary);
  const SyncPreviewLook look = lookOf(*model);
  ASSERT_TRUE(look.unlike);
  EXPECT_EQ(*look.unlike, texts::syncPreviewUnlike(1234, "5678"));
  EXPECT_NE(look.unlike->find("1,234"), std::string::npos) << *look.unlike;
  EXPECT_NE(look.unlike->find("5678"), std::string::npos) << *look.unlike;
  model->keepDeleted.set(true);
  EXPECT_EQ(lookOf(*model).unlike, std::nullopt) << "nothing leaves the server: no warning";
}

// The send line counts every file the run carries, new ones and the ones
// that replace, with the bytes of them all; the replace line counts those
// that replace.
TEST_F(SyncSheets, TheSendLineCountsEveryFileThatGoesWithItsSize) {
  SyncPreviewSummary folders;
  folders.toSend = {folderItem("a"), folderItem("b")};
  folders.bytes = 0;
  EXPECT_EQ(lookOf(*previewOf(SyncWay::toServer, folders)).groups,
            (std::vector<std::string>{texts::syncPreviewToSend(0, formatBytes(0))}));
  SyncPreviewSummary replaced;
  replaced.toReplace = {file("a"), file("b")};
  replaced.bytes = 4096;
  EXPECT_EQ(lookOf(*previewOf(SyncWay::toServer, replaced)).groups,
            (std::vector<std::string>{texts::syncPreviewToSend(2, formatBytes(4096)), texts::syncPreviewToReplace(2)}));
  SyncPreviewSummary both;
  both.toSend = {folderItem("d"), file("d/new")};
  both.toReplace = {file("old")};
  both.bytes = 280;
  EXPECT_EQ(lookOf(*previewOf(SyncWay::toServer, both)).groups,
            (std::vector<std::string>{texts::syncPreviewToSend(2, formatBytes(280)), texts::syncPreviewToReplace(1)}));
  EXPECT_EQ(lookOf(*previewOf(SyncWay::fromServer, both)).groups,
            (std::vector<std::string>{texts::syncFetchToFetch(2, formatBytes(280)), texts::syncFetchToReplace(1)}));
}

TEST_F(SyncSheets, AFetchSaysWhereReplacedFilesGoAndOffersNoOptions) {
  SyncPreviewSummary replaced;
  replaced.toSend = {file("new")};
  replaced.toReplace = {file("old")};
  replaced.toDelete = {file("gone")};
  SyncPreviewLook look = lookOf(*previewOf(SyncWay::fromServer, replaced));
  EXPECT_EQ(look.title, texts::syncFetchTitle("site"));
  EXPECT_EQ(look.fetchNote, texts::syncFetchToTrash("site"));
  EXPECT_FALSE(look.keepDeletedBox);
  EXPECT_FALSE(look.skipBox);
  EXPECT_FALSE(look.removals) << "a fetch never removes from the server";
  EXPECT_EQ(look.action, SyncPreviewLook::Action::defaultButton);
  EXPECT_EQ(look.actionTitle, texts::syncFetchFetch());
  EXPECT_EQ(look.from, "/srv/site");
  EXPECT_TRUE(look.fromIsServer);
  EXPECT_EQ(look.groups.size(), 2u);
  EXPECT_EQ(look.groups[1], texts::syncFetchToReplace(1));

  look = lookOf(*previewOf(SyncWay::fromServer, SyncPreviewSummary{}));
  EXPECT_EQ(look.fetchNote, texts::syncFetchNote());
  EXPECT_EQ(look.upToDate, texts::syncFetchUpToDate());
  EXPECT_EQ(look.action, SyncPreviewLook::Action::none);
}

TEST_F(SyncSheets, StoppedShowsInEveryStateAndAFailureOffersItsDetailsWhenItHasSome) {
  auto model = previewOf(SyncWay::toServer, std::nullopt);
  model->stopped.set(true);
  EXPECT_TRUE(lookOf(*model).stopped);
  ServerProblem problem;
  problem.code = "no such problem text";
  model->setState(SyncPreviewSheetModel::Failed{problem});
  SyncPreviewLook look = lookOf(*model);
  EXPECT_TRUE(look.stopped);
  EXPECT_EQ(look.content, SyncPreviewLook::Content::failed);
  EXPECT_EQ(look.problem, problem.text());
  EXPECT_EQ(look.details, std::nullopt);
  EXPECT_EQ(look.action, SyncPreviewLook::Action::none);
  problem.details = "rsync said: no";
  model->setState(SyncPreviewSheetModel::Failed{problem});
  EXPECT_EQ(lookOf(*model).details, "rsync said: no");
}

TEST_F(SyncSheets, TheTitleTakesThePointsLabelElseItsName) {
  SyncPointSummary point = pointOn(local());
  EXPECT_EQ(lookOf(SyncPreviewSheetModel(point, SyncWay::toServer, "/srv/site")).title, texts::syncPreviewTitle("site"));
  point.label = "Shop";
  EXPECT_EQ(lookOf(SyncPreviewSheetModel(point, SyncWay::toServer, "/srv/site")).title, texts::syncPreviewTitle("Shop"));
}

}  // namespace
}  // namespace tessaly::app
