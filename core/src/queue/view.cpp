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
  return a > U64_MAX - b ? U64_MAX : a + b;
}

// ceiling(left / rate), capped at the largest u32; rate is not 0.
std::uint32_t seconds_left(std::uint64_t left, std::uint64_t rate) {
  const std::uint64_t whole = left / rate + (left % rate != 0 ? 1 : 0);
  return whole > U32_MAX ? U32_MAX : static_cast<std::uint32_t>(whole);
}

}  // namespace

Rate rate_of(const std::deque<RateSample>& samples, std::uint64_t left) {
  Rate rate;
  if (samples.empty()) return rate;
  const auto span = std::max(samples.back().at - samples.front().at, Clock::Duration::zero());
  if (span == Clock::Duration::zero()) return rate;
  const std::uint64_t moved = samples.back().bytes >= samples.front().bytes
                                  ? samples.back().bytes - samples.front().bytes
                                  : 0;
  const long double seconds = std::chrono::duration<long double>(span).count();
  const long double per_second = static_cast<long double>(moved) / seconds;
  rate.bytes_per_second = per_second >= static_cast<long double>(U64_MAX)
                              ? U64_MAX
                              : static_cast<std::uint64_t>(per_second);
  if (rate.bytes_per_second != 0 && span >= ESTIMATE_AFTER)
    rate.remaining_seconds = seconds_left(left, rate.bytes_per_second);
  return rate;
}

void add_sample(std::deque<RateSample>& samples, RateSample sample) {
  const Clock::Instant now = sample.at;
  samples.push_back(sample);
  while (samples.size() >= 3 && now - samples[1].at >= RATE_WINDOW) samples.pop_front();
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
  item.bytes_done = entry.counter->done();
  const LineProgress& line = *entry.line;
  item.bytes_total = std::max(line.bytes_total.load(), item.bytes_done);
  item.files_done = line.files_done.load();
  item.files_total = std::max(line.files_total.load(), item.files_done);
  item.by_rsync = line.by_rsync.load();
  if (entry.state.is<TransferState::Running>()) {
    {
      std::lock_guard lock(entry.line->mutex);
      item.current = entry.line->current;
    }
    const Rate rate = rate_of(entry.samples, item.bytes_total - item.bytes_done);
    item.bytes_per_second = rate.bytes_per_second;
    item.remaining_seconds = rate.remaining_seconds;
  }
  return item;
}

QueueSnapshot build_snapshot(const std::vector<QueueEntry>& entries,
                             std::vector<TransferItem> leaving) {
  QueueSnapshot snapshot;
  snapshot.items.reserve(entries.size() + leaving.size());
  for (const QueueEntry& entry : entries) snapshot.items.push_back(item_view(entry));
  if (!leaving.empty()) {
    for (auto& view : leaving) snapshot.items.push_back(std::move(view));
    std::stable_sort(snapshot.items.begin(), snapshot.items.end(),
                     [](const TransferItem& a, const TransferItem& b) { return a.id < b.id; });
  }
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
  if (snapshot.bytes_per_second != 0 && estimated)
    snapshot.remaining_seconds = seconds_left(left, snapshot.bytes_per_second);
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
    case Direction::Upload:
    case Direction::ToOtherServer:
      break;
  }
  if (problem) return {TransfersNotice::NotSent{item.name, *problem}};
  return {TransfersNotice::Uploaded{item.name}};
}

}  // namespace

std::optional<TransfersNotice> fold_notice(const QueueSnapshot& before, const QueueSnapshot& now) {
  std::unordered_map<std::uint64_t, bool> was_active;
  for (const TransferItem& item : before.items) was_active[item.id] = item.state.active();
  std::vector<const TransferItem*> ended;
  for (const TransferItem& item : now.items) {
    if (item.origin != Origin::User || item.direction == Direction::ToOtherServer) continue;
    const bool end = item.state.is<TransferState::Done>() ||
                     item.state.is<TransferState::DoneWithRemarks>() ||
                     item.state.is<TransferState::Failed>();
    if (!end) continue;
    auto found = was_active.find(item.id);
    if (found != was_active.end() && found->second) ended.push_back(&item);
  }
  if (ended.empty()) return std::nullopt;
  if (ended.size() == 1 || failure_of(*ended.front())) return notice_of(*ended.front());
  return TransfersNotice{TransfersNotice::Many{static_cast<std::uint32_t>(
      std::min<std::size_t>(ended.size(), U32_MAX))}};
}

std::map<Bytes, browse::TransferMark> transfer_marks(const QueueSnapshot& snapshot) {
  std::map<Bytes, browse::TransferMark> marks;
  for (const TransferItem& item : snapshot.items) {
    const TransferState& state = item.state;
    std::optional<browse::TransferMark> mark;
    if (state.is<TransferState::Running>()) {
      std::uint64_t percent = 0;
      if (item.bytes_total != 0) {
        percent = item.bytes_done > U64_MAX / 100 ? U64_MAX / item.bytes_total
                                                   : item.bytes_done * 100 / item.bytes_total;
      }
      const auto p = static_cast<std::uint8_t>(std::min<std::uint64_t>(100, percent));
      const bool up =
          item.direction == Direction::Upload || item.direction == Direction::FromOtherServer;
      mark = up ? browse::TransferMark::uploading(p) : browse::TransferMark::downloading(p);
    } else if (state.is<TransferState::Failed>()) {
      mark = browse::TransferMark::failed();
    } else if (state.active()) {
      mark = browse::TransferMark::waiting();
    }
    if (mark) marks.insert_or_assign(item.remote, *mark);
  }
  return marks;
}

}  // namespace tessaly::queue
