/*
 * Turns the core's transfer queue into the values a window shows: lines with their state and
 * report, notices of ended transfers and previews of a copy. TransferLine::fromCore makes one line
 * with the help of the state and report conversions, and the two snapshot conversions gather lines
 * and add the totals. TransfersSnapshot::fromCore makes every line anew, while TransfersConverter
 * keeps the last items and lines and hands out the same line again for a record it has already
 * seen. That rests on the same record pointer meaning an unchanged item.
 */
#include "models/bridge/transfer_records.h"

#include <unordered_map>

#include "models/common/cases.h"

namespace tessaly::app {
namespace {

TransferDirection directionFromCore(Direction direction) {
  // Without a default the compiler can warn of a direction added later; the return below is
  // reached only by a value outside the four.
  switch (direction) {
    case Direction::Upload: return TransferDirection::upload;
    case Direction::Download: return TransferDirection::download;
    case Direction::FromOtherServer: return TransferDirection::fromOtherServer;
    case Direction::ToOtherServer: return TransferDirection::toOtherServer;
  }
  return TransferDirection::upload;
}

TransferLineState stateFromCore(const TransferState& state, const ProblemContext& context) {
  using S = TransferState;
  using L = TransferLineState;
  // std::visit needs a case for each state, all with one return type, so a state added to the core
  // stops the build here until it has its line state.
  return std::visit(
      Cases{
          [](const S::Waiting&) -> L { return {L::Waiting{}}; },
          [](const S::Preparing&) -> L { return {L::Preparing{}}; },
          [](const S::Running&) -> L { return {L::Running{}}; },
          [](const S::Asking&) -> L { return {L::Asking{}}; },
          [](const S::WaitingForConnection& cut) -> L { return {L::WaitingForConnection{cut.attempt}}; },
          [](const S::Done&) -> L { return {L::Done{}}; },
          [](const S::DoneWithRemarks&) -> L { return {L::DoneWithRemarks{}}; },
          [&](const S::Failed& failed) -> L {
            return {L::Failed{ServerProblem::fromCore(failed.problem, context)}};
          },
          [](const S::Cancelled&) -> L { return {L::Cancelled{}}; },
      },
      state.value());
}

CopyPreview::Kind kindFromCore(EntryKind kind) {
  switch (kind) {
    case EntryKind::File: return CopyPreview::Kind::file;
    case EntryKind::Folder: return CopyPreview::Kind::folder;
    case EntryKind::Other: return CopyPreview::Kind::other;
  }
  return CopyPreview::Kind::other;
}

// The things left that the window lists as links and special files; none
// for one it lists elsewhere or not at all.
std::optional<TransferSkipped> shownSkipped(const Skipped& left) {
  using R = SkipReason;
  return std::visit(
      Cases{
          [&](const R::Link& link) -> std::optional<TransferSkipped> {
            // A link always carries a target, empty when the core knows none; the other things
            // shown carry none at all. The two stay distinct that way.
            return TransferSkipped{left.path, link.target.value_or("")};
          },
          [&](const R::Special&) -> std::optional<TransferSkipped> {
            return TransferSkipped{left.path, std::nullopt};
          },
          // Left because its twin under the server's form of the name went:
          // never sent, so said with the things left.
          [&](const R::SameNameOnServer&) -> std::optional<TransferSkipped> {
            return TransferSkipped{left.path, std::nullopt};
          },
          [](const R::KeptPrivate&) -> std::optional<TransferSkipped> { return std::nullopt; },
          [](const R::AlreadyThere&) -> std::optional<TransferSkipped> { return std::nullopt; },
      },
      left.reason.value);
}

}  // namespace

// Without a stored problem the reference leads to one empty problem that lasts as long as the
// program, so callers need no check. Otherwise it lives only as long as this state holds the
// problem.
const ServerProblem& TransferLineState::Failed::problem() const {
  static const ServerProblem none;
  return problem_ ? *problem_ : none;
}

// Asking and waiting for a connection do not count as ended, since such a transfer can still go
// on.
bool TransferLineState::ended() const {
  return std::holds_alternative<Failed>(value) || std::holds_alternative<Done>(value) ||
         std::holds_alternative<DoneWithRemarks>(value) || std::holds_alternative<Cancelled>(value);
}

TransferLineReport TransferLineReport::fromCore(const TransferReport& report,
                                                const ProblemContext& context) {
  TransferLineReport out;
  out.files = report.files;
  out.folders = report.folders;
  out.bytes = report.bytes;
  // Each thing left goes to one place: of a link, a private file and two files already there, the
  // link lands in skipped, the private file's path in keptPrivate, and keptThere becomes 2.
  for (const Skipped& left : report.skipped) {
    if (std::holds_alternative<SkipReason::KeptPrivate>(left.reason.value)) {
      out.keptPrivate.push_back(left.path);
    } else if (std::holds_alternative<SkipReason::AlreadyThere>(left.reason.value)) {
      ++out.keptThere;
    } else if (auto shown = shownSkipped(left)) {
      out.skipped.push_back(std::move(*shown));
    }
  }
  for (const Renamed& renamed : report.renamed) out.renamed.push_back({renamed.server, renamed.local});
  for (const tessaly::ItemProblem& failed : report.failed) {
    out.failed.push_back({failed.display, ServerProblem::fromCore(failed.problem, context)});
  }
  out.oldNames = report.old_names;
  out.arrivedAs = report.arrived_as;
  if (report.sync) {
    out.sync = SyncDone{report.sync->sent, report.sync->replaced, report.sync->deleted,
                        report.sync->complete};
  }
  out.secrets = report.secrets;
  out.untrashed = report.untrashed;
  return out;
}

// Files, folders and bytes alone do not count: a report of 3 plain files gives false, one with a
// single file already there gives true. TransferLine::fromCore drops a report that says no more,
// so a new field of interest has to be asked for here too.
bool TransferLineReport::saysMore() const {
  return !skipped.empty() || !keptPrivate.empty() || !renamed.empty() || !failed.empty() || !oldNames.empty() ||
         arrivedAs || sync || !secrets.empty() || !untrashed.empty() || keptThere > 0;
}

TransferLine TransferLine::fromCore(const TransferItem& item, const ProblemContext& context) {
  TransferLine out;
  out.id = item.id;
  out.batch = item.batch;
  out.direction = directionFromCore(item.direction);
  // Every origin but Edit counts as the user's.
  out.origin = item.origin == Origin::Edit ? TransferOrigin::edit : TransferOrigin::user;
  out.name = item.name;
  out.from = item.from;
  out.to = item.to;
  out.state = stateFromCore(item.state, context);
  out.bytesDone = item.bytes_done;
  out.bytesTotal = item.bytes_total;
  out.filesDone = item.files_done;
  out.filesTotal = item.files_total;
  out.current = item.current;
  out.bytesPerSecond = item.bytes_per_second;
  out.remainingSeconds = item.remaining_seconds;
  out.result = item.result;
  out.resultRemote = item.result_remote;
  out.resumed = item.resumed;
  out.byRsync = item.by_rsync;
  if (item.report) {
    // Thousands of plain arrivals would each hold a report of counts no one
    // reads.
    TransferLineReport report = TransferLineReport::fromCore(*item.report, context);
    // An empty report therefore does not mean that the transfer is unfinished; the state tells
    // that.
    if (report.saysMore()) out.report = std::move(report);
  }
  out.peer = item.peer;
  auto failed = item.state.as<TransferState::Failed>();
  // True only for a failure over deletions not seen. The test of failed comes first because an
  // item in another state has no problem to look at.
  out.showsPreviewAgain = failed && failed->problem.is<Problem::UnseenDeletions>();
  return out;
}

EndedTransfers EndedTransfers::fromCore(const TransfersNotice& notice, const ProblemContext& context) {
  using N = TransfersNotice;
  using E = EndedTransfers;
  const auto problem = [&](const Problem& p) { return ServerProblem::fromCore(p, context); };
  return std::visit(
      Cases{
          [](const N::Copied& c) -> E { return {Copied{c.name, c.source}}; },
          [&](const N::NotCopied& c) -> E { return {NotCopied{c.name, c.source, problem(c.problem)}}; },
          [](const N::Uploaded& u) -> E { return {Uploaded{u.name}}; },
          [&](const N::NotSent& u) -> E { return {NotSent{u.name, problem(u.problem)}}; },
          [](const N::Downloaded& d) -> E { return {Downloaded{d.name, d.folder}}; },
          [&](const N::NotDownloaded& d) -> E { return {NotDownloaded{d.name, problem(d.problem)}}; },
          [](const N::Many& m) -> E { return {Many{m.count}}; },
      },
      notice.value);
}

namespace {

// The snapshot's figures besides its lines.
void copyTotals(TransfersSnapshot& out, const QueueSnapshot& snapshot, const ProblemContext& context) {
  out.bytesPerSecond = snapshot.bytes_per_second;
  out.remainingSeconds = snapshot.remaining_seconds;
  out.active = snapshot.active;
  out.coming = snapshot.coming;
  // Stays empty when the core's snapshot tells of nothing ended.
  if (snapshot.ended) out.ended = EndedTransfers::fromCore(*snapshot.ended, context);
}

}  // namespace

// Makes lines only for records not seen in the last call and shares the others, so one changed
// item among 1000 costs one new line. Records are compared by pointer, not by content: the core
// has to hand out a new record when an item changes. items_ and lines_ stay in step, the line at a
// place belonging to the item at the same place. The context reaches only the lines made in this
// call.
TransfersSnapshot TransfersConverter::convert(const QueueSnapshot& snapshot, const ProblemContext& context) {
  using Records = RecordList<TransferLine>::Records;
  const auto& items = snapshot.items.records();
  const auto& before = items_.records();
  const auto& lines = lines_.records();
  Records made;
  made.reserve(items.size());
  const auto fresh = [&](const TransferItem& item) {
    return std::make_shared<const TransferLine>(TransferLine::fromCore(item, context));
  };
  // Aligned means as many items as before, each place holding the same record or a newer one of
  // the same id. Ids 1, 2, 3 with a new record for 2 are aligned; once 1 is gone the sizes differ
  // and the lookup by record is needed.
  bool aligned = before.size() == items.size();
  for (std::size_t at = 0; aligned && at < items.size(); ++at)
    aligned = items[at] == before[at] || items[at]->id == before[at]->id;
  if (aligned) {
    // The same items at the same places keep their lines.
    for (std::size_t at = 0; at < items.size(); ++at)
      made.push_back(items[at] == before[at] ? lines[at] : fresh(*items[at]));
  } else {
    // Finds lines by record when places have shifted: after A, B, C a queue of B, C, D takes the
    // lines at 1 and 2 and makes one for D. Addresses can serve as keys because items_ still holds
    // the earlier records, so no new record can have taken the address of an old one.
    std::unordered_map<const TransferItem*, std::size_t> kept;
    kept.reserve(before.size());
    for (std::size_t at = 0; at < before.size(); ++at) kept.emplace(before[at].get(), at);
    for (const auto& item : items) {
      const auto found = kept.find(item.get());
      made.push_back(found != kept.end() ? lines[found->second] : fresh(*item));
    }
  }
  // The loops above read the old lists, so they are replaced only now, and both together, or the
  // next call would pair items with the wrong lines.
  items_ = snapshot.items;
  lines_ = RecordList<TransferLine>::of(std::move(made));
  TransfersSnapshot out;
  out.items = lines_;
  copyTotals(out, snapshot, context);
  return out;
}

// Keeps nothing between calls: every line is made anew, with no earlier snapshot needed.
TransfersSnapshot TransfersSnapshot::fromCore(const QueueSnapshot& snapshot,
                                              const ProblemContext& context) {
  TransfersSnapshot out;
  std::vector<TransferLine> lines;
  lines.reserve(snapshot.items.size());
  for (const TransferItem& item : snapshot.items) lines.push_back(TransferLine::fromCore(item, context));
  out.items = std::move(lines);
  copyTotals(out, snapshot, context);
  return out;
}

CopyPreview CopyPreview::fromCore(const transfer::CopyPreview& preview) {
  CopyPreview out;
  out.name = preview.name;
  out.kind = kindFromCore(preview.kind);
  out.files = preview.files;
  out.folders = preview.folders;
  out.bytes = preview.bytes;
  for (const Skipped& left : preview.skipped) {
    // Things kept private or already there give nothing here and are left out of the preview,
    // where a report lists or counts them.
    if (auto shown = shownSkipped(left)) out.skipped.push_back(std::move(*shown));
  }
  if (preview.existing) out.existing = kindFromCore(*preview.existing);
  return out;
}

// The map is ordered by id, not by place in the queue, and holds copies of the states, so it stays
// valid after the snapshot is gone. Should an id come twice, the first line's state stays.
std::map<std::uint64_t, TransferLineState> lineStates(const TransfersSnapshot& snapshot) {
  std::map<std::uint64_t, TransferLineState> states;
  for (const TransferLine& line : snapshot.items) states.emplace(line.id, line.state);
  return states;
}

}  // namespace tessaly::app
