// The synchronisation commands of a window as flows over a window and a
// session written by the test: what enables the four commands, where a
// point's synchronisation goes (its sheet again, the preview, at once), the
// options saved before the run, a cancelled preview, the follow-up of the
// runs, the point's save, label and removal.
#include "models/trash_sync/sync_commands.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <deque>
#include <fstream>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

// The session's points as the test sets them; each call is written down
// and answered when the test says so.
class ScriptedSync : public SyncService {
 public:
  std::vector<SyncPointSummary> points;
  std::vector<SyncPointSummary> saved;
  std::deque<Answered<SyncPointSummary>> saves;
  std::deque<Answered<SyncPreviewSummary>> previews;
  std::vector<std::pair<std::string, bool>> previewed;  // id, keep-deleted
  std::vector<std::string> removed;
  std::deque<Answered<void>> removals;
  std::vector<Bytes> suggestedFor;
  std::deque<Answered<std::optional<SuggestedExclusionsSummary>>> suggestions;
  struct Run {
    std::string id;
    SyncWay way;
    bool keepDeleted;
    std::vector<std::string> seen;
    std::size_t savesBefore;
  };
  std::vector<Run> runs;
  std::uint64_t nextRun = 40;
  std::optional<ServerProblem> refuseRuns;

  std::vector<SyncPointSummary> syncPoints() const override { return points; }
  void savePoint(SyncPointSummary point, Answered<SyncPointSummary> done) override {
    saved.push_back(std::move(point));
    saves.push_back(std::move(done));
  }
  void previewSync(std::string id, SyncWay, bool keepDeleted, Answered<SyncPreviewSummary> done) override {
    previewed.emplace_back(std::move(id), keepDeleted);
    previews.push_back(std::move(done));
  }
  void removePoint(std::string id, Answered<void> done) override {
    removed.push_back(std::move(id));
    removals.push_back(std::move(done));
  }
  void suggestedExclusions(Bytes folder, Answered<std::optional<SuggestedExclusionsSummary>> done) override {
    suggestedFor.push_back(std::move(folder));
    suggestions.push_back(std::move(done));
  }
  Expected<std::uint64_t> synchronize(std::string id, SyncWay way, bool keepDeleted,
                                      std::vector<std::string> seen) override {
    if (refuseRuns) return tl::unexpected(Failure{*refuseRuns});
    runs.push_back({std::move(id), way, keepDeleted, std::move(seen), saved.size()});
    return nextRun++;
  }
};

class ScriptedWindow : public SyncWindow {
 public:
  std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
  bool live = true;
  bool ready = true;
  bool readOnly = false;
  Bytes home = "/home/me";
  std::optional<Bytes> target;
  bool sheetShown = false;
  int sheetsClosed = 0;
  std::shared_ptr<SyncLinkSheetModel> linkSheet;
  std::shared_ptr<SyncPreviewSheetModel> previewSheet;
  int previewsShown = 0;
  std::optional<AlertSpec> alert;
  std::function<void(int)> alertAnswer;
  std::vector<std::pair<std::string, std::string>> problems;  // title, text
  std::vector<std::string> copied;

  std::shared_ptr<SyncService> syncService() override { return live ? sync : nullptr; }
  bool sessionReady() const override { return ready; }
  bool syncReadOnly() const override { return readOnly; }
  std::optional<Bytes> syncHome() const override { return live ? std::optional<Bytes>(home) : std::nullopt; }
  std::optional<Bytes> syncTargetFolder() const override { return target; }
  std::string syncFolderTitle(const Bytes& folder) const override { return "title of " + std::string(folder); }
  ConnectionTag syncConnectionTag() const override { return {ConnectionTint::green, "Live", false}; }
  bool showsSheet() const override { return sheetShown; }
  void closeSheets() override {
    ++sheetsClosed;
    sheetShown = false;
    linkSheet.reset();
    previewSheet.reset();
  }
  void presentSyncLinkSheet(std::shared_ptr<SyncLinkSheetModel> model) override {
    linkSheet = std::move(model);
    sheetShown = true;
  }
  void presentSyncPreviewSheet(std::shared_ptr<SyncPreviewSheetModel> model) override {
    previewSheet = std::move(model);
    sheetShown = true;
    ++previewsShown;
  }
  void askSync(AlertSpec spec, std::function<void(int)> answer) override {
    alert = std::move(spec);
    alertAnswer = std::move(answer);
  }
  void showProblem(std::string title, ServerProblem, std::string text) override {
    problems.emplace_back(std::move(title), std::move(text));
  }
  void copyProblemDetails(const std::string& details) override { copied.push_back(details); }
};

ServerProblem problemCoded(std::string code) {
  ServerProblem problem;
  problem.code = std::move(code);
  return problem;
}

class SyncFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(local.isValid());
    point.id = "P1";
    point.folder = "/home/me/site";
    point.name = "site";
    point.local = local.path().toStdString();
    window->sync->points = {point};
  }
  std::shared_ptr<SyncCommands> commands() {
    if (!commands_) commands_ = std::make_shared<SyncCommands>(window);
    return commands_;
  }
  CommandState state(Command command) { return *commands()->validate(command); }
  // A preview of the point read and shown, not run yet.
  void previewRead(SyncPreviewSummary summary, SyncWay way = SyncWay::toServer) {
    commands()->synchronizePoint("P1", way, false);
    ASSERT_TRUE(window->previewSheet);
    ASSERT_EQ(window->sync->previews.size(), 1u);
    auto answer = std::move(window->sync->previews.front());
    window->sync->previews.pop_front();
    answer(summary);
  }

  QTemporaryDir local;
  SyncPointSummary point;
  std::shared_ptr<ScriptedWindow> window = std::make_shared<ScriptedWindow>();
  std::shared_ptr<SyncCommands> commands_;
};

TEST_F(SyncFlows, TheFourCommandsFollowTheTargetItsPointAndTheSession) {
  struct Case {
    const char* name;
    bool live;
    bool ready;
    std::optional<Bytes> target;
    bool link, synchronize, fetch, remove;
  };
  const Case cases[] = {
      {"a plain folder", true, true, Bytes("/home/me/other"), true, false, false, false},
      {"the point's folder", true, true, Bytes("/home/me/site"), true, true, true, true},
      {"the home folder", true, true, Bytes("/home/me"), false, false, false, false},
      {"the root", true, true, Bytes("/"), false, false, false, false},
      {"/home, which holds the home", true, true, Bytes("/home"), false, false, false, false},
      {"a folder beside the home", true, true, Bytes("/home/you"), true, false, false, false},
      {"no target folder", true, true, std::nullopt, false, false, false, false},
      {"reconnecting, the point's folder", true, false, Bytes("/home/me/site"), true, false, false, true},
      {"no session", false, false, Bytes("/home/me/other"), false, false, false, false},
  };
  for (const Case& c : cases) {
    window->live = c.live;
    window->ready = c.ready;
    window->target = c.target;
    EXPECT_EQ(state(Command::linkSyncFolder).enabled, c.link) << c.name;
    EXPECT_EQ(state(Command::synchronizeFolder).enabled, c.synchronize) << c.name;
    EXPECT_EQ(state(Command::fetchSyncFolder).enabled, c.fetch) << c.name;
    EXPECT_EQ(state(Command::removeSyncFolder).enabled, c.remove) << c.name;
  }
  EXPECT_EQ(commands()->validate(Command::copy), std::nullopt) << "other commands go on to the window";
  // A point on the home itself, made elsewhere, is still its own to edit.
  SyncPointSummary onHome = point;
  onHome.id = "P2";
  onHome.folder = "/home/me";
  window->sync->points.push_back(onHome);
  window->live = window->ready = true;
  window->target = Bytes("/home/me");
  EXPECT_TRUE(state(Command::linkSyncFolder).enabled);
  // A read-only connection fetches but never sends.
  window->readOnly = true;
  window->target = Bytes("/home/me/site");
  EXPECT_FALSE(state(Command::synchronizeFolder).enabled);
  EXPECT_TRUE(state(Command::fetchSyncFolder).enabled);
}

TEST_F(SyncFlows, LinkingANewFolderOpensItsSheetAndTakesTheSuggestionWhenItComes) {
  window->target = Bytes("/home/me/blog");
  ASSERT_TRUE(commands()->perform(Command::linkSyncFolder));
  ASSERT_TRUE(window->linkSheet);
  const auto sheet = window->linkSheet;
  EXPECT_TRUE(sheet->isNew);
  EXPECT_EQ(sheet->folder, "title of /home/me/blog");
  ASSERT_EQ(window->sync->suggestedFor, std::vector<Bytes>{Bytes("/home/me/blog")});
  const SuggestedExclusionsSummary wordPress{SuggestedExclusionsSummary::Software::wordPress,
                                             {"/wp-content/uploads/", "*.log"}};
  window->sync->suggestions.front()(std::optional(wordPress));
  EXPECT_EQ(sheet->suggestion.get(), wordPress);

  // Saved: typed patterns first, then the kept suggestion's not typed yet.
  sheet->chose(local.path().toStdString());
  sheet->excluded.set("*.log\r\n  cache/ \r\n");
  sheet->save();
  EXPECT_EQ(window->sheetsClosed, 2) << "the sheet goes before the save is done";
  ASSERT_EQ(window->sync->saved.size(), 1u);
  const SyncPointSummary& saved = window->sync->saved[0];
  EXPECT_EQ(saved.id, "");
  EXPECT_EQ(saved.folder, Bytes("/home/me/blog"));
  EXPECT_EQ(saved.local, local.path().toStdString());
  EXPECT_EQ(saved.excluded, (std::vector<std::string>{"*.log", "cache/", "/wp-content/uploads/"}));
  EXPECT_FALSE(saved.keepsDeleted);

  // A refusal is told with its own title.
  window->sync->saves.front()(tl::unexpected(Failure{problemCoded("sync.exists")}));
  ASSERT_EQ(window->problems.size(), 1u);
  EXPECT_EQ(window->problems[0].first, texts::syncLinkFailedTitle());
}

TEST_F(SyncFlows, ASuggestionNotKeptIsNotSavedAndAnEditedPointKeepsItsOtherFields) {
  point.label = "Blog";
  point.keepsDeleted = true;
  window->sync->points = {point};
  window->target = point.folder;
  commands()->perform(Command::linkSyncFolder);
  ASSERT_TRUE(window->linkSheet);
  EXPECT_FALSE(window->linkSheet->isNew);
  EXPECT_TRUE(window->sync->suggestedFor.empty()) << "no suggestion is asked for an existing point";
  SyncLinkSheetModel& sheet = *window->linkSheet;
  sheet.suggestion.set(SuggestedExclusionsSummary{SuggestedExclusionsSummary::Software::wordPress, {"/x/"}});
  sheet.keepsSuggested.set(false);
  const SyncPointSummary saved = pointToSave(point, point.folder, sheet);
  EXPECT_EQ(saved.id, "P1");
  EXPECT_EQ(saved.label, "Blog");
  EXPECT_TRUE(saved.keepsDeleted);
  EXPECT_TRUE(saved.excluded.empty());
}

TEST_F(SyncFlows, APointWhoseLocalFolderWentOpensItsSheetNotThePreview) {
  for (const std::string& gone : {local.path().toStdString() + "/gone", local.path().toStdString() + "/file"}) {
    if (gone.ends_with("file")) std::ofstream(gone) << "not a folder\n";
    point.local = gone;
    window->sync->points = {point};
    window->target = point.folder;
    commands()->perform(Command::synchronizeFolder);
    ASSERT_TRUE(window->linkSheet) << gone;
    EXPECT_FALSE(window->linkSheet->isNew);
    EXPECT_EQ(window->linkSheet->warning(), SyncLinkWarning::localMissing);
    EXPECT_EQ(window->previewsShown, 0);
    EXPECT_TRUE(window->sync->previewed.empty());
  }
}

TEST_F(SyncFlows, ThePreviewShowsReadingThenTheDryRunWhichAlwaysCountsRemovals) {
  point.keepsDeleted = true;
  window->sync->points = {point};
  commands()->synchronizePoint("P1", SyncWay::toServer, false);
  ASSERT_TRUE(window->previewSheet);
  const auto sheet = window->previewSheet;
  EXPECT_TRUE(std::holds_alternative<SyncPreviewSheetModel::Reading>(sheet->state()));
  EXPECT_EQ(sheet->tag.get().label, "Live");
  EXPECT_EQ(sheet->server, "/home/me/site");
  EXPECT_TRUE(sheet->keepDeleted.get());
  ASSERT_EQ(window->sync->previewed.size(), 1u);
  EXPECT_FALSE(window->sync->previewed[0].second) << "the dry run lists every removal";
  SyncPreviewSummary summary;
  summary.toSend = {{"a.html", 4, false}};
  window->sync->previews.front()(summary);
  ASSERT_TRUE(sheet->ready());
  EXPECT_EQ(*sheet->ready(), summary);
  EXPECT_TRUE(window->sync->runs.empty());
}

TEST_F(SyncFlows, ADryRunThatNeedsNoPreviewQueuesAtOnceWithNothingSeen) {
  SyncPreviewSummary summary;
  summary.goesAtOnce = true;
  summary.toSend = {{"a.html", 4, false}};
  previewRead(summary);
  EXPECT_EQ(window->previewsShown, 1) << "shown while it read";
  EXPECT_FALSE(window->sheetShown) << "and gone by itself";
  ASSERT_EQ(window->sync->runs.size(), 1u);
  EXPECT_TRUE(window->sync->runs[0].seen.empty());
  EXPECT_TRUE(window->sync->saved.empty());
  EXPECT_EQ(commands()->syncsStarted().at(40), (SyncCommands::Started{"P1", SyncWay::toServer}));
}

TEST_F(SyncFlows, ChangedOptionsAreSavedOnThePointBeforeTheRunIsQueued) {
  SyncPreviewSummary summary;
  summary.toSend = {{"a.html", 4, false}};
  summary.toDelete = {{"old.html", 3, false}, {"older.html", 3, false}};
  previewRead(summary);
  auto sheet = window->previewSheet;
  sheet->keepDeleted.set(true);
  sheet->skipPreview.set(true);
  sheet->synchronize();
  EXPECT_FALSE(window->sheetShown);
  ASSERT_EQ(window->sync->saved.size(), 1u);
  EXPECT_TRUE(window->sync->saved[0].keepsDeleted);
  EXPECT_TRUE(window->sync->saved[0].skipsPreview);
  EXPECT_TRUE(window->sync->runs.empty()) << "not before the point is saved";
  window->sync->saves.front()(window->sync->saved[0]);
  ASSERT_EQ(window->sync->runs.size(), 1u);
  EXPECT_TRUE(window->sync->runs[0].keepDeleted) << "the run takes the sheet's option";
  EXPECT_EQ(window->sync->runs[0].seen, (std::vector<std::string>{"old.html", "older.html"}));
}

TEST_F(SyncFlows, AFailedSaveOfTheOptionsOrARefusedRunQueuesNothingAndSaysSo) {
  SyncPreviewSummary summary;
  summary.toSend = {{"a.html", 4, false}};
  previewRead(summary);
  window->previewSheet->skipPreview.set(true);
  window->previewSheet->synchronize();
  window->sync->saves.front()(tl::unexpected(Failure{problemCoded("store.write")}));
  EXPECT_TRUE(window->sync->runs.empty());
  ASSERT_EQ(window->problems.size(), 1u);
  EXPECT_EQ(window->problems[0].first, texts::syncPreviewFailedTitle());

  window->sync->refuseRuns = problemCoded("readOnly");
  previewRead(summary);
  window->previewSheet->synchronize();
  EXPECT_EQ(window->problems.size(), 2u);
  EXPECT_TRUE(commands()->syncsStarted().empty());
}

TEST_F(SyncFlows, CancellingDuringTheDryRunClosesAtOnceAndItsResultChangesNothing) {
  commands()->synchronizePoint("P1", SyncWay::fromServer, false);
  auto sheet = window->previewSheet;
  ASSERT_TRUE(sheet);
  const int closed = window->sheetsClosed;
  sheet->cancel();
  EXPECT_EQ(window->sheetsClosed, closed + 1);
  ASSERT_TRUE(sheet->task);
  EXPECT_TRUE(sheet->task->cancelled);
  SyncPreviewSummary summary;
  summary.goesAtOnce = true;
  window->sync->previews.front()(summary);
  EXPECT_TRUE(std::holds_alternative<SyncPreviewSheetModel::Reading>(sheet->state()));
  EXPECT_TRUE(window->sync->runs.empty());
  EXPECT_EQ(window->sheetsClosed, closed + 1);
}

TEST_F(SyncFlows, AFailedDryRunShowsItsProblemInTheSheetAndItsDetailsCanBeCopied) {
  commands()->synchronizePoint("P1", SyncWay::toServer, false);
  auto sheet = window->previewSheet;
  ServerProblem problem = problemCoded("rsync.failed");
  problem.details = "rsync: connection closed";
  window->sync->previews.front()(tl::unexpected(Failure{problem}));
  ASSERT_TRUE(std::holds_alternative<SyncPreviewSheetModel::Failed>(sheet->state()));
  sheet->synchronize();
  EXPECT_TRUE(window->sync->runs.empty()) << "nothing runs from a failed preview";
  sheet->copyDetails(*problem.details);
  EXPECT_EQ(window->copied, std::vector<std::string>{"rsync: connection closed"});
}

TransfersSnapshot snapshotOf(std::uint64_t id, TransferLineState state, bool again) {
  TransferLine line;
  line.id = id;
  line.state = std::move(state);
  line.showsPreviewAgain = again;
  TransfersSnapshot snapshot;
  snapshot.items = {line};
  return snapshot;
}

TEST_F(SyncFlows, ARunStoppedOnUnseenRemovalsOpensThePreviewAgainUnlessASheetIsUp) {
  SyncPreviewSummary summary;
  summary.goesAtOnce = true;
  previewRead(summary);
  ASSERT_EQ(commands()->syncsStarted().size(), 1u);
  const TransferLineState running{TransferLineState::Running{}};
  const TransferLineState failed{TransferLineState::Failed{}};
  commands()->syncEventArrived(snapshotOf(40, running, false), {});
  EXPECT_EQ(window->previewsShown, 1) << "still running";

  commands()->syncEventArrived(snapshotOf(40, failed, true), snapshotOf(40, running, false));
  EXPECT_EQ(window->previewsShown, 2);
  ASSERT_TRUE(window->previewSheet);
  EXPECT_TRUE(window->previewSheet->stopped.get());
  EXPECT_EQ(window->previewSheet->way, SyncWay::toServer);

  // Its end, met again, is not followed twice.
  window->closeSheets();
  window->sync->previews.clear();
  commands()->syncEventArrived(snapshotOf(40, failed, true), snapshotOf(40, failed, true));
  EXPECT_EQ(window->previewsShown, 2);

  // Over another sheet: nothing, now or later.
  previewRead(summary);
  ASSERT_EQ(commands()->syncsStarted().count(41), 1u);
  window->sheetShown = true;
  commands()->syncEventArrived(snapshotOf(41, failed, true), {});
  EXPECT_EQ(window->previewsShown, 3);
  window->sheetShown = false;
  commands()->syncEventArrived(snapshotOf(41, failed, true), snapshotOf(41, failed, true));
  EXPECT_EQ(window->previewsShown, 3);
}

TEST_F(SyncFlows, ARunThatEndedOtherwiseIsForgotten) {
  SyncPreviewSummary summary;
  summary.goesAtOnce = true;
  previewRead(summary);
  commands()->syncEventArrived(snapshotOf(40, TransferLineState{TransferLineState::Done{}}, false), {});
  EXPECT_TRUE(commands()->syncsStarted().empty());
  EXPECT_EQ(window->previewsShown, 1);
}

TEST_F(SyncFlows, RemovingAPointAsksByItsLabelElseItsNameAndRemovesOnlyOnRemove) {
  window->target = point.folder;
  commands()->perform(Command::removeSyncFolder);
  ASSERT_TRUE(window->alert);
  EXPECT_EQ(window->alert->message, texts::syncRemoveTitle("site"));
  EXPECT_EQ(window->alert->informative, texts::syncRemoveText());
  EXPECT_EQ(window->alert->buttons, (std::vector<std::string>{texts::syncRemoveRemove(), texts::commonCancel()}));
  window->alertAnswer(1);
  EXPECT_TRUE(window->sync->removed.empty());
  point.label = "Shop";
  window->sync->points = {point};
  commands()->confirmRemoveSyncPoint("P1");
  EXPECT_EQ(window->alert->message, texts::syncRemoveTitle("Shop"));
  window->alertAnswer(SYNC_REMOVE);
  EXPECT_EQ(window->sync->removed, std::vector<std::string>{"P1"});
  window->sync->removals.front()(tl::unexpected(Failure{problemCoded("store.write")}));
  ASSERT_EQ(window->problems.size(), 1u);
  EXPECT_EQ(window->problems[0].first, texts::syncLinkFailedTitle());
}

TEST_F(SyncFlows, ALabelIsSavedAsTypedAndAFailedSaveIsTold) {
  commands()->labelSyncPoint("P1", "  Shop ");
  ASSERT_EQ(window->sync->saved.size(), 1u);
  EXPECT_EQ(window->sync->saved[0].label, "  Shop ");
  EXPECT_EQ(window->sync->saved[0].local, point.local);
  window->sync->saves.front()(tl::unexpected(Failure{problemCoded("store.write")}));
  ASSERT_EQ(window->problems.size(), 1u);
  EXPECT_EQ(window->problems[0].first, texts::syncLinkFailedTitle());
  commands()->labelSyncPoint("no such point", "x");
  EXPECT_EQ(window->sync->saved.size(), 1u);
}

TEST_F(SyncFlows, AWindowGoneMeanwhileHearsNothing) {
  commands()->synchronizePoint("P1", SyncWay::toServer, false);
  auto answer = std::move(window->sync->previews.front());
  auto sheet = window->previewSheet;
  auto sync = window->sync;
  window.reset();
  SyncPreviewSummary summary;
  summary.goesAtOnce = true;
  answer(summary);
  EXPECT_TRUE(sync->runs.empty());
}

}  // namespace
}  // namespace tessaly::app
