// A window's synchronisation points and previews, made from core records
// written by hand.
#include "models/bridge/sync_records.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "models/bridge/live_sync.h"
#include "models/bridge/records.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

SyncPoint point(std::string id, Bytes server) {
  SyncPoint p;
  p.id = std::move(id);
  p.label = "Site";
  p.server = std::move(server);
  p.local = "/home/me/site";
  p.excluded = {"cache/", "*.log"};
  p.keeps_deleted = true;
  p.skips_preview = true;
  p.last_run = 1'700'000'000;
  p.last_result = SyncResult{3, 2, 1, false};
  return p;
}

TEST(SyncPoints, EachPointTakesItsCountAndAPointNotCountedReadsAsNone) {
  const std::vector<SyncPoint> points = {point("uncounted", "/srv/a"), point("nothing", "/srv/b"),
                                         point("counted", "/srv/c/"), point("root", "/")};
  const std::vector<SyncPending> pending = {
      {"nothing", 0, 0, std::nullopt, false},
      {"counted", 4, 1, "old.html", true},
      {"counted", 9, 9, std::nullopt, false},  // a second count of one point
      {"removed-point", 1, 0, std::nullopt, false},
  };
  const std::vector<SyncPointSummary> summaries = syncPointSummaries(points, pending);
  ASSERT_EQ(summaries.size(), 4u);
  struct Expected {
    std::string name;
    std::optional<std::int64_t> pending;
    std::int64_t deletions;
    std::optional<std::string> deletion;
    bool serverMissing;
  };
  const Expected expected[] = {
      {"a", std::nullopt, 0, std::nullopt, false},
      {"b", 0, 0, std::nullopt, false},
      {"c", 4, 1, "old.html", true},
      {"/", std::nullopt, 0, std::nullopt, false},
  };
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const SyncPointSummary& s = summaries[i];
    EXPECT_EQ(s.id, points[i].id);
    EXPECT_EQ(s.name, expected[i].name) << s.id;
    EXPECT_EQ(s.pending, expected[i].pending) << s.id;
    EXPECT_EQ(s.pendingDeletions, expected[i].deletions) << s.id;
    EXPECT_EQ(s.pendingDeletion, expected[i].deletion) << s.id;
    EXPECT_EQ(s.serverMissing, expected[i].serverMissing) << s.id;
  }
  const SyncPointSummary& first = summaries[0];
  EXPECT_EQ(first.folder, "/srv/a");
  EXPECT_EQ(first.label, "Site");
  EXPECT_EQ(first.local, "/home/me/site");
  EXPECT_EQ(first.excluded, (std::vector<std::string>{"cache/", "*.log"}));
  EXPECT_TRUE(first.keepsDeleted);
  EXPECT_TRUE(first.skipsPreview);
  EXPECT_EQ(first.lastRun, 1'700'000'000);
  EXPECT_EQ(first.lastResult, (SyncDone{3, 2, 1, false}));
  EXPECT_TRUE(syncPointSummaries({}, pending).empty()) << "no points, whatever is counted";
  EXPECT_NE(summaries[1], SyncPointSummary::fromCore(points[1], nullptr)) << "only the count differs";
}

TEST(SyncPoints, ASummaryGoesBackAsAPointWithoutItsLastRun) {
  SyncPointSummary summary = SyncPointSummary::fromCore(point("p", "/srv/a"), nullptr);
  SyncPoint expected = point("p", "/srv/a");
  expected.last_run.reset();
  expected.last_result.reset();
  EXPECT_EQ(summary.toCore(), expected);
  EXPECT_EQ(directionOf(SyncWay::toServer), SyncDirection::ToServer);
  EXPECT_EQ(directionOf(SyncWay::fromServer), SyncDirection::FromServer);
}

TEST(SyncPreviews, EveryListAndFlagIsCarriedButWhetherTheServerFolderIsMissing) {
  SyncPreview preview;
  preview.to_send = {{"new.html", 10, false}, {"img", 0, true}};
  preview.to_replace = {{"index.html", 20, false}};
  preview.to_delete = {{"old.html", 5, false}};
  preview.bytes = 30;
  preview.links_left = {"current"};
  preview.deletions = {{"old", true, 7}};
  preview.goes_at_once = true;
  preview.server_items = 42;
  preview.asks_deletions = true;
  preview.unlike = true;
  preview.trash = true;
  preview.server_missing = true;
  const SyncPreviewSummary expected{{{"new.html", 10, false}, {"img", 0, true}},
                                    {{"index.html", 20, false}},
                                    {{"old.html", 5, false}},
                                    {{"old", true, 7}},
                                    true,
                                    30,
                                    {"current"},
                                    42,
                                    true,
                                    true,
                                    true};
  EXPECT_EQ(SyncPreviewSummary::fromCore(preview), expected);
}

TEST(SyncPoints, TheLastComponentOfAPathsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/www", "www"}, {"/srv/www/", "www"}, {"/", "/"},     {"", ""},
      {"www", "www"},      {"//", "//"},         {"/a//b", "b"}, {"~/site", "site"},
  };
  for (const auto& [text, last] : cases) EXPECT_EQ(lastPathComponent(text), last) << text;
}

// --- Where a point stands ----------------------------------------------------

class SyncStates : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(home.isValid());
    std::ofstream(file.toStdString()) << "x";
  }
  // A point on an existing local folder, not counted, never run.
  SyncPointSummary summary() const {
    SyncPointSummary s;
    s.id = "p";
    s.folder = "/srv/site";
    s.local = home.path().toStdString();
    return s;
  }
  QTemporaryDir home;
  const QString file = home.filePath("a-file");
};

TEST_F(SyncStates, TheFirstThatHoldsOfMissingFoldersRemovalsSendingAndTheLastRun) {
  const std::int64_t ran = 1'700'000'000;
  const std::string when = relativeDateTime(dateOfSeconds(ran));
  struct Case {
    const char* name;
    std::function<void(SyncPointSummary&)> change;
    std::string text;
    bool attention;
  };
  const Case cases[] = {
      {"local path is a file", [&](auto& p) { p.local = file.toStdString(); }, texts::syncStateLocalMissing(), true},
      {"both folders gone: the local one first",
       [&](auto& p) {
         p.local = home.filePath("gone").toStdString();
         p.serverMissing = true;
       },
       texts::syncStateLocalMissing(), true},
      {"server folder gone", [](auto& p) { p.serverMissing = true; }, texts::syncStateServerMissing(), true},
      {"one removal, nothing to send",
       [](auto& p) {
         p.pending = 0;
         p.pendingDeletions = 1;
         p.pendingDeletion = "old/index.html";
       },
       "\u201cold/index.html\u201d to delete", true},
      {"one removal and files to send",
       [](auto& p) {
         p.pending = 1200;
         p.pendingDeletions = 1;
         p.pendingDeletion = "old/index.html";
       },
       "\u201cold/index.html\u201d to delete, 1,200 to send", true},
      {"several removals, nothing to send",
       [](auto& p) {
         p.pending = 0;
         p.pendingDeletions = 3;
       },
       "3 to delete", true},
      {"several removals, the count of removals first",
       [](auto& p) {
         p.pending = 5;
         p.pendingDeletions = 3;
       },
       "3 to delete, 5 to send", true},
      {"files to send only", [](auto& p) { p.pending = 4; }, "4 to send", false},
      {"not counted yet, run before without a result",
       [&](auto& p) { p.lastRun = ran; }, texts::syncStateSent(when), false},
      {"run to its end",
       [&](auto& p) {
         p.pending = 0;
         p.lastRun = ran;
         p.lastResult = SyncDone{1, 0, 0, true};
       },
       texts::syncStateSent(when), false},
      {"stopped on its way",
       [&](auto& p) {
         p.lastRun = ran;
         p.lastResult = SyncDone{1, 0, 0, false};
       },
       texts::syncStateIncomplete(when), false},
      {"never run", [](auto&) {}, "Never synchronised", false},
  };
  for (const Case& c : cases) {
    SyncPointSummary point = summary();
    c.change(point);
    EXPECT_EQ(syncStateText(point), c.text) << c.name;
    EXPECT_EQ(point.needsAttention(), c.attention) << c.name;
  }
}

TEST_F(SyncStates, AFolderReachedThroughALinkIsThere) {
  SyncPointSummary point = summary();
  const QString link = home.filePath("link");
  std::filesystem::create_directory_symlink(home.path().toStdString(), link.toStdString());
  point.local = link.toStdString();
  EXPECT_FALSE(point.needsAttention());
  point.local = "";
  EXPECT_TRUE(point.needsAttention());
}

// The points a window's session lists, as set by the test.
class ListedPoints : public SyncPointsManaging {
 public:
  explicit ListedPoints(std::vector<SyncPointSummary> points) : points_(std::move(points)) {}
  std::vector<SyncPointSummary> syncPoints() const override { return points_; }
  void lookAtPoints() override {}
  void lookAtPoint(std::string) override {}
  void savePoint(SyncPointSummary, Answered<SyncPointSummary>) override {}
  void previewSync(std::string, SyncWay, bool, Answered<SyncPreviewSummary>) override {}
  const std::shared_ptr<Session>& session() const override { return session_; }

 private:
  std::vector<SyncPointSummary> points_;
  std::shared_ptr<Session> session_;
};

TEST(SyncPoints, APointIsFoundByTheExactBytesOfItsFolder) {
  SyncPointSummary a, b, again;
  a.id = "a";
  a.folder = "/srv/a";
  b.id = "b";
  b.folder = "/srv/b";
  again.id = "again";
  again.folder = "/srv/b";
  const ListedPoints listed({a, b, again});
  EXPECT_EQ(syncPointForFolder(listed, Bytes("/srv/b")), b);
  EXPECT_EQ(syncPointForFolder(listed, Bytes("/srv/b/")), std::nullopt);
  EXPECT_EQ(syncPointForFolder(listed, Bytes("/srv//b")), std::nullopt);
  EXPECT_EQ(syncPointForFolder(listed, Bytes("/srv/c")), std::nullopt);
}

}  // namespace
}  // namespace tessaly::app
