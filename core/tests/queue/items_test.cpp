// An item's bookkeeping from its job alone: its report and final state, the
// passes over its files, where it arrives, the place of replaced files in a
// lot, the choice of rsync, and rsync's leftovers on this computer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "names/names.h"
#include "queue/items.h"
#include "support/temp_dir.h"

namespace tessaly::queue {
namespace {

namespace fs = std::filesystem;

// Leaves the walk, the decision and the arrival unset, so each test fills in only what its case
// reads. The line is a fresh shared one, so files counted for one job never show in another.
ItemJob job_of(ItemRequest request) {
  ItemJob job;
  job.id = 1;
  job.request = std::move(request);
  job.counter = signals::CancelNode::make();
  job.line = std::make_shared<LineProgress>();
  return job;
}

// A folder upload of `files` files under "site", each of 10 bytes.
ItemJob folder_upload(std::size_t files) {
  // Builds the job as it stands after every file arrived: each outcome is done with 10 bytes. A
  // test that wants anything else overwrites single entries afterwards.
  ItemJob job = job_of(UploadRequest{"/home/ann/site", "/srv", "site"});
  Walk walk;
  walk.tables.root_is_folder = true;
  walk.tables.folders.push_back({"docs"});
  walk.folders.push_back(Outcome::done(0));
  // The walk's file table, its outcomes and its cut counts run in parallel: entry i of each
  // belongs to the same file. A file added to one must be added to all three, since the tests and
  // apply_pass address files by this index.
  for (std::size_t i = 0; i < files; ++i) {
    walk.tables.files.push_back(
        WalkFile{{"docs", "f" + std::to_string(i)}, "/home/ann/site/docs/f" + std::to_string(i),
                 std::nullopt, 10});
    walk.files.push_back(Outcome::done(10));
    walk.file_cuts.push_back(0);
  }
  // The item's own folder is not in the folder table, so its making is recorded apart. With "docs"
  // it gives the two folders the report counts.
  walk.root_made = true;
  job.walk = std::move(walk);
  job.decision = ConflictChoice::Replace;
  return job;
}

TEST(QueueReports, AFolderWithOneRefusedFileEndsWithRemarks) {
  ItemJob job = folder_upload(10);
  const Problem denied = Problem::Denied{"/srv/site/docs/f3"};
  // Only file 3 is changed, so nine files of 10 bytes remain: 9 files and 90 bytes. The refused
  // file adds nothing to either sum.
  job.walk->files[3] = Outcome::failed(denied);
  const TransferReport report = report_of(job);
  EXPECT_EQ(report.files, 9u);
  EXPECT_EQ(report.bytes, 90u);
  EXPECT_EQ(report.folders, 2u) << "docs, and the item's own folder made";
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].path, "/srv/site/docs/f3");
  EXPECT_EQ(report.failed[0].problem, denied);
  // The empty last argument is a run that ended without a problem, so the remarks come from the
  // report's failed file alone.
  EXPECT_EQ(final_state(job, report, {}), TransferState{TransferState::DoneWithRemarks{}});
}

TEST(QueueReports, TheFinalStateOfAnItem) {
  const Problem denied = Problem::Denied{"/srv/a.txt"};
  // The file's list of relative names is empty because the item itself is the file, and
  // root_is_folder stays unset. That is what tells a single file from a folder holding one file.
  auto single = [&](Outcome outcome) {
    ItemJob job = job_of(DownloadRequest{"/srv/a.txt", "/tmp", "a.txt"});
    Walk walk;
    walk.tables.files.push_back(WalkFile{{}, std::nullopt, std::nullopt, 5});
    walk.files.push_back(std::move(outcome));
    walk.file_cuts.push_back(0);
    job.walk = std::move(walk);
    return job;
  };
  // A synchronisation's links are kept on job.sync, apart from the walk's skipped entries, so the
  // link case fills both.
  auto sync_with = [](Skipped skipped, bool links) {
    ItemJob job = job_of(SyncRequest{"p1", "Site", "/home/ann/site", "/srv/site",
                                     SyncDirection::ToServer});
    if (links) job.sync.links.push_back("/srv/site/link");
    Walk walk;
    walk.tables.skipped.push_back(std::move(skipped));
    job.walk = std::move(walk);
    return job;
  };
  struct Case {
    const char* name;
    ItemJob job;
    // How the run as a whole ended, separate from the outcomes of its files. An empty value is
    // success.
    Result<void> outcome;
    TransferState expected;
  };
  std::vector<Case> cases;
  // The run itself succeeded here, yet the state is Failed and not DoneWithRemarks: with one file
  // there is nothing else that arrived, so its cause becomes the item's.
  cases.push_back({"a single file that failed shows its cause", single(Outcome::failed(denied)),
                   {}, TransferState::Failed{denied}});
  cases.push_back({"a single file that arrived", single(Outcome::done(5)), {}, TransferState::Done{}});
  // The file has no outcome yet, so the state can come only from the run's problem.
  cases.push_back({"the run's problem", single(Outcome{}), fail(Problem::TimedOut{}),
                   TransferState::Failed{Problem::TimedOut{}}});
  // Cancelled travels as a problem like TimedOut but maps to a state of its own, not to Failed.
  cases.push_back({"a cancellation", single(Outcome{}), fail(Problem::Cancelled{}),
                   TransferState::Cancelled{}});
  // Links left out of a synchronisation are no remark, while the special file left out of the
  // upload below is one. Both are skipped entries, so the reason has to be looked at and not just
  // whether the list is empty.
  cases.push_back({"a synchronisation that left links only",
                   sync_with(Skipped{"x", {SkipReason::Link{}}}, true), {}, TransferState::Done{}});
  ItemJob special = job_of(UploadRequest{"/home/ann/site", "/srv", "site"});
  special.walk = Walk{};
  special.walk->tables.root_is_folder = true;
  special.walk->tables.skipped.push_back(Skipped{"/home/ann/site/fifo", {SkipReason::Special{}}});
  cases.push_back({"an upload that left a special file", std::move(special), {},
                   TransferState::DoneWithRemarks{}});
  for (auto& c : cases) {
    const TransferReport report = report_of(c.job);
    EXPECT_EQ(final_state(c.job, report, c.outcome), c.expected) << c.name;
  }
}

TEST(QueueReports, ASynchronisationCountsWhatItSentAndReplaced) {
  ItemJob job = job_of(SyncRequest{"p1", "Site", "/home/ann/site", "/srv/site",
                                   SyncDirection::ToServer});
  // Files count as sent plus replaced, 3 + 2 = 5. The one removal shows only in the sync result.
  job.sync.sent = 3;
  job.sync.replaced = 2;
  job.sync.removed = 1;
  job.sync.complete = true;
  job.sync.links = {"/srv/site/l1"};
  // This job has no walk to sum file sizes from, so the bytes reported are the progress added to
  // its counter.
  job.counter->add_progress(1234);
  const TransferReport report = report_of(job);
  EXPECT_EQ(report.files, 5u);
  EXPECT_EQ(report.bytes, 1234u);
  EXPECT_EQ(report.sync, (SyncResult{3, 2, 1, true}));
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0], (Skipped{"/srv/site/l1", {SkipReason::Link{}}}));
}

// A run may remove what its preview had not listed (rsync bounds how many
// removals go, not which): each such path is told with the report.
TEST(QueueReports, ARemovalThePreviewDidNotListIsTold) {
  ItemJob job = job_of(SyncRequest{"p1", "Site", "/home/ann/site", "/srv/site",
                                   SyncDirection::ToServer});
  job.sync.unseen = {"/srv/site/late.txt"};
  const TransferReport report = report_of(job);
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0], ItemProblem::of("/srv/site/late.txt", Problem::UnseenDeletions{}));
  // The path stands in the failed list, which for a folder upload gives remarks, but the run's own
  // problem takes precedence and the item is Failed.
  EXPECT_EQ(final_state(job, report, fail(Problem::UnseenDeletions{})),
            TransferState{TransferState::Failed{Problem::UnseenDeletions{}}});
}

TEST(QueueReports, ASkippedItemListsItselfAsAlreadyThere) {
  ItemJob job = job_of(DownloadRequest{"/srv/a.txt", "/home/ann/Downloads", "a.txt"});
  // The item is skipped before any walk, so the path reported is built from the request: the
  // target folder joined with the name. An item skipped by choice still ends as Done, without
  // remarks.
  job.decision = ConflictChoice::Skip;
  const TransferReport report = report_of(job);
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0],
            (Skipped{"/home/ann/Downloads/a.txt", {SkipReason::AlreadyThere{}}}));
  EXPECT_EQ(final_state(job, report, {}), TransferState{TransferState::Done{}});
}

TEST(QueueReports, NamesTakenOnThisComputerAndOldNames) {
  // The bytes e9 and e0 are not valid UTF-8 here, so the server path itself counts as an old name.
  // With the one from the walk that makes two, each reported as names::text renders it.
  ItemJob job = job_of(DownloadRequest{"/srv/d\xe9j\xe0", "/tmp", names::text("d\xe9j\xe0")});
  Walk walk;
  walk.tables.root_is_folder = true;
  walk.tables.local_names[{"b"}] = "b (2)";
  // These keys are lists of path parts, and comparing them part by part would put "a", "x" before
  // "a.b". Joined as bytes the order turns round, because "." (2e) sorts before "/" (2f). The
  // report must sort the joined paths.
  walk.tables.local_names[{"a", "x"}] = "x (2)";
  walk.tables.local_names[{"a.b"}] = "a.b (2)";
  walk.tables.old_names.push_back({"caf\xe9"});
  job.walk = std::move(walk);
  job.renamed_self = Renamed{"/srv/d\xc3\xa9j\xc3\xa0", "own"};
  const TransferReport report = report_of(job);
  ASSERT_EQ(report.old_names.size(), 2u);
  EXPECT_EQ(report.old_names[0], names::text("/srv/d\xe9j\xe0")) << "its own name first";
  ASSERT_EQ(report.renamed.size(), 4u);
  EXPECT_EQ(report.renamed[0].local, "own") << "the item's own renaming first";
  // By the bytes of the relative paths: "a.b" < "a/x" < "b".
  EXPECT_EQ(report.renamed[1].local, "a.b (2)");
  EXPECT_EQ(report.renamed[2].local, "x (2)");
  EXPECT_EQ(report.renamed[3].local, "b (2)");
}

TEST(QueuePasses, APassRecordsItsFilesAndCountsCutsOfThoseInFlight) {
  ItemJob job = folder_upload(4);
  // folder_upload marks every file as done, so the outcomes are cleared to make this a first pass
  // with all four files still to go.
  for (auto& file : job.walk->files) file = Outcome{};
  PassOutcome pass;
  pass.problem = Problem::lost("cut");
  // Each pair is a file's index and its bytes. Files 0 to 3 are split between done, otherwise
  // ended and in flight, so each way of recording is seen once or more.
  pass.done = {{0, 10}};
  pass.others = {{1, Outcome::failed(Problem::Denied{"/srv/site/docs/f1"})}};
  pass.in_flight = {2, 3};
  // apply_pass hands back the pass's problem, here the lost line, after it has recorded the files.
  EXPECT_EQ(apply_pass(*job.walk, std::move(pass)), Problem::lost("cut"));
  EXPECT_EQ(job.walk->files[0], Outcome::done(10));
  EXPECT_EQ(job.walk->files[1].kind, Outcome::Kind::Failed);
  EXPECT_EQ(job.walk->file_cuts, (std::vector<std::uint32_t>{0, 0, 1, 1}));
  // Cuts while preparing and cuts of files are not added up: 1 with {0, 0, 1, 1} gives attempt 1.
  // Once a single file has been cut twice, the attempt is 2.
  job.prepare_cuts = 1;
  EXPECT_EQ(attempt(job), 1u);
  job.walk->file_cuts[3] = 2;
  EXPECT_EQ(attempt(job), 2u);

  PassOutcome refused;
  refused.problem = Problem::Denied{"/srv"};
  // File 2 is in flight again, but the pass ended on a refusal, so its count stays at the 1 from
  // the cut before.
  refused.in_flight = {2};
  (void)apply_pass(*job.walk, std::move(refused));
  EXPECT_EQ(job.walk->file_cuts[2], 1u) << "only a cut of the line counts";
}

TEST(QueueArrivals, WhereItGoesAndTheNameItTook) {
  ItemJob download = job_of(DownloadRequest{"/srv/page.html", "/home/ann/Downloads", "page.html"});
  const Place planned = destination(download);
  EXPECT_EQ(planned, Place::local("/home/ann/Downloads/page.html"));
  // Arriving exactly where planned records no other name, so arrived_as stays empty. Only a
  // differing place sets it, and then to the last part of the path alone.
  note_arrival(download, planned, planned);
  EXPECT_FALSE(download.arrived_as);
  note_arrival(download, Place::local("/home/ann/Downloads/page (2).html"), planned);
  EXPECT_EQ(download.arrived_as, "page (2).html");
  // For a download the server path is the source, whatever name the file took on this computer.
  // For the upload below it is the target, and follows the arrival once one is noted.
  EXPECT_EQ(server_path(download), "/srv/page.html");

  ItemJob upload = job_of(UploadRequest{"/home/ann/a.txt", "/srv", "a.txt"});
  EXPECT_EQ(destination(upload), Place::server("/srv/a.txt"));
  upload.arrival = Place::server("/srv/a (2).txt");
  EXPECT_EQ(server_path(upload), "/srv/a (2).txt");
  EXPECT_EQ(place_text(Place::server("/srv/caf\xe9")), names::text("/srv/caf\xe9"));

  // The trailing slash is dropped before the path is split, otherwise the name would come out
  // empty and the folder as the whole path.
  const ItemSummary summary = server_summary("/srv/www/page.html/");
  EXPECT_EQ(summary.name, "page.html");
  EXPECT_EQ(summary.folder, "/srv/www");
  EXPECT_EQ(summary.size, 0u);
}

TEST(QueueLots, AReplacedPathKeepsItsWholePathUnderTheLot) {
  TransferLot lot;
  lot.home = "/home/ann";
  lot.name = "2024-05-01_10-00-00_ab12";
  // A relative path is taken from the lot's home first, so "site/docs" becomes
  // "/home/ann/site/docs" and that whole path is repeated under the lot. Files of the same name
  // from different folders thus cannot meet there.
  EXPECT_EQ(trash_place(lot, "site/docs"),
            "/home/ann/.tessaly-trash/2024-05-01_10-00-00_ab12/home/ann/site/docs");
  EXPECT_EQ(trash_place(lot, "/srv/data"),
            "/home/ann/.tessaly-trash/2024-05-01_10-00-00_ab12/srv/data");
}

TEST(QueueEngineChoice, RsyncForFoldersAndLargeFilesWithPlainNames) {
  auto single = [](std::uint64_t size) {
    ItemJob job = job_of(DownloadRequest{"/srv/big.iso", "/tmp", "big.iso"});
    job.walk = Walk{};
    job.walk->tables.files.push_back(WalkFile{{}, std::nullopt, std::nullopt, size});
    return job;
  };
  struct Case {
    const char* name;
    ItemJob job;
    bool rsync;
  };
  std::vector<Case> cases;
  // The threshold itself already counts as large, and the next case, one byte smaller, pins the
  // other side of the bound.
  cases.push_back({"a file of 8 MiB", single(RSYNC_THRESHOLD), true});
  cases.push_back({"one byte less", single(RSYNC_THRESHOLD - 1), false});
  // This job and the next keep a size that would choose rsync, so only the origin or the earlier
  // failure can turn the answer.
  ItemJob edit = single(RSYNC_THRESHOLD);
  edit.origin = Origin::Edit;
  cases.push_back({"an edit's save", std::move(edit), false});
  ItemJob failed = single(RSYNC_THRESHOLD);
  failed.rsync_failed = true;
  cases.push_back({"after rsync failed it", std::move(failed), false});
  // Without a walk neither the size nor the names are known, so the choice falls to no rsync.
  ItemJob unwalked = job_of(DownloadRequest{"/srv/big.iso", "/tmp", "big.iso"});
  cases.push_back({"before its walk", std::move(unwalked), false});
  // The two files hold 20 bytes together, far below the threshold: a folder qualifies whatever its
  // size.
  cases.push_back({"a folder of plain names", folder_upload(2), true});
  ItemJob latin = folder_upload(2);
  // One such name among the files is enough to rule rsync out for the whole item.
  latin.walk->tables.files[1].names = {"docs", "caf\xe9"};
  cases.push_back({"a name that is not UTF-8", std::move(latin), false});
  ItemJob renamed = folder_upload(2);
  renamed.walk->tables.local_names[{"docs"}] = "docs (2)";
  cases.push_back({"a name taken on this computer", std::move(renamed), false});
  for (const auto& c : cases) EXPECT_EQ(use_rsync(c.job), c.rsync) << c.name;
}

TEST(QueueLines, TheFileOnItsWayIsTheLastStarted) {
  LineProgress line;
  // The value returned marks this start and must be given back at its end. It lets an end be
  // matched to its own file when several overlap.
  const auto first = set_current_file(line, "a");
  const auto second = set_current_file(line, "b");
  // The first file's end is still counted as done although "b" is already shown. The second ends
  // with false and is not counted, which leaves files_done at 1.
  end_current_file(line, first, true);
  EXPECT_EQ(line.current, "b") << "an earlier file's end leaves the later one";
  end_current_file(line, second, false);
  EXPECT_FALSE(line.current);
  EXPECT_EQ(line.files_done.load(), 1u);
  const auto third = set_current_file(line, "c");
  (void)third;
  // Clearing needs no mark from a start: it empties the line whichever file is shown.
  clear_current_file(line);
  EXPECT_FALSE(line.current);
}

TEST(QueueLeftovers, RsyncsPartialFoldersGoAndNothingElse) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "site";
  fs::create_directories(root / ".tsy-partial");
  // A partial folder deep in the tree and with contents of its own, so both the search through
  // subfolders and the removal of a filled folder are tested.
  fs::create_directories(root / "a" / "b" / ".tsy-partial" / "deep");
  std::ofstream(root / "a" / "keep.txt") << "kept";
  std::ofstream(root / "a" / "b" / ".tsy-partial" / "deep" / "x") << "x";
  // The flag says the path is a folder, to be searched at every depth. With false, as below, the
  // path is a file and the partial folder is looked for beside it.
  remove_local_partials(root.string(), true);
  EXPECT_FALSE(fs::exists(root / ".tsy-partial"));
  EXPECT_FALSE(fs::exists(root / "a" / "b" / ".tsy-partial"));
  EXPECT_TRUE(fs::exists(root / "a" / "keep.txt"));

  const fs::path file = dir.path() / "big.iso";
  fs::create_directories(dir.path() / ".tsy-partial");
  // The leftover carries the file's own name. It is the only entry, so the partial folder is empty
  // once it has gone.
  std::ofstream(dir.path() / ".tsy-partial" / "big.iso") << "part";
  remove_local_partials(file.string(), false);
  EXPECT_FALSE(fs::exists(dir.path() / ".tsy-partial")) << "left empty, it goes";

  remove_local_partials((dir.path() / "nothing").string(), true);  // says nothing
}

TEST(QueueNames, KeepBothNumbersAsTheFolderViewsDo) {
  // The number goes before the extension of a file. The last argument marks a folder, where a dot
  // starts no extension and "a.b" is numbered at its end.
  EXPECT_EQ(names::numbered("page.html", 3, false), "page (3).html");
  EXPECT_EQ(names::numbered("a.b", 2, true), "a.b (2)");
  // A leading dot starts no extension, and neither does a dot with nothing after it, so both names
  // take the number at the end.
  EXPECT_EQ(names::numbered(".profile", 2, false), ".profile (2)");
  EXPECT_EQ(names::numbered("notes.", 2, false), "notes. (2)");
}

}  // namespace
}  // namespace tessaly::queue
