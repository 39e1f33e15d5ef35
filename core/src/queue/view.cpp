// What the queue shows: an entry as a line of the panel, rates and times
// left from the samples of a line, the whole snapshot, the one notice of
// what ended and the row marks.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "queue/queue.h"

namespace tessaly::queue {
namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The test is turned round to subtract from the maximum, because a + b itself could already have
  // wrapped.
  return a > U64_MAX - b ? U64_MAX : a + b;
}

// ceiling(left / rate), capped at the largest u32; rate is not 0.
std::uint32_t seconds_left(std::uint64_t left, std::uint64_t rate) {
  // Rounding up through the remainder avoids the overflow that adding rate - 1 to a large left
  // could cause; 10 bytes at 4 per second give 2 + 1 = 3 seconds.
  const std::uint64_t whole = left / rate + (left % rate != 0 ? 1 : 0);
  return whole > U32_MAX ? U32_MAX : static_cast<std::uint32_t>(whole);
}

}  // namespace

// Only the oldest and newest samples matter, so the result is the average over the span kept by
// add_sample. No samples, or no time between them, gives a zero rate and no estimate.
Rate rate_of(const RateSamples& samples, std::uint64_t left) {
  Rate rate;
  if (samples.empty()) return rate;
  const auto span = std::max(samples.back().at - samples.front().at, Clock::Duration::zero());
  if (span == Clock::Duration::zero()) return rate;
  // A counter can move backwards when a failed run returns its bytes; that counts as no movement
  // instead of wrapping to an enormous rate.
  const std::uint64_t moved = samples.back().bytes >= samples.front().bytes
                                  ? samples.back().bytes - samples.front().bytes
                                  : 0;
  const long double seconds = std::chrono::duration<long double>(span).count();
  const long double per_second = static_cast<long double>(moved) / seconds;
  // The bound is checked while still in floating point, since converting a value too large for the
  // integer type is undefined.
  rate.bytes_per_second = per_second >= static_cast<long double>(U64_MAX)
                              ? U64_MAX
                              : static_cast<std::uint64_t>(per_second);
  // The speed is shown as soon as it can be computed, but the time left waits until the samples
  // span ESTIMATE_AFTER, and a zero speed would divide by zero.
  if (rate.bytes_per_second != 0 && span >= ESTIMATE_AFTER)
    rate.remaining_seconds = seconds_left(left, rate.bytes_per_second);
  return rate;
}

void add_sample(RateSamples& samples, RateSample sample) {
  const Clock::Instant now = sample.at;
  samples.push_back(sample);
  // The oldest sample goes only if the next one already covers the whole window, and two always
  // remain once there were two. With a window of 10 seconds, say, samples aged 12, 10, 3 and 0
  // lose only the first, so the span does not fall short of the window.
  std::size_t dropped = 0;
  while (samples.size() - dropped >= 3 && now - samples[dropped + 1].at >= RATE_WINDOW) ++dropped;
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(dropped));
}

TransferItem item_view(const QueueEntry& entry) {
  TransferItem item;
  item.id = entry.id;
  item.batch = entry.batch;
  item.origin = entry.origin;
  item.resumed = entry.resumed;
  item.direction = entry.direction;
  item.name = entry.name;
  item.from = entry.from;
  item.to = entry.to;
  item.remote = entry.remote;
  item.result = entry.result;
  item.result_remote = entry.result_remote;
  item.report = entry.report;
  item.peer = entry.peer;
  item.state = entry.state;
  const LineFigures& figures = entry.figures;
  // A live counter takes precedence; the stored figures stand in once the entry no longer has one.
  item.bytes_done = entry.counter ? entry.counter->done() : figures.bytes_done;
  if (const auto& line = entry.line) {
    // The total is raised to at least what is done, for bytes and files alike. Later code
    // subtracts done from total without checking and relies on this.
    item.bytes_total = std::max(line->bytes_total.load(), item.bytes_done);
    item.files_done = line->files_done.load();
    item.files_total = std::max(line->files_total.load(), item.files_done);
    item.by_rsync = line->by_rsync.load();
  } else {
    item.bytes_total = std::max(figures.bytes_total, item.bytes_done);
    item.files_done = figures.files_done;
    item.files_total = std::max(figures.files_total, item.files_done);
    item.by_rsync = figures.by_rsync;
  }
  if (entry.state.is<TransferState::Running>() && entry.line) {
    {
      // The current file name is a string changed by the running task, so unlike the atomic
      // counters it needs the line's mutex.
      std::lock_guard lock(entry.line->mutex);
      item.current = entry.line->current;
    }
    const Rate rate = rate_of(entry.samples, item.bytes_total - item.bytes_done);
    item.bytes_per_second = rate.bytes_per_second;
    item.remaining_seconds = rate.remaining_seconds;
  }
  return item;
}

// Builds the snapshot from scratch, while snapshot_locked reaches its figures from cached views
// and running totals. A change to what is summed has to be made in both.
QueueSnapshot build_snapshot(const std::vector<QueueEntry>& entries,
                             std::vector<TransferItem> leaving) {
  QueueSnapshot snapshot;
  std::vector<TransferItem> items;
  items.reserve(entries.size() + leaving.size());
  for (const QueueEntry& entry : entries) items.push_back(item_view(entry));
  // Leaving items are appended and then put in their place by id; without any, the entries keep
  // their order and no sort is needed.
  if (!leaving.empty()) {
    for (auto& view : leaving) items.push_back(std::move(view));
    std::stable_sort(items.begin(), items.end(),
                     [](const TransferItem& a, const TransferItem& b) { return a.id < b.id; });
  }
  snapshot.items = std::move(items);
  bool estimated = false;
  std::uint64_t left = 0;
  for (const TransferItem& item : snapshot.items) {
    snapshot.bytes_per_second = saturating_add(snapshot.bytes_per_second, item.bytes_per_second);
    if (item.remaining_seconds) estimated = true;
    if (item.state.active()) {
      ++snapshot.active;
      left = saturating_add(left, item.bytes_total - item.bytes_done);
    }
  }
  // One item with an estimate is enough, but the time is worked out from all active bytes and the
  // joint speed: 300 left at 100 per second gives 3 seconds, waiting items included.
  if (snapshot.bytes_per_second != 0 && estimated)
    snapshot.remaining_seconds = seconds_left(left, snapshot.bytes_per_second);
  return snapshot;
}

// Adds a view to the sums with a positive sign and takes it out otherwise. The view taken out must
// be exactly the one added before, or the sums drift.
void ViewTotals::add(const TransferItem& item, int sign) {
  const auto apply = [sign](auto& sum, auto value) {
    if (sign > 0) sum += value;
    else sum -= value;
  };
  // The sums use 128 bits rather than saturating, because a capped sum could not be undone by a
  // later subtraction.
  apply(bytes_per_second, static_cast<unsigned __int128>(item.bytes_per_second));
  if (item.remaining_seconds) apply(estimated, std::uint64_t{1});
  if (item.state.active()) {
    apply(active, std::uint64_t{1});
    apply(left, static_cast<unsigned __int128>(item.bytes_total - item.bytes_done));
  }
}

namespace {

// The entry's view now: its last one while nothing changed, else a fresh
// one, which is the last one again when it shows the same.
const std::shared_ptr<const TransferItem>& view_now(QueueEntry& entry) {
  // While its task runs (its job out), its counters move without the lock;
  // an item that arrived let go of its job for good.
  const bool live = entry.line && !entry.state.is<TransferState::Done>();
  // An entry without a running task is up to date as long as its change count matches the one its
  // view was made from.
  if (entry.view && !live && entry.view_changes == entry.changes) return entry.view;
  TransferItem fresh = item_view(entry);
  // Keeping the old pointer when the content is equal lets refresh_views notice "nothing changed"
  // by comparing pointers.
  if (!entry.view || !(*entry.view == fresh)) entry.view = std::make_shared<const TransferItem>(std::move(fresh));
  entry.view_changes = entry.changes;
  return entry.view;
}

std::uint64_t at_most_u64(unsigned __int128 value) {
  return value > U64_MAX ? U64_MAX : static_cast<std::uint64_t>(value);
}

}  // namespace

// Both steps are needed: the count makes view_now build a fresh view, and the id in the list makes
// refresh_views look at the entry at all.
void Queue::touch(QueueLocked& locked, QueueEntry& entry) {
  ++entry.changes;
  locked.touched.push_back(entry.id);
}

// Brings the cached views and totals in line with the entries while visiting only touched and
// running ones. The view at a position belongs to the entry at the same position.
void Queue::refresh_views(QueueLocked& locked) {
  auto& entries = locked.entries;
  auto& views = locked.views;
  // When positions no longer match, or there are more views than entries, everything is dropped
  // and the last loop rebuilds it, so pending touches have no further use.
  if (locked.views_stale || views.size() > entries.size()) {
    views.clear();
    locked.totals = {};
    locked.touched.clear();
    locked.views_stale = false;
  }
  const auto refresh = [&](QueueEntry& entry) {
    // The position comes from the entry's address, which works because the entries lie
    // contiguously in a vector.
    const auto at = static_cast<std::size_t>(&entry - entries.data());
    if (at >= views.size()) return;  // made below
    const std::shared_ptr<const TransferItem>& now = view_now(entry);
    if (now == views.record(at)) return;
    // The old view must leave the totals before it is replaced below, as afterwards its figures
    // are no longer at hand.
    locked.totals.add(views[at], -1);
    locked.totals.add(*now, 1);
    views.set(at, now);
  };
  for (const std::uint64_t id : locked.touched)
    if (QueueEntry* entry = find(locked, id)) refresh(*entry);
  locked.touched.clear();
  // Running entries are visited without having been touched, since their counters move without the
  // lock and leave no id behind.
  for (const std::uint64_t id : locked.running)
    if (QueueEntry* entry = find(locked, id)) refresh(*entry);
  if (views.size() < entries.size()) views.reserve(entries.size());
  // Entries beyond the cached views are new; they only add to the totals, having no earlier view
  // to take out.
  for (std::size_t at = views.size(); at < entries.size(); ++at) {
    const std::shared_ptr<const TransferItem>& view = view_now(entries[at]);
    locked.totals.add(*view, 1);
    views.push_record(view);
  }
}

QueueSnapshot Queue::snapshot_locked(QueueLocked& locked, std::vector<TransferItem> leaving) {
  refresh_views(locked);
  QueueSnapshot snapshot;
  // A copy, so that leaving items count in this snapshot without staying in the queue's own
  // totals.
  ViewTotals totals = locked.totals;
  if (leaving.empty()) {
    snapshot.items = locked.views;
  } else {
    // The cached list is left alone: its records are copied as shared pointers, the leaving ones
    // are added, and the whole is sorted by id.
    RecordList<TransferItem>::Records records = locked.views.records();
    for (auto& view : leaving) {
      totals.add(view, 1);
      records.push_back(std::make_shared<const TransferItem>(std::move(view)));
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a->id < b->id; });
    snapshot.items = RecordList<TransferItem>::of(std::move(records));
  }
  snapshot.bytes_per_second = at_most_u64(totals.bytes_per_second);
  snapshot.active = static_cast<std::uint32_t>(std::min<std::uint64_t>(totals.active, U32_MAX));
  // Items announced by gestures not yet stopped are summed in 64 bits and capped only at the end.
  std::uint64_t coming = 0;
  for (const auto& [batch, gesture] : locked.coming)
    if (!gesture.stopped) coming += gesture.items;
  snapshot.coming = static_cast<std::uint32_t>(std::min<std::uint64_t>(coming, U32_MAX));
  if (snapshot.bytes_per_second != 0 && totals.estimated != 0)
    snapshot.remaining_seconds = seconds_left(at_most_u64(totals.left), snapshot.bytes_per_second);
  return snapshot;
}

namespace {

std::optional<Problem> failure_of(const TransferItem& item) {
  if (const auto* failed = item.state.as<TransferState::Failed>()) return failed->problem;
  return std::nullopt;
}

TransfersNotice notice_of(const TransferItem& item) {
  const std::optional<Problem> problem = failure_of(item);
  switch (item.direction) {
    case Direction::FromOtherServer: {
      std::string source = item.peer.value_or("");
      if (problem) return {TransfersNotice::NotCopied{item.name, std::move(source), *problem}};
      return {TransfersNotice::Copied{item.name, std::move(source)}};
    }
    case Direction::Download:
      if (problem) return {TransfersNotice::NotDownloaded{item.name, *problem}};
      return {TransfersNotice::Downloaded{item.name, item.to}};
    // Both directions leave the switch and share the wording for sent files below.
    case Direction::Upload:
    case Direction::ToOtherServer:
      break;
  }
  if (problem) return {TransfersNotice::NotSent{item.name, *problem}};
  return {TransfersNotice::Uploaded{item.name}};
}

}  // namespace

std::optional<TransfersNotice> fold_notice(const QueueSnapshot& before, const QueueSnapshot& now) {
  // Only an item whose record changed can have ended since.
  std::vector<const TransferItem*> ended;
  for_each_change(
      before.items, now.items,
      [&](const TransferItem* was, const TransferItem& item) {
        // An item must have been active in the earlier snapshot, so one that first appears already
        // finished gives no notice.
        if (!was || !was->state.active()) return;
        if (item.origin != Origin::User || item.direction == Direction::ToOtherServer) return;
        const bool end = item.state.is<TransferState::Done>() ||
                         item.state.is<TransferState::DoneWithRemarks>() ||
                         item.state.is<TransferState::Failed>();
        if (end) ended.push_back(&item);
      },
      [](const TransferItem&) {});
  if (ended.empty()) return std::nullopt;
  // One ended item is named, and so is the first of several if it failed; otherwise a single
  // notice gives their number.
  if (ended.size() == 1 || failure_of(*ended.front())) return notice_of(*ended.front());
  return TransfersNotice{TransfersNotice::Many{static_cast<std::uint32_t>(
      std::min<std::size_t>(ended.size(), U32_MAX))}};
}

std::optional<browse::TransferMark> mark_of(const TransferItem& item) {
  const TransferState& state = item.state;
  if (state.is<TransferState::Running>()) {
    std::uint64_t percent = 0;
    if (item.bytes_total != 0) {
      // Multiplying by 100 could wrap for huge values, so beyond that limit the product is taken
      // as U64_MAX before dividing. Normally 50 of 200 bytes give 5000 / 200 = 25.
      percent = item.bytes_done > U64_MAX / 100 ? U64_MAX / item.bytes_total
                                                 : item.bytes_done * 100 / item.bytes_total;
    }
    const auto p = static_cast<std::uint8_t>(std::min<std::uint64_t>(100, percent));
    const bool up =
        item.direction == Direction::Upload || item.direction == Direction::FromOtherServer;
    return up ? browse::TransferMark::uploading(p) : browse::TransferMark::downloading(p);
  }
  if (state.is<TransferState::Failed>()) return browse::TransferMark::failed();
  // Running and failed were dealt with above, so whatever is still active here is waiting;
  // finished items carry no mark.
  if (state.active()) return browse::TransferMark::waiting();
  return std::nullopt;
}

std::map<Bytes, browse::TransferMark> transfer_marks(const QueueSnapshot& snapshot) {
  std::map<Bytes, browse::TransferMark> marks;
  // When several items share a server path, the last one in the snapshot with a mark decides.
  for (const TransferItem& item : snapshot.items)
    if (auto mark = mark_of(item)) marks.insert_or_assign(item.remote, *mark);
  return marks;
}

// A path with one item keeps its mark inline, with id 0 meaning the place is free; the map is made
// only for a second item. After item 7, setting item 9 moves 7 into the map beside it and frees
// the inline place.
void MarksKeeper::PathMarks::set(std::uint64_t item, browse::TransferMark now) {
  if (id == item || (id == 0 && (!more || more->empty()))) {
    id = item;
    mark = now;
    return;
  }
  if (!more) more = std::make_unique<std::map<std::uint64_t, browse::TransferMark>>();
  if (id != 0) more->insert_or_assign(id, mark);
  id = 0;
  more->insert_or_assign(item, now);
}

bool MarksKeeper::PathMarks::erase(std::uint64_t item) {
  // The test against 0 matters because a free place has id 0 and would otherwise pass for a match.
  if (id == item && item != 0) {
    id = 0;
    return true;
  }
  return more && more->erase(item) != 0;
}

// With several items on the path, the map's order makes the highest id win.
std::optional<browse::TransferMark> MarksKeeper::PathMarks::last() const {
  if (id != 0) return mark;
  if (more && !more->empty()) return more->rbegin()->second;
  return std::nullopt;
}

// Compares the snapshot with the previous one and returns just the paths whose marks may differ,
// each with its present mark, or none if it went.
MarksKeeper::Changes MarksKeeper::update(const QueueSnapshot& snapshot) {
  std::vector<SharedText> touched;
  const auto forget = [&](const TransferItem& item) {
    auto path = marks_.find(item.remote);
    if (path == marks_.end() || !path->second.erase(item.id)) return;
    touched.push_back(item.remote);
  };
  for_each_change(
      last_, snapshot.items,
      [&](const TransferItem* was, const TransferItem& item) {
        // The old mark is removed under the item's former path first, which covers both an item
        // whose path changed and one that no longer has a mark.
        if (was) forget(*was);
        if (auto mark = mark_of(item)) {
          marks_[item.remote].set(item.id, *mark);
          touched.push_back(item.remote);
        }
      },
      forget);
  last_ = snapshot.items;
  // A path can be noted several times, by removal and setting or by several items; sorting and
  // removing repeats leaves one change for each.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  Changes changes;
  changes.reserve(touched.size());
  for (const SharedText& path : touched) {
    auto found = marks_.find(path);
    std::optional<browse::TransferMark> now;
    if (found != marks_.end()) {
      // The mark is read only now, after all changes are in, and before the entry is erased, since
      // erasing ends the iterator's validity.
      now = found->second.last();
      if (found->second.empty()) marks_.erase(found);
    }
    changes.emplace_back(Bytes(path.str()), now);
  }
  // The last mark of a queue of thousands takes the table's room along.
  if (marks_.empty()) decltype(marks_)().swap(marks_);
  return changes;
}

}  // namespace tessaly::queue
