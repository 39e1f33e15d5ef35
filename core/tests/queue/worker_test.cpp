// Concurrency tests: CI runs this file also under ThreadSanitizer.
// The queue on its runtime with scripted engines, a hand-made session link
// and a clock moved by hand: what starts, how cuts resume and end items,
// cancels, retries, pushes and copies between two queues.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <future>
#include <thread>

#include "scripted_queue.h"
#include "support/wait.h"

namespace tessaly::queue {
namespace {

using namespace scripted;

// An id the queue does not list gives an empty optional, and that reads as false here rather than
// being dereferenced. EXPECT_FALSE on this helper would therefore also pass for a missing item, so
// the tests use it for positive checks.
template <class State>
bool is(const std::optional<TransferItem>& item) {
  return item && item->state.template is<State>();
}

// An item given this script stays Running until the test calls engines->open with its id or stops
// it. That lets a test look at a running item without racing its end. By default it moves one file
// of 100 bytes.
Script held(std::vector<std::uint64_t> sizes = {100}) {
  Script script;
  script.sizes = std::move(sizes);
  script.held = true;
  return script;
}

TEST(QueueStarts, FourDecidedUploadsThreeRunAndTheFourthWaitsItsTurn) {
  Bed bed;
  // Scripts are filed under the id an item will get, not under an item that exists. Ids count from
  // one, so they are known beforehand, and the script has to be in place before the upload because
  // an item may start as soon as it is added.
  for (std::uint64_t id = 1; id <= 4; ++id) bed.engines->script(id, held());
  const auto ids = bed.upload(4);
  ASSERT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  for (std::uint64_t id = 1; id <= 3; ++id) ASSERT_TRUE(bed.reaches<TransferState::Running>(id));
  // However long the three run, the fourth does not start.
  ASSERT_TRUE(testing::drain(bed.rt));
  EXPECT_TRUE(is<TransferState::Waiting>(bed.item(4)));
  // The middle item is opened, not the first, to show that any end frees a place. Items 1 and 3
  // keep running, so item 4 makes three again.
  bed.engines->open(2);
  ASSERT_TRUE(bed.reaches<TransferState::Done>(2));
  EXPECT_TRUE(bed.reaches<TransferState::Running>(4));
  for (std::uint64_t id : {1, 3, 4}) bed.engines->open(id);
  for (std::uint64_t id : {1, 3, 4}) EXPECT_TRUE(bed.reaches<TransferState::Done>(id));
}

TEST(QueueStarts, AnItemBeingAskedAboutKeepsNoPlace) {
  Bed bed(false);
  for (std::uint64_t id = 1; id <= 4; ++id) bed.engines->script(id, held());
  bed.upload(4);
  // The state is set by hand, so no real name check is needed. Item 1 stays undecided for the
  // whole test. If it held one of the three places, just two of items 2 to 4 could run, and the
  // loop that expects all three Running would fail.
  bed.queue->set_item_state(1, TransferState::Asking{});
  for (std::uint64_t id = 2; id <= 4; ++id) bed.queue->decide(id, ConflictChoice::Replace);
  for (std::uint64_t id = 2; id <= 4; ++id) EXPECT_TRUE(bed.reaches<TransferState::Running>(id));
  EXPECT_TRUE(is<TransferState::Asking>(bed.item(1)));
}

TEST(QueueStarts, AnEditStartsAtOnceBesideThreeAndNeverGoesByRsync) {
  Bed bed;
  bed.link->offer_rsync();
  for (std::uint64_t id = 1; id <= 3; ++id) bed.engines->script(id, held());
  bed.upload(3);
  for (std::uint64_t id = 1; id <= 3; ++id) ASSERT_TRUE(bed.reaches<TransferState::Running>(id));
  // At twice the threshold and with rsync offered, the size alone would choose rsync. The later
  // check that by_rsync is false therefore rests on the item being an edit.
  Script big;
  big.sizes = {RSYNC_THRESHOLD * 2};
  bed.engines->script(4, big);
  const std::uint64_t edit = bed.queue->add_edit_item("/home/ann/big.bin", "/srv/big.bin");
  EXPECT_EQ(edit, 4u);
  // The first three items are still held and no place has been freed, so reaching Done here shows
  // that the edit did not wait for one.
  ASSERT_TRUE(bed.reaches<TransferState::Done>(edit));
  const auto item = bed.item(edit);
  EXPECT_EQ(item->origin, Origin::Edit);
  // The three uploads made in one call share batch 1, so the edit takes the next number.
  EXPECT_EQ(item->batch, 2u);
  EXPECT_FALSE(item->by_rsync);
  EXPECT_EQ(bed.engines->calls("rsync"), 0);
  EXPECT_EQ(item->result_remote, "/srv/big.bin");
}

TEST(QueueStarts, AnEditsSaveClearedBeforeItsEditReadItsEndStillTellsIt) {
  Bed bed;
  auto queue = bed.queue;
  // How the item ended as its edit reads it.
  auto end_of = [&](std::uint64_t id) -> std::optional<TransferItem> {
    // A lambda coroutine reads its captures from the lambda object, not from its own frame. The
    // lambda is a named local so that it outlives the coroutine while run_call waits for it.
    auto read = [queue, id]() -> asio::awaitable<Result<std::optional<TransferItem>>> {
      co_return co_await queue->wait_until_ended(id);
    };
    auto outcome = testing::run_call<std::optional<TransferItem>>(bed.rt, read);
    // Three layers are folded into one here: the call's own outcome, the Result inside it and the
    // optional item inside that. A failed call and a forgotten item both come back as nullopt.
    if (!outcome || !*outcome) return std::nullopt;
    return **outcome;
  };
  const std::uint64_t edit = bed.queue->add_edit_item("/home/ann/a.txt", "/srv/a.txt");
  ASSERT_TRUE(bed.reaches<TransferState::Done>(edit));
  // Clear Finished between the save's end and its edit's reading of it.
  bed.queue->clear_finished();
  // The list and the end kept for the edit are separate. After the clearing, item() finds nothing,
  // yet the first wait_until_ended still returns the Done item, and that reading uses it up.
  EXPECT_FALSE(bed.item(edit)) << "the panel no longer lists it";
  EXPECT_TRUE(is<TransferState::Done>(end_of(edit)))
      << "the edit would take its own save for a change on the server";
  // Read once, it is forgotten; one its edit read before the clearing is
  // not kept at all.
  EXPECT_FALSE(end_of(edit));
  // The second half swaps the order: the end is read first and the list cleared afterwards.
  // Nothing is then left to keep, so a later read finds no item.
  const std::uint64_t read = bed.queue->add_edit_item("/home/ann/b.txt", "/srv/b.txt");
  EXPECT_TRUE(is<TransferState::Done>(end_of(read)));
  bed.queue->clear_finished();
  EXPECT_FALSE(end_of(read));
}

TEST(QueueNumbers, ItemsAndBatchesCountFromOne) {
  Bed bed(false);
  EXPECT_EQ(bed.upload(2), (std::vector<std::uint64_t>{1, 2}));
  const auto edit = bed.queue->add_edit_item("/home/ann/a.txt", "/srv/a.txt");
  EXPECT_EQ(edit, 3u);
  EXPECT_EQ(bed.item(1)->batch, 1u);
  EXPECT_EQ(bed.item(2)->batch, 1u);
  EXPECT_EQ(bed.item(3)->batch, 2u);
  const auto next = bed.queue->download({"/srv/x", "/srv/y/"}, "/home/ann/Downloads",
                                        Conflicts::Ask, nullptr);
  EXPECT_EQ(next, (std::vector<std::uint64_t>{4, 5}));
  EXPECT_EQ(bed.item(5)->batch, 3u);
  EXPECT_EQ(bed.item(5)->name, "y") << "trailing slashes cut";
  // A call with no paths returns no ids but still uses up a batch number. The batches run 1 for
  // the two uploads, 2 for the edit, 3 for the downloads, 4 for this call and 5 for the upload
  // that follows.
  EXPECT_TRUE(bed.queue->upload({}, "/srv", Conflicts::Ask, nullptr).empty());
  // Clearing does not hand numbers out again: five items were added before it, and the next one is
  // 6.
  bed.queue->clear_finished();
  EXPECT_EQ(bed.upload(1), (std::vector<std::uint64_t>{6})) << "an empty gesture took batch 4";
  EXPECT_EQ(bed.item(6)->batch, 5u);
}

TEST(QueueItems, TheTextsOfEachKindOfItem) {
  Bed bed(false);
  // The name holds its accented letter as the two UTF-8 bytes c3 a9, and these come through
  // unchanged in the name and in both paths. The second source is the root, whose path has no last
  // part to take a name from.
  bed.queue->upload({"/home/ann/caf\xc3\xa9.txt", "/"}, "/srv/www", Conflicts::Ask, nullptr);
  auto upload = bed.item(1);
  EXPECT_EQ(upload->direction, Direction::Upload);
  EXPECT_EQ(upload->name, "caf\xc3\xa9.txt");
  EXPECT_EQ(upload->from, "/home/ann/caf\xc3\xa9.txt");
  EXPECT_EQ(upload->to, "/srv/www");
  EXPECT_EQ(upload->remote, "/srv/www/caf\xc3\xa9.txt");
  EXPECT_EQ(bed.item(2)->name, "") << "a root has no name";

  // The bytes e9 and e0 stand alone here, which is not valid UTF-8. The shown name goes through
  // names::text, while remote keeps the exact bytes, because a converted path would no longer name
  // the same file on the server.
  bed.queue->download({"/srv/d\xe9j\xe0"}, "/home/ann/Downloads", Conflicts::Ask, nullptr);
  auto download = bed.item(3);
  EXPECT_EQ(download->direction, Direction::Download);
  EXPECT_EQ(download->name, names::text("d\xe9j\xe0"));
  EXPECT_EQ(download->to, "/home/ann/Downloads");
  EXPECT_EQ(download->remote, "/srv/d\xe9j\xe0");

  // The request gives this computer's folder before the server's whatever the direction. With
  // FromServer the item swaps them, so from is the server's folder and to is the local one.
  const auto sync = bed.queue->add_sync_item(
      SyncRequest{"p1", "Site", "/home/ann/site", "/srv/site", SyncDirection::FromServer});
  auto point = bed.item(sync);
  EXPECT_EQ(point->direction, Direction::Download);
  EXPECT_EQ(point->from, "/srv/site");
  EXPECT_EQ(point->to, "/home/ann/site");
}

TEST(QueueCuts, TheThirdCutOfOneFileFailsTheItem) {
  Bed bed;
  Script script;
  // The pair is a file's index and how often it is cut, so file 0 is cut three times. Cut 1 leaves
  // the item waiting with attempt 1, cut 2 with attempt 2, and cut 3 fails it. That is why the
  // loop below stops at 2.
  script.cuts = {{0, 3}};
  bed.engines->script(1, script);
  bed.upload(1);
  for (std::uint32_t attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(eventually([&] {
      auto item = bed.item(1);
      return item && item->state == TransferState{TransferState::WaitingForConnection{attempt}};
    })) << attempt;
    EXPECT_TRUE(bed.item(1)->resumed);
    // The link is reconnected after the waiting state has been seen. The next attempt needs this
    // connection, and it runs into the next cut.
    bed.link->connect();
  }
  ASSERT_TRUE(bed.reaches<TransferState::Failed>(1));
  // The failure carries the problem of the last cut itself, not a general message about too many
  // attempts.
  EXPECT_EQ(bed.item(1)->state, TransferState{TransferState::Failed{Problem::lost("cut")}});
  EXPECT_EQ(bed.link->lost().size(), 3u) << "each cut is told to the session";
}

TEST(QueueCuts, ACutItemWaitsForItsConnectionUntilCancelled) {
  Bed bed;
  Script script;
  script.cuts = {{0, 1}};
  bed.engines->script(1, script);
  bed.upload(1);
  // The number counts the cuts so far, so one cut gives 1. An item that finds no connection before
  // it has run at all waits with 0.
  const TransferState waiting = TransferState::WaitingForConnection{1};
  ASSERT_TRUE(eventually([&] { return bed.item(1)->state == waiting; }));
  ASSERT_TRUE(testing::drain(bed.rt));
  EXPECT_EQ(bed.item(1)->state, waiting) << "no connection came back";
  bed.queue->cancel(1);
  EXPECT_TRUE(bed.reaches<TransferState::Cancelled>(1));
}

TEST(QueueCuts, ACutFileResumesWhereItStopped) {
  Bed bed;
  Script script;
  script.sizes = {10, 20, 30};
  script.folder = true;
  // File 1 is cut once, after file 0 has been moved. A run that began again from the start would
  // list file 0 twice in moved() and count more than 10 + 20 + 30 = 60 bytes.
  script.cuts = {{1, 1}};
  bed.engines->script(1, script);
  bed.upload(1);
  ASSERT_TRUE(eventually([&] { return is<TransferState::WaitingForConnection>(bed.item(1)); }));
  bed.link->connect();
  ASSERT_TRUE(bed.reaches<TransferState::Done>(1));
  EXPECT_EQ(bed.engines->moved(1), (std::vector<std::size_t>{0, 1, 2})) << "none twice";
  EXPECT_EQ(bed.item(1)->bytes_done, 60u);
  EXPECT_EQ(bed.engines->calls("prepare"), 4) << "the walk is made once; found again after";
}

TEST(QueueWaits, CancelWhileWaitingForTheConnectionEndsAtOnce) {
  Bed bed;
  // The link goes down before the upload, so the item meets a missing connection at its very start
  // and not in the middle of a file.
  bed.link->disconnect();
  bed.upload(1);
  ASSERT_TRUE(eventually([&] {
    return bed.item(1)->state == TransferState{TransferState::WaitingForConnection{0}};
  }));
  bed.queue->cancel(1);
  EXPECT_TRUE(bed.reaches<TransferState::Cancelled>(1));
  EXPECT_EQ(bed.engines->calls("prepare"), 0) << "nothing asked of the server";
}

TEST(QueueWaits, ItemsWaitingWhenTheSessionEndsFailWithItsProblem) {
  Bed bed;
  bed.link->disconnect();
  bed.upload(2);
  ASSERT_TRUE(eventually([&] {
    return is<TransferState::WaitingForConnection>(bed.item(1)) &&
           is<TransferState::WaitingForConnection>(bed.item(2));
  }));
  // Ending the link differs from leaving it disconnected: items that wait for a connection are
  // woken and fail, and both carry the same problem about the closed session.
  bed.link->end();
  const TransferState closed = TransferState::Failed{Problem::lost("the session is closed")};
  EXPECT_TRUE(eventually([&] { return bed.item(1)->state == closed; }));
  EXPECT_TRUE(eventually([&] { return bed.item(2)->state == closed; }));
}

TEST(QueueDecisions, ASkippedItemEndsWithoutAskingTheServer) {
  Bed bed(false);
  bed.upload(1);
  bed.queue->decide(1, ConflictChoice::Skip);
  ASSERT_TRUE(bed.reaches<TransferState::Done>(1));
  auto item = bed.item(1);
  EXPECT_EQ(bed.engines->calls("prepare"), 0);
  // A skipped item ends as Done although nothing arrived. Code that needs to know whether a file
  // is in place has to look at result, since the state alone does not tell.
  EXPECT_FALSE(item->result);
  ASSERT_TRUE(item->report);
  ASSERT_EQ(item->report->skipped.size(), 1u);
  // The report names the place the file would have taken on the server, not the local source.
  EXPECT_EQ(item->report->skipped[0].path, "/srv/f0");
}

TEST(QueueDecisions, KeepBothTakesTheFirstFreeNumberedName) {
  Bed bed(false);
  // With page.html and page (2).html both taken, numbering starts at 2, finds that taken too and
  // settles on page (3).html. The number goes before the extension.
  bed.engines->taken("/srv/page.html");
  bed.engines->taken("/srv/page (2).html");
  bed.queue->upload({"/home/ann/page.html", "/home/ann/free.html"}, "/srv", Conflicts::Ask,
                    nullptr);
  bed.queue->download({"/srv/page.html"}, "/home/ann/Downloads", Conflicts::Ask, nullptr);
  // For a download the names that count are those in the local folder. One taken name there gives
  // page (2).html, although the server's folder has led the upload to 3. No item has been decided
  // yet, so this name can still be added after the call.
  bed.engines->taken("/home/ann/Downloads/page.html");
  for (std::uint64_t id = 1; id <= 3; ++id) bed.queue->decide(id, ConflictChoice::KeepBoth);
  for (std::uint64_t id = 1; id <= 3; ++id) ASSERT_TRUE(bed.reaches<TransferState::Done>(id));

  auto renamed = bed.item(1);
  EXPECT_EQ(renamed->result, "/srv/page (3).html");
  EXPECT_EQ(renamed->result_remote, "/srv/page (3).html");
  EXPECT_EQ(renamed->report->arrived_as, "page (3).html");
  auto free = bed.item(2);
  EXPECT_EQ(free->result, "/srv/free.html");
  // The field arrived_as is filled when the name had to change, so an empty one means the file has
  // its own name.
  EXPECT_FALSE(free->report->arrived_as) << "a free name is kept";
  auto fetched = bed.item(3);
  EXPECT_EQ(fetched->result, "/home/ann/Downloads/page (2).html");
  EXPECT_FALSE(fetched->result_remote) << "a path of this computer";
  EXPECT_EQ(fetched->report->arrived_as, "page (2).html");
}

TEST(QueueEngines, RsyncCarriesFoldersAndLargeFilesWhenTheSessionOffersIt) {
  struct Case {
    const char* name;
    bool offered;
    bool folder;
    std::uint64_t size;
    bool rsync;
  };
  // The limit itself counts as large: a file of exactly RSYNC_THRESHOLD bytes goes by rsync and
  // one a byte smaller does not. A folder goes by rsync even at 1 byte, and without the offer even
  // a folder takes the ordinary way.
  const std::vector<Case> cases = {
      {"a large file", true, false, RSYNC_THRESHOLD, true},
      {"one byte less", true, false, RSYNC_THRESHOLD - 1, false},
      {"a folder", true, true, 1, true},
      {"no programs", false, true, 1, false},
  };
  for (const auto& c : cases) {
    // Each case gets a new bed, so its item has id 1 again and the call counters start from zero.
    Bed bed;
    if (c.offered) bed.link->offer_rsync();
    Script script;
    script.folder = c.folder;
    script.sizes = {c.size};
    bed.engines->script(1, script);
    bed.queue->download({"/srv/thing"}, "/home/ann/Downloads", Conflicts::Replace, nullptr);
    ASSERT_TRUE(bed.reaches<TransferState::Done>(1)) << c.name;
    EXPECT_EQ(bed.item(1)->by_rsync, c.rsync) << c.name;
    EXPECT_EQ(bed.engines->calls("rsync"), c.rsync ? 1 : 0) << c.name;
    EXPECT_EQ(bed.engines->calls("download"), c.rsync ? 0 : 1) << c.name;
  }
}

TEST(QueueRetries, ARetrySendsOnlyWhatFailedCountingWhatArrived) {
  Bed bed;
  Script script;
  script.folder = true;
  script.sizes = {10, 20, 30};
  // File 1, the one of 20 bytes, is refused while the others go through. The first run therefore
  // ends with 10 + 30 = 40 bytes, one failed entry, and still a result, because the folder itself
  // arrived.
  script.refused = {{1, Problem::Denied{"/srv/f0/f1"}}};
  bed.engines->script(1, script);
  bed.upload(1);
  ASSERT_TRUE(bed.reaches<TransferState::DoneWithRemarks>(1));
  auto ended = bed.item(1);
  EXPECT_EQ(ended->bytes_done, 40u);
  ASSERT_EQ(ended->report->failed.size(), 1u);
  EXPECT_EQ(ended->report->failed[0].path, "/srv/f0/f1");
  EXPECT_EQ(ended->result, "/srv/f0");

  // The empty list takes the refusal away. Without it the retry would be refused again and end
  // with the same remark.
  bed.engines->refuse(1, {});
  bed.queue->retry(1);
  ASSERT_TRUE(bed.reaches<TransferState::Done>(1));
  // The first run moved files 0 and 2, and the retry added file 1 alone. The counter goes from 40
  // to 60, and the report covers both runs with its three files.
  EXPECT_EQ(bed.engines->moved(1), (std::vector<std::size_t>{0, 2, 1}));
  auto done = bed.item(1);
  EXPECT_EQ(done->bytes_done, 60u) << "the fresh counter started at what had arrived";
  EXPECT_EQ(done->report->files, 3u);
  // The resumed flag belongs to items that go on after a cut; a retry does not set it.
  EXPECT_FALSE(done->resumed);

  bed.queue->retry(1);  // a Done item is not retried
  ASSERT_TRUE(testing::drain(bed.rt));
  EXPECT_TRUE(is<TransferState::Done>(bed.item(1)));
  EXPECT_EQ(bed.engines->moved(1).size(), 3u);
}

TEST(QueueCancels, AWaitingItemEndsAtOnceARunningOneByItsTask) {
  Bed bed(false);
  bed.engines->script(2, held());
  bed.upload(2);
  bed.queue->cancel(1);
  // The item is read straight after cancel with no waiting. It has no running task, so the call
  // itself must write both the state and the report.
  auto cancelled = bed.item(1);
  EXPECT_TRUE(is<TransferState::Cancelled>(cancelled));
  EXPECT_TRUE(cancelled->report) << "its job was in the queue";

  // A running one's line reads the stop at once; how it ended is its
  // task's to say.
  bed.queue->decide(2, ConflictChoice::Replace);
  ASSERT_TRUE(bed.reaches<TransferState::Running>(2));
  bed.queue->cancel(2);
  // The held task wakes on the stop and may have ended already: the line
  // reads Cancelled either way.
  EXPECT_TRUE(is<TransferState::Cancelled>(bed.item(2)));
  // The state already reads Cancelled and cannot show whether the task is over. The report is what
  // the task leaves when it ends, so the test waits for that.
  ASSERT_TRUE(eventually([&] { return bed.item(2)->report.has_value(); }, 10s));
  auto ended = bed.item(2);
  EXPECT_TRUE(is<TransferState::Cancelled>(ended)) << "its task saw the stop";
  EXPECT_EQ(ended->report->files, 0u);
  EXPECT_FALSE(ended->result);

  // A stop that lands once the file is in place: the task ends Done, and
  // so does the line.
  Script arriving;
  arriving.sizes = {140};
  arriving.held_at_end = true;
  bed.engines->script(3, arriving);
  ASSERT_EQ(bed.upload(1), (std::vector<std::uint64_t>{3}));
  bed.queue->decide(3, ConflictChoice::Replace);
  // Once moved() lists the file it is in place, but the held end keeps the task from finishing.
  // The cancel has to fall into this gap, so the test waits for it.
  ASSERT_TRUE(eventually([&] { return bed.engines->moved(3).size() == 1; }, 10s));
  bed.queue->cancel(3);
  EXPECT_TRUE(is<TransferState::Cancelled>(bed.item(3)));
  bed.engines->open(3);
  // Cancelled is thus not final while the task still runs: the line goes from Running to Cancelled
  // and then to Done, with the result and the 140 bytes reported as usual.
  ASSERT_TRUE(bed.reaches<TransferState::Done>(3));
  auto arrived = bed.item(3);
  EXPECT_EQ(arrived->result, "/srv/f0");
  EXPECT_EQ(arrived->result_remote, "/srv/f0");
  EXPECT_EQ(arrived->report->files, 1u);
  EXPECT_EQ(arrived->report->bytes, 140u);
  bed.queue->retry(3);  // nothing failed: nothing to run again
  ASSERT_TRUE(testing::drain(bed.rt));
  EXPECT_TRUE(is<TransferState::Done>(bed.item(3)));
  EXPECT_EQ(bed.engines->moved(3).size(), 1u);

  bed.queue->cancel(99);  // no such item: nothing
}

// A gesture's items keep no job while they wait their turn: stopped before
// they ever ran, they still end with their report, and retried each runs
// whole with its own request once decided.
TEST(QueueRetries, DownloadsStoppedBeforeTheyRanRunWholeWhenRetried) {
  Bed bed(false);
  bed.engines->script(2, [] {
    Script script;
    script.sizes = {70};
    return script;
  }());
  const auto ids = bed.queue->download({"/srv/a.txt", "/srv/b.txt", "/srv/c.txt"}, "/home/ann/in",
                                       Conflicts::Replace, nullptr);
  ASSERT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}));
  // Three downloads of one gesture share a single check. Waiting for it puts the cancel after the
  // check was asked for but before any item was decided.
  ASSERT_TRUE(eventually([&] { return bed.engines->calls("check") == 1; }, 10s));
  EXPECT_EQ(bed.queue->snapshot().active, 3u);
  bed.queue->cancel_all();
  for (std::uint64_t id : ids) {
    auto stopped = bed.item(id);
    ASSERT_TRUE(is<TransferState::Cancelled>(stopped));
    EXPECT_TRUE(stopped->report) << "item " << id;
  }
  EXPECT_EQ(bed.queue->snapshot().active, 0u);

  // A retry puts a cancelled item back to Waiting, and it counts as active again. The two others
  // stay cancelled.
  bed.queue->retry(2);
  EXPECT_TRUE(is<TransferState::Waiting>(bed.item(2)));
  EXPECT_EQ(bed.queue->snapshot().active, 1u);
  EXPECT_EQ(bed.queue->undecided_items(1), (std::vector<std::uint64_t>{2}))
      << "undecided, it waits for its check";
  // The gesture asked for Replace, yet the retried item stays in Waiting until this decision
  // comes. It then runs with its own source and size, 70 bytes of b.txt, and is the single
  // download made in the test.
  bed.queue->decide(2, ConflictChoice::Replace);
  ASSERT_TRUE(bed.reaches<TransferState::Done>(2));
  auto done = bed.item(2);
  EXPECT_EQ(done->bytes_done, 70u);
  EXPECT_EQ(done->report->files, 1u);
  EXPECT_EQ(done->result, "/home/ann/in/b.txt");
  EXPECT_EQ(done->remote, "/srv/b.txt");
  EXPECT_TRUE(is<TransferState::Cancelled>(bed.item(1)));
  EXPECT_TRUE(is<TransferState::Cancelled>(bed.item(3)));
  EXPECT_EQ(bed.engines->calls("download"), 1);
}

// An edit reads how its save ended from its task: one stopped once the file
// was in place was sent.
TEST(QueueCancels, AnEditReadsTheEndItsStoppedTaskGives) {
  Bed bed;
  Script arriving;
  arriving.held_at_end = true;
  bed.engines->script(1, arriving);
  auto queue = bed.queue;
  const std::uint64_t edit = queue->add_edit_item("/home/ann/a.txt", "/srv/a.txt");
  ASSERT_TRUE(eventually([&] { return bed.engines->moved(edit).size() == 1; }, 10s));
  queue->cancel(edit);
  EXPECT_TRUE(is<TransferState::Cancelled>(bed.item(edit)));
  // The wait has to run in the background, because the test must first see it not finish and then
  // open the engine. The coroutine writes into this promise by reference, so the promise must
  // outlive it.
  std::promise<std::optional<TransferItem>> read;
  auto reading = [queue, edit, &read]() -> asio::awaitable<void> {
    read.set_value(co_await queue->wait_until_ended(edit));
  };
  asio::co_spawn(bed.rt.executor(), std::move(reading), asio::detached);
  auto end = read.get_future();
  // The line already reads Cancelled, but the wait follows the task and not the line. Had it
  // returned here, the edit would take a file that was sent for one that was not.
  EXPECT_EQ(end.wait_for(300ms), std::future_status::timeout) << "its task still runs";
  bed.engines->open(edit);
  ASSERT_EQ(end.wait_for(10s), std::future_status::ready);
  const auto ended = end.get();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->state.is<TransferState::Done>());
  EXPECT_EQ(ended->result_remote, "/srv/a.txt");
}

TEST(QueueCancels, CancelAllAndCloseEndEveryActiveItem) {
  Bed bed;
  for (std::uint64_t id = 1; id <= 4; ++id) bed.engines->script(id, held());
  bed.upload(4);
  for (std::uint64_t id = 1; id <= 3; ++id) ASSERT_TRUE(bed.reaches<TransferState::Running>(id));
  // The call has to reach two kinds of item: three with running tasks and the fourth, which is
  // still waiting for a place.
  bed.queue->cancel_all();
  for (std::uint64_t id = 1; id <= 4; ++id) EXPECT_TRUE(bed.reaches<TransferState::Cancelled>(id));

  bed.engines->script(5, held());
  bed.upload(1);
  ASSERT_TRUE(bed.reaches<TransferState::Running>(5));
  bed.queue->close();
  EXPECT_TRUE(bed.reaches<TransferState::Cancelled>(5));
  // A closed queue still lists a new upload and gives it the next id, 6, but does not start it.
  bed.upload(1);
  ASSERT_TRUE(testing::drain(bed.rt));
  EXPECT_TRUE(is<TransferState::Waiting>(bed.item(6))) << "nothing starts once closed";
}

TEST(QueueClearing, EndedItemsGoActiveOnesAndTheirBatchesStay) {
  Bed bed;
  // Just item 2 is held, so item 1 ends while 2 is still running and the clearing meets one of
  // each.
  bed.engines->script(2, held());
  bed.upload(2);
  ASSERT_TRUE(bed.reaches<TransferState::Done>(1));
  ASSERT_TRUE(bed.reaches<TransferState::Running>(2));
  bed.queue->clear_finished();
  auto now = bed.queue->snapshot();
  ASSERT_EQ(now.items.size(), 1u);
  // Item 2 now stands at index 0 and keeps its id. Ids are not positions in the list.
  EXPECT_EQ(now.items[0].id, 2u);
  bed.engines->open(2);
  ASSERT_TRUE(bed.reaches<TransferState::Done>(2));
  bed.queue->clear_finished();
  EXPECT_TRUE(bed.queue->snapshot().items.empty());
}

TEST(QueueEnds, AWaitForTheEndOfAnItem) {
  Bed bed;
  bed.engines->script(1, held());
  bed.upload(1);
  auto unknown = testing::run_call<std::optional<TransferItem>>(
      bed.rt, [&]() -> asio::awaitable<Result<std::optional<TransferItem>>> {
        co_return co_await bed.queue->wait_until_ended(42);
      });
  // An unknown id is not an error: the Result succeeds and the optional inside it is empty.
  ASSERT_TRUE(unknown && *unknown);
  EXPECT_FALSE(**unknown);
  // The wait below blocks this thread until item 1 ends, and the item is held. Another thread
  // therefore has to open it, or neither side would go on.
  std::thread opener([&] {
    (void)bed.reaches<TransferState::Running>(1);
    bed.engines->open(1);
  });
  auto ended = testing::run_call<std::optional<TransferItem>>(
      bed.rt, [&]() -> asio::awaitable<Result<std::optional<TransferItem>>> {
        co_return co_await bed.queue->wait_until_ended(1);
      });
  opener.join();
  ASSERT_TRUE(ended && *ended && **ended);
  EXPECT_TRUE((**ended)->state.is<TransferState::Done>());
  EXPECT_EQ(bed.queue->state_of(1), TransferState{TransferState::Done{}});
  EXPECT_FALSE(bed.queue->state_of(7));
}

// Sent or brought back, the run is the point's last one.
TEST(QueueSyncs, APointsItemRunsDecidedAndTellsItsResult) {
  // Both directions must report to the link in the same way: one entry, with the point's id and
  // the result of its run.
  for (const SyncDirection direction : {SyncDirection::ToServer, SyncDirection::FromServer}) {
    Bed bed;
    const auto id = bed.queue->add_sync_item(SyncRequest{"p1", "Site", "/home/ann/site", "/srv/site", direction});
    ASSERT_TRUE(bed.reaches<TransferState::Done>(id));
    EXPECT_EQ(bed.engines->calls("check"), 0) << "a point never asks about names";
    const auto synced = bed.link->synced();
    ASSERT_EQ(synced.size(), 1u) << (direction == SyncDirection::ToServer ? "sent" : "brought back");
    EXPECT_EQ(synced[0].first, "p1");
    EXPECT_EQ(synced[0].second, (SyncResult{2, 1, 0, true}));
    EXPECT_EQ(bed.item(id)->report->files, 3u);
  }
}

// --- Pushes, by the hand clock ------------------------------------------------------

bool pushed_where(const Bed& bed, const std::function<bool(const QueueSnapshot&)>& holds) {
  // The newest push alone is looked at. A condition that held in an earlier push and is gone from
  // the last one is not seen, so it should describe something that lasts.
  return eventually([&] {
    auto pushed = bed.listener->pushed();
    return !pushed.empty() && holds(pushed.back());
  });
}

// The same, the clock moved on a round at each look.
bool pushed_while_ticking(const Bed& bed,
                          const std::function<bool(const QueueSnapshot&)>& holds) {
  return eventually([&] {
    auto pushed = bed.listener->pushed();
    if (!pushed.empty() && holds(pushed.back())) return true;
    // The clock moves after a look that failed, so a match leaves it where it was and no extra
    // round is set off.
    bed.clock->advance(PROGRESS_INTERVAL);
    return false;
  });
}

TEST(QueuePushes, AtMostOneRoundEachPauseAndOnlyWhenSomethingChanged) {
  Bed bed(false);
  bed.upload(1);
  ASSERT_TRUE(pushed_where(bed, [](const QueueSnapshot& s) { return s.items.size() == 1; }));
  // The count below means something once the pusher is asleep on the clock. Taken earlier, it
  // could miss a round that was still under way.
  ASSERT_TRUE(eventually([&] { return bed.clock->waiting() == 1; })) << "the pusher pauses";
  const std::size_t before = bed.listener->count();
  for (int i = 0; i < 5; ++i) bed.upload(1);
  ASSERT_TRUE(testing::drain(bed.rt));
  EXPECT_EQ(bed.listener->count(), before) << "nothing pushed during the pause";
  bed.clock->advance(PROGRESS_INTERVAL);
  ASSERT_TRUE(pushed_where(bed, [](const QueueSnapshot& s) { return s.items.size() == 6; }));
  EXPECT_EQ(bed.listener->count(), before + 1) << "the five changes in one round";

  // An idle queue sleeps: no pause, no round, until the next change.
  bed.clock->advance(PROGRESS_INTERVAL);
  // After the round that carried the five uploads, one more interval passes with no change. The
  // pusher then stops pausing altogether, and the pause count has to stay still.
  ASSERT_TRUE(eventually([&] { return bed.clock->waiting() == 0; }));
  const int pauses = bed.clock->pauses();
  ASSERT_TRUE(testing::drain(bed.rt));
  EXPECT_EQ(bed.clock->pauses(), pauses);
  bed.queue->push_round();
  EXPECT_EQ(bed.listener->count(), before + 1) << "an unchanged queue is not pushed";
}

TEST(QueuePushes, TwoEndsBetweenRoundsMakeOneNoticeOnce) {
  Bed bed;
  bed.engines->script(1, held());
  bed.engines->script(2, held());
  bed.upload(2);
  // Both items must have been pushed as Running first, so that nothing but their ends is left to
  // tell in the round that follows.
  ASSERT_TRUE(pushed_while_ticking(bed, [](const QueueSnapshot& s) {
    return s.items.size() == 2 && s.items[0].state.is<TransferState::Running>() &&
           s.items[1].state.is<TransferState::Running>();
  }));
  for (const auto& pushed : bed.listener->pushed()) EXPECT_FALSE(pushed.ended);
  // With the pusher asleep, both ends fall into the same pause. Were it awake, it might push after
  // the first end, and there would be two single notices instead of one Many of 2.
  ASSERT_TRUE(eventually([&] { return bed.clock->waiting() == 1; }));
  bed.engines->open(1);
  bed.engines->open(2);
  ASSERT_TRUE(bed.reaches<TransferState::Done>(1));
  ASSERT_TRUE(bed.reaches<TransferState::Done>(2));
  bed.clock->advance(PROGRESS_INTERVAL);
  ASSERT_TRUE(pushed_where(bed, [](const QueueSnapshot& s) { return s.ended.has_value(); }));
  EXPECT_EQ(bed.listener->pushed().back().ended, TransfersNotice{TransfersNotice::Many{2}});
  EXPECT_FALSE(bed.queue->snapshot().ended) << "a snapshot asked for never carries one";
  // Another poke and another interval give the queue a chance to tell the ends a second time. The
  // count below goes over all pushes, not just the last, and must still be 1.
  bed.queue->poke();
  bed.clock->advance(PROGRESS_INTERVAL);
  ASSERT_TRUE(testing::drain(bed.rt));
  int notices = 0;
  for (const auto& pushed : bed.listener->pushed()) notices += pushed.ended ? 1 : 0;
  EXPECT_EQ(notices, 1);
}

TEST(QueuePushes, RatesAndEstimatesFollowTheClock) {
  Bed bed;
  bed.engines->script(1, held({10'000}));
  bed.upload(1);
  ASSERT_TRUE(bed.reaches<TransferState::Running>(1));
  // The counter exists once the engine has begun to move the file, which may be a little after the
  // state reads Running.
  ASSERT_TRUE(eventually([&] { return bed.engines->counter(1) != nullptr; }));
  auto counter = bed.engines->counter(1);
  bed.queue->push_round();
  auto item = bed.listener->pushed().back().items[0];
  EXPECT_EQ(item.bytes_per_second, 0u) << "one sample";
  // Each turn adds 1000 bytes and one second. The first round gave a single sample and so a rate
  // of 0; the second sample already gives 1000 a second, while a remaining time appears with the
  // third turn.
  for (int second = 1; second <= 3; ++second) {
    counter->add_progress(1000);
    bed.clock->advance(1s);
    bed.queue->push_round();
    ASSERT_TRUE(eventually([&] {
      auto last = bed.listener->pushed().back().items[0];
      return last.bytes_done == 1000u * second;
    }));
    auto now = bed.listener->pushed().back();
    EXPECT_EQ(now.items[0].bytes_per_second, 1000u) << second;
    EXPECT_EQ(now.items[0].remaining_seconds.has_value(), second >= 3) << second;
  }
  auto last = bed.listener->pushed().back();
  EXPECT_EQ(last.items[0].remaining_seconds, 7u);  // 7000 bytes left at 1000 a second
  // With one item in the queue, the totals equal that item's own rate and estimate.
  EXPECT_EQ(last.remaining_seconds, 7u);
  EXPECT_EQ(last.bytes_per_second, 1000u);
  bed.engines->open(1);
}

TEST(QueuePushes, ALongRunOfManyFilesArrivesWhole) {
  Bed bed;
  Script script;
  script.folder = true;
  // The 200 files of 4096 bytes make 819200 bytes. Both that sum and the file count must come out
  // exactly, so an update lost among the many small ones would show.
  script.sizes = std::vector<std::uint64_t>(200, 4096);
  script.step = 512;
  bed.engines->script(1, script);
  bed.upload(1);
  // The pusher paces itself by the hand clock: move it until the end.
  for (int round = 0; round < 20'000 && !is<TransferState::Done>(bed.item(1)); ++round) {
    bed.clock->advance(PROGRESS_INTERVAL);
    std::this_thread::sleep_for(100us);
  }
  ASSERT_TRUE(bed.reaches<TransferState::Done>(1));
  auto item = bed.item(1);
  EXPECT_EQ(item->bytes_done, 200u * 4096);
  EXPECT_EQ(item->files_done, 200u);
  EXPECT_EQ(item->report->files, 200u);
  // The item being Done in the queue is not enough: the listener must also get a push that shows
  // it, or the panel would stop short of the end.
  EXPECT_TRUE(pushed_while_ticking(bed, [](const QueueSnapshot& s) {
    return s.items.size() == 1 && s.items[0].state.is<TransferState::Done>();
  }));
}

// --- Copies between two servers -----------------------------------------------------

// The queue of the server copies leave, on a runtime of its own so that it
// may outlive the receiving one.
struct Source {
  // Members are initialized before this body runs, so the link, listener, clock and runtime
  // declared further down already exist here. The queue gets a plain pointer to rt and depends on
  // it staying alive.
  Source() {
    Queue::Parts parts;
    parts.runtime = &rt;
    parts.link = link;
    parts.listener = listener;
    parts.engines = std::make_shared<ScriptedEngines>();
    parts.clock = clock;
    queue = Queue::make(std::move(parts));
  }
  // The queue is closed first and the runtime stopped last, so the closing, the clock's release
  // and the link's end all happen while the runtime still runs.
  ~Source() {
    queue->close();
    clock->release();
    link->end();
    rt.stop();
  }
  // Members are destroyed in reverse order, so rt, declared first, goes after the queue that
  // points to it.
  api::Runtime rt;
  std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
  std::shared_ptr<HandLink> link = std::make_shared<HandLink>();
  std::shared_ptr<KeptListener> listener = std::make_shared<KeptListener>();
  std::shared_ptr<Queue> queue;
};

TEST(QueueCopies, ACopyShowsOnBothQueuesAndIsCancelledFromEither) {
  Bed bed;  // the receiving server's queue
  Source source;
  // This item shifts the numbers of the two queues apart. Copies 1 and 2 on the receiving queue
  // are 2 and 3 here, so a mix-up of the two numberings shows in the checks below.
  source.queue->upload({"/home/ann/own"}, "/a", Conflicts::Ask, nullptr);  // its item 1
  bed.engines->script(1, held());
  bed.engines->script(2, held());
  const auto ids = bed.queue->copy_from({source.queue, source.link, "Alpha"}, "Beta",
                                        {"/a/x", "/a/y"}, "/srv", Conflicts::Replace, nullptr);
  ASSERT_EQ(ids, (std::vector<std::uint64_t>{1, 2}));
  ASSERT_TRUE(bed.reaches<TransferState::Running>(1));
  auto here = bed.item(1);
  EXPECT_EQ(here->direction, Direction::FromOtherServer);
  EXPECT_EQ(here->peer, "Alpha");
  EXPECT_EQ(here->remote, "/srv/x");

  auto there = source.queue->snapshot();
  ASSERT_EQ(there.items.size(), 3u);
  EXPECT_EQ(there.items[1].id, 2u) << "numbered by the queue it leaves";
  EXPECT_EQ(there.items[1].direction, Direction::ToOtherServer);
  EXPECT_EQ(there.items[1].peer, "Beta");
  EXPECT_EQ(there.items[1].remote, "/a/x");
  EXPECT_EQ(there.items[1].batch, 2u);
  EXPECT_TRUE(there.items[1].state.is<TransferState::Running>());

  // Number 2 exists in both queues. On the leaving queue it is the view of /a/x, so item 1 must
  // end on the receiving one, not item 2.
  source.queue->cancel(2);
  EXPECT_TRUE(bed.reaches<TransferState::Cancelled>(1)) << "the leaving view's number";
  source.queue->cancel_all();
  EXPECT_TRUE(bed.reaches<TransferState::Cancelled>(2));
  EXPECT_TRUE(eventually([&] {
    auto views = source.queue->snapshot().items;
    return views[1].state.is<TransferState::Cancelled>() &&
           views[2].state.is<TransferState::Cancelled>();
  }));
  source.queue->clear_finished();
  // The queue's own upload goes too, since cancel_all had reached it along with the views.
  EXPECT_EQ(source.queue->snapshot().items.size(), 0u) << "ended views go";
}

TEST(QueueCopies, ViewsOfAReceivingQueueThatWentAwayEndCancelled) {
  // The bed is held by pointer so that the receiving queue can be destroyed in mid-test while the
  // source lives on.
  auto bed = std::make_unique<Bed>();
  Source source;
  bed->engines->script(1, held());
  bed->queue->copy_from({source.queue, source.link, "Alpha"}, "Beta", {"/a/x"}, "/srv",
                        Conflicts::Replace, nullptr);
  ASSERT_TRUE(bed->reaches<TransferState::Running>(1));
  ASSERT_TRUE(source.queue->snapshot().items[0].state.is<TransferState::Running>());
  std::weak_ptr<Queue> receiver = bed->queue;
  bed.reset();
  // Nothing may keep the receiving queue alive, the source's views of it included. If a view owned
  // it, the pointer would not expire and the view would go on reading Running.
  ASSERT_TRUE(receiver.expired());
  auto views = source.queue->snapshot().items;
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(views[0].state.is<TransferState::Cancelled>());
}

TEST(QueueCopies, AnOtherServerThatDoesNotComeBackEndsTheCopy) {
  Bed bed;
  Source source;
  // The receiving server stays connected and just the other link is down. A copy needs both, so it
  // waits for this one and fails when that session ends.
  source.link->disconnect();
  bed.queue->copy_from({source.queue, source.link, "Alpha"}, "Beta", {"/a/x"}, "/srv",
                       Conflicts::Replace, nullptr);
  ASSERT_TRUE(eventually([&] { return is<TransferState::WaitingForConnection>(bed.item(1)); }));
  source.link->end();
  EXPECT_TRUE(bed.reaches<TransferState::Failed>(1));
}

TEST(QueueCopies, TwoQueuesReadAndChangedFromManyThreads) {
  Bed bed;
  Source source;
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  // Three threads read and push both queues while this one adds, cancels and clears copies that
  // touch both. Locks taken in opposite orders by the two queues could show here as a hang.
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000 && !stop; ++i) {
        (void)source.queue->snapshot();
        (void)bed.queue->snapshot();
        source.queue->push_round();
        bed.queue->push_round();
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    auto ids = bed.queue->copy_from({source.queue, source.link, "Alpha"}, "Beta", {"/a/x"},
                                    "/srv", Conflicts::Replace, nullptr);
    // Every second round cancels from the leaving side right after the copy is made, so items are
    // met at different points of their start.
    if (round % 2 == 0) source.queue->cancel_all();
    bed.queue->clear_finished();
    source.queue->clear_finished();
  }
  stop = true;
  // The readers use the queues and the stop flag by reference, so they must be joined before those
  // locals go away.
  for (auto& reader : readers) reader.join();
  bed.queue->cancel_all();
  EXPECT_TRUE(eventually([&] { return bed.queue->snapshot().active == 0; }));
}

}  // namespace
}  // namespace tessaly::queue
