// What the queue shows, from its records alone: rates and times left by an
// injected clock's instants, the item view, the snapshot's totals, the one
// notice of what ended and the row marks.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "queue/queue.h"

namespace tessaly::queue {
namespace {

using namespace std::chrono_literals;

// A fixed origin. No real clock is read, so the rates below come out the same on every run.
const Clock::Instant T0 = Clock::Instant{} + 1000h;

// Fills the ring through `add_sample`, so the window's trimming applies here as it does in the
// queue. Times are offsets from `T0`, and the byte numbers are running totals, not steps.
RateSamples samples(std::initializer_list<std::pair<Clock::Duration, std::uint64_t>> at) {
  RateSamples ring;
  for (const auto& [when, bytes] : at) add_sample(ring, RateSample{T0 + when, bytes});
  return ring;
}

struct RateCase {
  const char* name;
  RateSamples ring;
  // Bytes still to go, which the estimate divides by the rate.
  std::uint64_t left;
  Rate expected;
};

TEST(QueueRates, FromTheSamplesOfTheWindow) {
  // The rate is the bytes between the oldest and newest sample over the time between them. 2500
  // left at 1000 per second is 2.5 s, shown as 3, and 1001 left gives 2. 1000 bytes in 2.5 s make
  // 400, where whole seconds would have given 500. Totals going from 900 to 100 must give 0, as an
  // unsigned difference would wrap. Three bytes in 3 s is 1 per second, so the largest 64-bit rest
  // does not fit the 32-bit estimate.
  const std::vector<RateCase> cases = {
      {"no sample", {}, 100, {0, std::nullopt}},
      {"the first round after the start", samples({{0s, 500}}), 100, {0, std::nullopt}},
      {"a rate before three seconds, no estimate", samples({{0s, 0}, {2s, 2000}}), 100,
       {1000, std::nullopt}},
      {"three whole seconds give the estimate", samples({{0s, 0}, {3s, 3000}}), 2500, {1000, 3}},
      {"the estimate is rounded up", samples({{0s, 0}, {4s, 4000}}), 1001, {1000, 2}},
      {"nanoseconds count in the span", samples({{0s, 0}, {2500ms, 1000}}), 10, {400, std::nullopt}},
      {"bytes going back count as none", samples({{0s, 900}, {4s, 100}}), 10, {0, std::nullopt}},
      {"a huge estimate is capped", samples({{0s, 0}, {3s, 3}}),
       std::numeric_limits<std::uint64_t>::max(), {1, std::numeric_limits<std::uint32_t>::max()}},
  };
  for (const auto& c : cases) EXPECT_EQ(rate_of(c.ring, c.left), c.expected) << c.name;
}

TEST(QueueRates, TheWindowKeepsFiveSecondsAndNeverFewerThanTwoSamples) {
  RateSamples ring;
  // One sample a second from 0 to 20. At 20 the sample of second 14 goes because that of second 15
  // is already five seconds old, which leaves 15 to 20, six samples.
  for (int second = 0; second <= 20; ++second)
    add_sample(ring, RateSample{T0 + std::chrono::seconds(second), std::uint64_t(second) * 100});
  // The oldest goes once the next one is five seconds old.
  ASSERT_EQ(ring.size(), 6u);
  EXPECT_EQ(ring.front().at, T0 + 15s);
  // From 1500 bytes at second 15 to 2000 at second 20 is 500 in 5 s.
  EXPECT_EQ(rate_of(ring, 0).bytes_per_second, 100u);

  // Trimming by age alone would leave a single sample here, and one sample gives no rate.
  RateSamples sparse;
  add_sample(sparse, {T0, 0});
  add_sample(sparse, {T0 + 30s, 3000});
  EXPECT_EQ(sparse.size(), 2u) << "two samples stay whatever their age";
}

TEST(QueueRates, ALineThatStopsFallsTowardsNothingButNotBelow) {
  RateSamples ring;
  // 100 bytes every tenth of a second up to 3 s: 3000 bytes in 3 s, so 1000 per second.
  for (int tenth = 0; tenth <= 30; ++tenth)
    add_sample(ring, {T0 + std::chrono::milliseconds(100 * tenth), std::uint64_t(tenth) * 100});
  const std::uint64_t moving = rate_of(ring, 0).bytes_per_second;
  EXPECT_EQ(moving, 1000u);
  std::uint64_t last = moving;
  // The total now stays at 3000 while time goes on. At 5 s the window still begins at 0 and gives
  // 3000 / 5 = 600. At 6 s it begins at the sample of 1 s and gives 2000 / 5 = 400. From 8 s on
  // its oldest sample has 3000 too, and the rate is 0.
  for (int tenth = 31; tenth <= 100; ++tenth) {
    add_sample(ring, {T0 + std::chrono::milliseconds(100 * tenth), 3000});
    const std::uint64_t now = rate_of(ring, 0).bytes_per_second;
    // Equal is allowed, since the rate stays at 0 for the last two seconds.
    EXPECT_LE(now, last);
    last = now;
  }
  EXPECT_EQ(last, 0u) << "nothing moved over the whole window";
}

// An entry of batch 1 with its names made from the id. The counter and the line are made anew for
// each entry, so progress added to one does not show in another.
QueueEntry entry(std::uint64_t id, TransferState state, Direction direction = Direction::Upload) {
  QueueEntry e;
  e.id = id;
  e.batch = 1;
  e.state = std::move(state);
  e.direction = direction;
  e.name = "n" + std::to_string(id);
  e.to = "/to";
  e.remote = "/srv/n" + std::to_string(id);
  e.counter = signals::CancelNode::make();
  e.line = std::make_shared<LineProgress>();
  return e;
}

// Totals may lag behind while an item is still being prepared. Here 700 bytes are done of 500
// known and 3 files of 2, so the view raises the totals to 700 and 3 and never shows more done
// than there is.
TEST(QueueItemView, TotalsNeverBelowWhatIsDone) {
  QueueEntry e = entry(1, TransferState::Preparing{});
  e.counter->add_progress(700);
  e.line->bytes_total = 500;
  e.line->files_done = 3;
  e.line->files_total = 2;
  const TransferItem item = item_view(e);
  EXPECT_EQ(item.bytes_done, 700u);
  EXPECT_EQ(item.bytes_total, 700u);
  EXPECT_EQ(item.files_total, 3u);
}

TEST(QueueItemView, OnlyARunningLineShowsItsFileAndRate) {
  struct Case {
    TransferState state;
    // Whether the current file, the rate and the time left are shown.
    bool shows;
  };
  const std::vector<Case> cases = {
      {TransferState::Waiting{}, false},      {TransferState::Preparing{}, false},
      {TransferState::Running{}, true},       {TransferState::WaitingForConnection{1}, false},
      {TransferState::Done{}, false},
  };
  for (const auto& c : cases) {
    // The file name, total and samples are the same for all states, so the state alone can make
    // the difference. The samples give 4000 bytes in 4 s, or 1000 per second.
    QueueEntry e = entry(1, c.state);
    e.line->current = "docs/a.txt";  // kept from an earlier pass
    e.line->bytes_total = 10'000;
    e.samples = samples({{0s, 0}, {4s, 4000}});
    const TransferItem item = item_view(e);
    // The message is the state's index in its variant, which tells the cases apart, as they have
    // no names.
    EXPECT_EQ(item.current.has_value(), c.shows) << item.state.value().index();
    EXPECT_EQ(item.bytes_per_second, c.shows ? 1000u : 0u);
    EXPECT_EQ(item.remaining_seconds.has_value(), c.shows);
  }
}

TEST(QueueSnapshots, TotalsOverTheItemsAndLeavingViewsByNumber) {
  std::vector<QueueEntry> entries;
  // The ids are out of order on purpose: 4, 2, 5 shows whether a snapshot keeps the queue's order
  // or sorts.
  entries.push_back(entry(4, TransferState::Running{}));
  entries.back().line->bytes_total = 6000;
  entries.back().samples = samples({{0s, 0}, {3s, 3000}});
  entries.push_back(entry(2, TransferState::Waiting{}));
  entries.back().line->bytes_total = 1000;
  entries.push_back(entry(5, TransferState::Done{}));

  QueueSnapshot plain = build_snapshot(entries, {});
  ASSERT_EQ(plain.items.size(), 3u);
  EXPECT_EQ(plain.items[0].id, 4u) << "the queue's order without leaving views";
  // The running and the waiting item count as active, the finished one does not.
  EXPECT_EQ(plain.active, 2u);
  // Only the running entry has samples, so its 3000 bytes in 3 s are the rate of the whole queue.
  EXPECT_EQ(plain.bytes_per_second, 1000u);
  EXPECT_EQ(plain.remaining_seconds, 7u);  // (6000 + 1000) / 1000
  EXPECT_FALSE(plain.ended);

  // A leaving view is a ready item handed in beside the entries. Its id 3 lies between theirs, so
  // its place shows the sorting.
  TransferItem leaving;
  leaving.id = 3;
  leaving.direction = Direction::ToOtherServer;
  leaving.state = TransferState::Running{};
  QueueSnapshot mixed = build_snapshot(entries, {leaving});
  std::vector<std::uint64_t> ids;
  for (const auto& item : mixed.items) ids.push_back(item.id);
  // With a leaving view present the items are ordered by id, no longer in the queue's order.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 3, 4, 5}));
  EXPECT_EQ(mixed.active, 3u) << "leaving views count as active";
}

TEST(QueueSnapshots, AnEstimateForTheQueueIsCapped) {
  std::vector<QueueEntry> entries;
  entries.push_back(entry(1, TransferState::Running{}));
  // One byte per second against the largest 64-bit total: the seconds left do not fit 32 bits, so
  // the sum over the queue has to be capped as a single line's estimate is.
  entries.back().line->bytes_total = std::numeric_limits<std::uint64_t>::max();
  entries.back().samples = samples({{0s, 0}, {3s, 3}});
  EXPECT_EQ(build_snapshot(entries, {}).remaining_seconds,
            std::numeric_limits<std::uint32_t>::max());
}

// An item as a snapshot holds it, built without a queue entry. The folder and the peer are set
// whatever the direction, so the notice itself has to pick the one that fits.
TransferItem line(std::uint64_t id, TransferState state, Direction direction = Direction::Upload,
                  Origin origin = Origin::User) {
  TransferItem item;
  item.id = id;
  item.state = std::move(state);
  item.direction = direction;
  item.origin = origin;
  item.name = "n" + std::to_string(id);
  item.to = "/home/ann/Downloads";
  item.peer = "Other";
  return item;
}

// A snapshot with just its items filled in, as the notices and the marks are compared from those.
QueueSnapshot of(std::vector<TransferItem> items) {
  QueueSnapshot snapshot;
  snapshot.items = std::move(items);
  return snapshot;
}

TEST(QueueNotices, WhatEndedSinceTheLastPushInOneLine) {
  const Problem denied = Problem::Denied{"/srv/n1"};
  const TransferState running = TransferState::Running{};
  struct Case {
    const char* name;
    // Two pushes in a row. An item is reported when it was active in the first and has ended in
    // the second.
    QueueSnapshot before, now;
    std::optional<TransfersNotice> expected;
  };
  // The first item that ended sets the kind of notice when there are several. If it went well, the
  // notice is a count of all that ended, the failed one included, hence `Many{2}`. If it failed,
  // its own problem is shown and the rest is left out. Done with remarks counts as having gone
  // well. Cancelled items, saves from an edit and leaving views give no notice.
  const std::vector<Case> cases = {
      {"one upload arrived", of({line(1, running)}), of({line(1, TransferState::Done{})}),
       TransfersNotice{TransfersNotice::Uploaded{"n1"}}},
      {"two ended, the first well", of({line(1, running), line(2, running)}),
       of({line(1, TransferState::DoneWithRemarks{}), line(2, TransferState::Failed{denied})}),
       TransfersNotice{TransfersNotice::Many{2}}},
      {"two ended, the first failed", of({line(1, running), line(2, running)}),
       of({line(1, TransferState::Failed{denied}), line(2, TransferState::Done{})}),
       TransfersNotice{TransfersNotice::NotSent{"n1", denied}}},
      {"a download says its folder", of({line(1, running, Direction::Download)}),
       of({line(1, TransferState::Done{}, Direction::Download)}),
       TransfersNotice{TransfersNotice::Downloaded{"n1", "/home/ann/Downloads"}}},
      {"a failed download", of({line(1, running, Direction::Download)}),
       of({line(1, TransferState::Failed{denied}, Direction::Download)}),
       TransfersNotice{TransfersNotice::NotDownloaded{"n1", denied}}},
      {"a copy names its source", of({line(1, running, Direction::FromOtherServer)}),
       of({line(1, TransferState::Done{}, Direction::FromOtherServer)}),
       TransfersNotice{TransfersNotice::Copied{"n1", "Other"}}},
      {"a cancelled item says nothing", of({line(1, running)}),
       of({line(1, TransferState::Cancelled{})}), std::nullopt},
      {"an edit's save says nothing", of({line(1, running, Direction::Upload, Origin::Edit)}),
       of({line(1, TransferState::Done{}, Direction::Upload, Origin::Edit)}), std::nullopt},
      {"a leaving view says nothing", of({line(1, running, Direction::ToOtherServer)}),
       of({line(1, TransferState::Done{}, Direction::ToOtherServer)}), std::nullopt},
      {"an item never pushed as active says nothing", of({}),
       of({line(1, TransferState::Failed{denied})}), std::nullopt},
      {"an item that had ended already says nothing", of({line(1, TransferState::Done{})}),
       of({line(1, TransferState::Done{})}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_notice(c.before, c.now), c.expected) << c.name;
}

TEST(QueueMarks, RowsTakeTheMarkOfTheLastItemOfTheirPath) {
  // Builds on `line` and adds what a mark depends on: the remote path, then the bytes done and the
  // bytes in total.
  auto at = [](std::uint64_t id, TransferState state, Bytes remote, std::uint64_t done,
               std::uint64_t total, Direction direction = Direction::Upload) {
    TransferItem item = line(id, std::move(state), direction);
    item.remote = std::move(remote);
    item.bytes_done = done;
    item.bytes_total = total;
    return item;
  };
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  // Items 1 and 2 share the path /a, and the later one decides, so the row shows waiting although
  // item 1 is running.
  QueueSnapshot snapshot = of({
      at(1, TransferState::Running{}, "/a", 0, 0),
      at(2, TransferState::Waiting{}, "/a", 0, 10),
      at(3, TransferState::Running{}, "/b", 5, 10, Direction::Download),
      at(4, TransferState::Running{}, "/c", 3, 10, Direction::FromOtherServer),
      at(5, TransferState::Failed{Problem::TimedOut{}}, "/d", 0, 10),
      at(6, TransferState::Done{}, "/e", 10, 10),
      at(7, TransferState::Cancelled{}, "/f", 1, 10),
      at(8, TransferState::Running{}, "/g", huge / 2, huge),
      at(9, TransferState::Asking{}, "/h", 0, 1),
      at(10, TransferState::Running{}, "/i", 1, 0, Direction::ToOtherServer),
  });
  // /e and /f are absent because done and cancelled items leave no mark. A copy from another
  // server shows as uploading, since its bytes arrive here, and one to another server as
  // downloading. 3 of 10 bytes give 30 percent. For /g, half the largest number times 100 is held
  // at the largest number, and dividing by the total gives 1. Asking shows as waiting.
  const std::map<Bytes, browse::TransferMark> expected = {
      {"/a", browse::TransferMark::waiting()},
      {"/b", browse::TransferMark::downloading(50)},
      {"/c", browse::TransferMark::uploading(30)},
      {"/d", browse::TransferMark::failed()},
      // The product overflows: the largest number over the total.
      {"/g", browse::TransferMark::uploading(1)},
      {"/h", browse::TransferMark::waiting()},
      {"/i", browse::TransferMark::downloading(0)},
  };
  auto marks = transfer_marks(snapshot);
  // The sizes are compared first, so a mark for a path that should have none is caught. The loop
  // alone would look only at the expected paths.
  ASSERT_EQ(marks.size(), expected.size());
  for (const auto& [path, mark] : expected) {
    // Stops the test here, because `at` below would throw for a path that is missing.
    ASSERT_TRUE(marks.contains(path)) << path;
    EXPECT_TRUE(marks.at(path) == mark) << path;
  }
  // A total of 0 must not be divided by. The running line still gets a mark, at 0 percent.
  EXPECT_TRUE(transfer_marks(of({at(1, TransferState::Running{}, "/a", 0, 0)})).at("/a") ==
              browse::TransferMark::uploading(0))
      << "a line of no bytes is at 0 percent";
  // No items give an empty map, with no default mark in it.
  EXPECT_TRUE(transfer_marks(QueueSnapshot{}).empty());
}

}  // namespace
}  // namespace tessaly::queue
