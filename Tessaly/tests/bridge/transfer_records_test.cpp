// The transfer queue's snapshots, lines, reports, notices and copy previews
// as a window holds them, made from core records written by hand.
#include "models/bridge/transfer_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tessaly::app {
namespace {

ProblemContext context() { return {"Web", "web.example", 22, "me", false, nullptr}; }
ServerProblem worded(const Problem& problem) { return ServerProblem::fromCore(problem, context()); }

TransferItem item(TransferState state) {
  TransferItem i;
  i.id = 3;
  i.batch = 2;
  i.direction = Direction::Download;
  i.origin = Origin::User;
  i.name = "site";
  i.from = "/srv/site";
  i.to = "/home/me/Downloads";
  i.remote = "/srv/site";
  i.state = std::move(state);
  i.bytes_done = 10;
  i.bytes_total = 30;
  i.files_done = 1;
  i.files_total = 3;
  i.current = "site/a.txt";
  i.bytes_per_second = 5;
  i.remaining_seconds = 4;
  i.result = "/home/me/Downloads/site";
  i.result_remote = Bytes("/srv/site");
  i.resumed = true;
  i.by_rsync = true;
  i.peer = "Other";
  return i;
}

TEST(TransferLines, EveryFieldOfTheItemIsCopiedButTheRowItMarks) {
  const TransferLine line = TransferLine::fromCore(item(TransferState::Running{}), context());
  TransferLine expected;
  expected.id = 3;
  expected.batch = 2;
  expected.direction = TransferDirection::download;
  expected.origin = TransferOrigin::user;
  expected.name = "site";
  expected.from = "/srv/site";
  expected.to = "/home/me/Downloads";
  expected.state = {TransferLineState::Running{}};
  expected.bytesDone = 10;
  expected.bytesTotal = 30;
  expected.filesDone = 1;
  expected.filesTotal = 3;
  expected.current = "site/a.txt";
  expected.bytesPerSecond = 5;
  expected.remainingSeconds = 4;
  expected.result = "/home/me/Downloads/site";
  expected.resultRemote = Bytes("/srv/site");
  expected.resumed = true;
  expected.byRsync = true;
  expected.peer = "Other";
  EXPECT_EQ(line, expected);

  const std::pair<Direction, TransferDirection> directions[] = {
      {Direction::Upload, TransferDirection::upload},
      {Direction::Download, TransferDirection::download},
      {Direction::FromOtherServer, TransferDirection::fromOtherServer},
      {Direction::ToOtherServer, TransferDirection::toOtherServer},
  };
  for (const auto& [core, shown] : directions) {
    TransferItem i = item(TransferState::Waiting{});
    i.direction = core;
    EXPECT_EQ(TransferLine::fromCore(i, context()).direction, shown);
  }
  TransferItem edit = item(TransferState::Waiting{});
  edit.origin = Origin::Edit;
  EXPECT_EQ(TransferLine::fromCore(edit, context()).origin, TransferOrigin::edit);
}

TEST(TransferLines, StatesMapOneToOneAndOnlyUnseenDeletionsOfferThePreviewAgain) {
  using S = TransferState;
  using L = TransferLineState;
  const Problem unseen = Problem::UnseenDeletions{};
  const Problem denied = Problem::Denied{"/srv/site"};
  const struct {
    S core;
    L shown;
    bool ended;
    bool previewAgain;
  } cases[] = {
      {S::Waiting{}, {L::Waiting{}}, false, false},
      {S::Preparing{}, {L::Preparing{}}, false, false},
      {S::Running{}, {L::Running{}}, false, false},
      {S::Asking{}, {L::Asking{}}, false, false},
      {S::WaitingForConnection{2}, {L::WaitingForConnection{2}}, false, false},
      {S::Done{}, {L::Done{}}, true, false},
      {S::DoneWithRemarks{}, {L::DoneWithRemarks{}}, true, false},
      {S::Failed{denied}, {L::Failed{worded(denied)}}, true, false},
      {S::Failed{unseen}, {L::Failed{worded(unseen)}}, true, true},
      {S::Cancelled{}, {L::Cancelled{}}, true, false},
  };
  for (const auto& c : cases) {
    const TransferLine line = TransferLine::fromCore(item(c.core), context());
    EXPECT_EQ(line.state, c.shown) << c.core.value().index();
    EXPECT_EQ(line.state.ended(), c.ended) << c.core.value().index();
    EXPECT_EQ(line.showsPreviewAgain, c.previewAgain) << c.core.value().index();
  }
}

TEST(TransferReports, ThingsLeftAreSplitByWhyTheyWereLeft) {
  TransferReport core;
  core.files = 4;
  core.folders = 2;
  core.bytes = 900;
  core.skipped = {
      {"site/current", {SkipReason::Link{"releases/7"}}},
      {"site/unread", {SkipReason::Link{std::nullopt}}},
      {"site/fifo", {SkipReason::Special{}}},
      {"site/.git", {SkipReason::KeptPrivate{}}},
      {"site/index.html", {SkipReason::AlreadyThere{}}},
      {"site/Cafe\xcc\x81", {SkipReason::SameNameOnServer{}}},
  };
  core.renamed = {{"/srv/site/a:b", "a_b"}};
  const Problem denied = Problem::Denied{"/srv/site/secret"};
  core.failed = {tessaly::ItemProblem::of("/srv/site/secret", denied)};
  core.old_names = {"site/caf\xc3\xa9"};
  core.through_links = {{"site/l", "site/t", false}};
  core.arrived_as = "site (2)";
  core.sync = SyncResult{3, 1, 2, true};
  core.secrets = {"/home/me/site/wp-config.php"};
  core.untrashed = {"/srv/site/big.iso"};

  TransferLineReport expected;
  expected.files = 4;
  expected.folders = 2;
  expected.bytes = 900;
  expected.skipped = {{"site/current", "releases/7"},
                      {"site/unread", ""},
                      {"site/fifo", std::nullopt},
                      {"site/Cafe\xcc\x81", std::nullopt}};
  expected.keptPrivate = {"site/.git"};
  expected.renamed = {{"/srv/site/a:b", "a_b"}};
  expected.failed = {{"/srv/site/secret", worded(denied)}};
  expected.oldNames = {"site/caf\xc3\xa9"};
  expected.arrivedAs = "site (2)";
  expected.sync = SyncDone{3, 1, 2, true};
  expected.secrets = {"/home/me/site/wp-config.php"};
  expected.untrashed = {"/srv/site/big.iso"};
  // What the user chose to keep is counted, never listed with what was left.
  expected.keptThere = 1;
  EXPECT_EQ(TransferLineReport::fromCore(core, context()), expected);

  TransferItem ended = item(TransferState::DoneWithRemarks{});
  ended.report = core;
  EXPECT_EQ(TransferLine::fromCore(ended, context()).report, expected);
}

// A plain arrival's report holds only counts, which nothing shows: its line
// keeps no report, so 50,000 such lines do not hold 50,000 of them. Each
// remark, even one the window shows only as a line's text, keeps it.
TEST(TransferReports, ALineKeepsItsReportOnlyWhenItSaysMoreThanItsCounts) {
  const auto counted = [] {
    TransferReport r;
    r.files = 1;
    r.bytes = 4096;
    return r;
  };
  struct Case {
    const char* name;
    std::function<void(TransferReport&)> remark;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"counts alone", [](TransferReport&) {}, false},
      {"a link left", [](TransferReport& r) { r.skipped = {{"a", {SkipReason::Link{"b"}}}}; }, true},
      {"kept there", [](TransferReport& r) { r.skipped = {{"a", {SkipReason::AlreadyThere{}}}}; }, true},
      {"renamed", [](TransferReport& r) { r.renamed = {{"/srv/a:b", "a_b"}}; }, true},
      {"failed", [](TransferReport& r) { r.failed = {tessaly::ItemProblem::of("/srv/x", Problem::Denied{"/srv/x"})}; }, true},
      {"old names", [](TransferReport& r) { r.old_names = {"caf\xc3\xa9"}; }, true},
      {"arrived as", [](TransferReport& r) { r.arrived_as = "a (2)"; }, true},
      {"synchronised", [](TransferReport& r) { r.sync = SyncResult{1, 0, 0, true}; }, true},
      {"secrets", [](TransferReport& r) { r.secrets = {"/home/me/wp-config.php"}; }, true},
      {"untrashed", [](TransferReport& r) { r.untrashed = {"/srv/big.iso"}; }, true},
  };
  for (const Case& c : cases) {
    TransferReport report = counted();
    c.remark(report);
    TransferItem ended = item(TransferState::Done{});
    ended.report = report;
    const TransferLine line = TransferLine::fromCore(ended, context());
    EXPECT_EQ(line.report.has_value(), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(*line.report, TransferLineReport::fromCore(report, context())) << c.name;
    }
  }
}

// Snapshots made one after another keep the line of each item whose record
// did not change, and make the line of each that did, wherever it stands.
TEST(TransferSnapshots, EachSnapshotMakesTheLinesOfTheItemsThatChangedAlone) {
  TransfersConverter converter;
  QueueSnapshot first;
  first.items = {item(TransferState::Running{}), item(TransferState::Waiting{}), item(TransferState::Waiting{})};
  first.items.edit(1).id = 4;
  first.items.edit(2).id = 5;
  const TransfersSnapshot made = converter.convert(first, context());
  ASSERT_EQ(made.items.size(), 3u);
  EXPECT_EQ(made, TransfersSnapshot::fromCore(first, context()));

  QueueSnapshot moved = first;
  moved.items.edit(0).bytes_done += 10;
  const TransfersSnapshot next = converter.convert(moved, context());
  EXPECT_EQ(next, TransfersSnapshot::fromCore(moved, context()));
  EXPECT_NE(next.items.record(0), made.items.record(0)) << "the line that moved is made again";
  EXPECT_EQ(next.items.record(1), made.items.record(1)) << "the others are the lines they were";
  EXPECT_EQ(next.items.record(2), made.items.record(2));

  // The first item cleared, one more queued: the others keep their lines.
  QueueSnapshot cleared;
  cleared.items.push_record(moved.items.record(1));
  cleared.items.push_record(moved.items.record(2));
  TransferItem added = item(TransferState::Waiting{});
  added.id = 6;
  cleared.items.push_back(added);
  const TransfersSnapshot after = converter.convert(cleared, context());
  EXPECT_EQ(after, TransfersSnapshot::fromCore(cleared, context()));
  EXPECT_EQ(after.items.record(0), made.items.record(1));
  EXPECT_EQ(after.items.record(1), made.items.record(2));
}

TEST(TransferSnapshots, TheQueueInItsOrderWithItsNoticeWhenOneCame) {
  QueueSnapshot core;
  core.items = {item(TransferState::Running{}), item(TransferState::Done{})};
  core.items.edit(1).id = 1;
  core.bytes_per_second = 77;
  core.remaining_seconds = 12;
  core.active = 1;
  const TransfersSnapshot pulled = TransfersSnapshot::fromCore(core, context());
  ASSERT_EQ(pulled.items.size(), 2u);
  EXPECT_EQ(pulled.items[0].id, 3u);
  EXPECT_EQ(pulled.items[1].id, 1u);
  EXPECT_EQ(pulled.bytesPerSecond, 77u);
  EXPECT_EQ(pulled.remainingSeconds, 12u);
  EXPECT_EQ(pulled.active, 1u);
  EXPECT_EQ(pulled.ended, std::nullopt);
  EXPECT_EQ(pulled, TransfersSnapshot::fromCore(core, context()));

  QueueSnapshot moved = core;
  moved.items.edit(0).bytes_done += 1;
  EXPECT_NE(TransfersSnapshot::fromCore(moved, context()), pulled);

  using N = TransfersNotice;
  using E = EndedTransfers;
  const Problem lost = Problem::Lost{"cut"};
  const struct {
    N core;
    E shown;
  } notices[] = {
      {{N::Copied{"a.txt", "Other"}}, {E::Copied{"a.txt", "Other"}}},
      {{N::NotCopied{"a.txt", "Other", lost}}, {E::NotCopied{"a.txt", "Other", worded(lost)}}},
      {{N::Uploaded{"b.txt"}}, {E::Uploaded{"b.txt"}}},
      {{N::NotSent{"b.txt", lost}}, {E::NotSent{"b.txt", worded(lost)}}},
      {{N::Downloaded{"c.txt", "/home/me/Downloads"}}, {E::Downloaded{"c.txt", "/home/me/Downloads"}}},
      {{N::NotDownloaded{"c.txt", lost}}, {E::NotDownloaded{"c.txt", worded(lost)}}},
      {{N::Many{5}}, {E::Many{5}}},
  };
  for (const auto& n : notices) {
    QueueSnapshot pushed = core;
    pushed.ended = n.core;
    EXPECT_EQ(TransfersSnapshot::fromCore(pushed, context()).ended, n.shown) << n.core.value.index();
  }
  EXPECT_EQ(TransfersSnapshot::fromCore(QueueSnapshot{}, context()), TransfersSnapshot{});
}

TEST(CopyPreviews, KindsMapAndOnlyLinksAndSpecialFilesAreListed) {
  transfer::CopyPreview core;
  core.name = "site";
  core.kind = EntryKind::Folder;
  core.files = 12;
  core.folders = 3;
  core.bytes = 4096;
  core.skipped = {{"site/current", {SkipReason::Link{"releases/7"}}},
                  {"site/unread", {SkipReason::Link{std::nullopt}}},
                  {"site/socket", {SkipReason::Special{}}},
                  {"site/.git", {SkipReason::KeptPrivate{}}},
                  {"site/kept", {SkipReason::AlreadyThere{}}}};
  core.existing = EntryKind::File;
  const CopyPreview preview = CopyPreview::fromCore(core);
  EXPECT_EQ(preview, (CopyPreview{"site", CopyPreview::Kind::folder, 12, 3, 4096,
                                  {{"site/current", "releases/7"},
                                   {"site/unread", ""},
                                   {"site/socket", std::nullopt}},
                                  CopyPreview::Kind::file}));
  core.kind = EntryKind::Other;
  core.existing.reset();
  EXPECT_EQ(CopyPreview::fromCore(core).kind, CopyPreview::Kind::other);
  EXPECT_EQ(CopyPreview::fromCore(core).existing, std::nullopt);
}

}  // namespace
}  // namespace tessaly::app
