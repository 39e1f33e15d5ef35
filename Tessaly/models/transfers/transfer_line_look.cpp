/*
 * Turns one transfer line into what a list shows of it: symbol, progress, status texts, buttons
 * and the look of its report. Everything is worked out from the line at each call and nothing is
 * kept between calls. The line's state decides first, then its direction picks the wording, with
 * both directions between servers often sharing one text. Failed entries of a report show in
 * `lineSymbol`, `reportLook` and `lineButtons`, so a change to how they count has to be made in
 * all three.
 */
#include "models/transfers/transfer_line_look.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

using State = TransferLineState;

// `S` has to be one of the alternatives of the state's variant, or the call does not compile.
template <class S>
bool is(const TransferLine& line) {
  return std::holds_alternative<S>(line.state.value);
}

bool isCopy(const TransferLine& line) {
  return line.direction == TransferDirection::fromOtherServer || line.direction == TransferDirection::toOtherServer;
}

std::string counted(std::uint64_t n) { return countText(static_cast<std::int64_t>(n)); }

// The folder a download arrived in, by its name.
std::string arrivalFolder(const TransferLine& line) {
  // The result is the arrived item itself, so the folder is its parent: "/srv/files/a.zip" gives
  // "files". Without a result the target of the line stands in.
  if (line.result) return lastPathComponent(std::filesystem::path(line.result->str()).parent_path().string());
  return lastPathComponent(line.to);
}

// What the line says of its bytes while they move; then of its files and
// of the time left, each when there is something to say.
void runningTexts(const TransferLine& line, std::vector<std::string>& out) {
  const std::string done = formatBytes(line.bytesDone);
  const std::string total = formatBytes(line.bytesTotal);
  const std::string peer = line.peer.value_or("");
  switch (line.direction) {
    case TransferDirection::upload: out.push_back(texts::transferUploading(done, total)); break;
    case TransferDirection::download: out.push_back(texts::transferDownloading(done, total)); break;
    case TransferDirection::fromOtherServer: out.push_back(texts::transferCopyingFrom(peer, done, total)); break;
    case TransferDirection::toOtherServer: out.push_back(texts::transferCopyingTo(peer, done, total)); break;
  }
  // A count is left out for a single file, and also while the total is still 0.
  if (line.filesTotal > 1) out.push_back(texts::transferFiles(counted(line.filesDone), counted(line.filesTotal)));
  // Speed and time left share one text, so an estimate with a speed of 0 is not shown either.
  if (line.remainingSeconds && line.bytesPerSecond != 0) {
    out.push_back(texts::transferRemaining(formatBytes(line.bytesPerSecond), formatRemainingTime(*line.remainingSeconds)));
  }
}

std::string notArrivedText(const TransferLine& line);

void doneTexts(const TransferLine& line, const std::string& connection, std::vector<std::string>& out) {
  // Skipped at the user's word: nothing went, what was there stays.
  if (line.report && line.report->keptThere > 0 && line.report->files == 0 && line.report->folders == 0) {
    out.push_back(notArrivedText(line));
    out.push_back(texts::transferKeptThere());
    return;
  }
  // Reached as soon as one file or folder went: with 3 files sent and 1 kept there, the line reads
  // as done and these texts do not mention the one kept.
  const std::string peer = line.peer.value_or("");
  switch (line.direction) {
    case TransferDirection::upload: out.push_back(texts::transferUploaded(connection)); break;
    case TransferDirection::download: out.push_back(texts::transferDownloaded(arrivalFolder(line))); break;
    case TransferDirection::fromOtherServer: out.push_back(texts::transferCopiedFrom(peer)); break;
    case TransferDirection::toOtherServer: out.push_back(texts::transferCopiedTo(peer)); break;
  }
  // A copy between servers gets no sync counts, even when its report has them.
  if (line.report && line.report->sync && !isCopy(line)) {
    const SyncDone& sync = *line.report->sync;
    out.push_back(texts::syncReport(counted(sync.sent), counted(sync.replaced), counted(sync.deleted)));
  }
  if (line.report && line.report->arrivedAs) out.push_back(texts::transferKeptBoth(*line.report->arrivedAs));
  if (line.resumed) out.push_back(texts::transferResumed());
}

std::string stoppedText(const TransferLine& line) {
  // A total of 0, with nothing counted yet, takes the words for a single file too. With 2 of 5
  // files done the folder's text is used and says 2.
  const bool one = line.filesTotal < 2;
  const std::int64_t arrived = line.filesDone;
  switch (line.direction) {
    case TransferDirection::upload:
      return one ? texts::transferStoppedUpload() : texts::transferStoppedUploadFolder(arrived);
    case TransferDirection::download:
      return one ? texts::transferStoppedDownload() : texts::transferStoppedDownloadFolder(arrived);
    case TransferDirection::fromOtherServer:
    // Both copy directions leave the switch for the shared text below. With no default here, a
    // compiler that checks enum switches can point out a direction added later.
    case TransferDirection::toOtherServer: break;
  }
  return one ? texts::transferStoppedCopy() : texts::transferStoppedCopyFolder(arrived);
}

std::string notArrivedText(const TransferLine& line) {
  switch (line.direction) {
    case TransferDirection::upload: return texts::transferNotSent();
    case TransferDirection::download: return texts::transferNotDownloaded();
    case TransferDirection::fromOtherServer:
    case TransferDirection::toOtherServer: break;
  }
  return texts::transferNotCopied();
}

std::int64_t sizeOf(const auto& list) { return static_cast<std::int64_t>(list.size()); }

// A part of the report: its headline, why, and one text per entry.
void reportPart(std::vector<ReportText>& out, std::string headline, std::string why,
                const std::vector<std::string>& entries) {
  out.push_back({std::move(headline), ReportText::Style::headline});
  out.push_back({std::move(why), ReportText::Style::explanation});
  for (const std::string& entry : entries) out.push_back({entry, ReportText::Style::plain});
}

}  // namespace

LineSymbol lineSymbol(const TransferLine& line) {
  if (is<State::Failed>(line)) return {SYMBOL_FAILED, true};
  // Done with some of it failed: the line says so at its top, before its
  // report is opened.
  if (is<State::DoneWithRemarks>(line) && line.report && !line.report->failed.empty()) return {SYMBOL_FAILED, true};
  switch (line.direction) {
    case TransferDirection::upload: return {SYMBOL_UPLOAD, false};
    case TransferDirection::download: return {SYMBOL_DOWNLOAD, false};
    case TransferDirection::fromOtherServer:
    case TransferDirection::toOtherServer: break;
  }
  return {SYMBOL_COPY, false};
}

std::string lineHead(const TransferLine& line) { return texts::serverTransferLine(line.name, line.to); }

// States other than preparing and running have no bar at all, which is not the same as a bar at 0.
std::optional<double> lineProgress(const TransferLine& line) {
  if (!is<State::Preparing>(line) && !is<State::Running>(line)) return std::nullopt;
  // Nothing is known of the size yet; dividing by 0 would give no usable number.
  if (line.bytesTotal == 0) return 0.0;
  // 30 of 120 bytes gives 0.25. The cap keeps the bar at 1.0 when more bytes moved than the total
  // says, as with 150 of 100.
  return std::min(1.0, double(line.bytesDone) / double(line.bytesTotal));
}

std::vector<std::string> lineStatusTexts(const TransferLine& line, const std::string& connection) {
  std::vector<std::string> out;
  std::visit(
      [&](const auto& state) {
        using S = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<S, State::WaitingForConnection>) {
          out.push_back(texts::transferWaitingConnection());
        } else if constexpr (std::is_same_v<S, State::Failed>) {
          // What did not happen comes first and the reason second, as two separate texts.
          out.push_back(notArrivedText(line));
          out.push_back(state.problem().text());
        } else if constexpr (std::is_same_v<S, State::Waiting>) {
          out.push_back(texts::transferWaiting());
        } else if constexpr (std::is_same_v<S, State::Preparing>) {
          out.push_back(texts::transferPreparing(line.filesTotal));
        } else if constexpr (std::is_same_v<S, State::Running>) {
          runningTexts(line, out);
        } else if constexpr (std::is_same_v<S, State::Asking>) {
          out.push_back(texts::serverTransferAsking());
        } else if constexpr (std::is_same_v<S, State::Done> || std::is_same_v<S, State::DoneWithRemarks>) {
          doneTexts(line, connection, out);
        } else {
          // Takes every state without a branch of its own above. A state added to the variant
          // would compile and read as stopped until it gets one.
          out.push_back(stoppedText(line));
          if (line.stoppedWaiting == DropWaitEnd::receiver) out.push_back(texts::transferDropStoppedWaiting());
          if (line.stoppedWaiting == DropWaitEnd::limit) out.push_back(texts::transferDropWaitLimit());
        }
      },
      line.state.value);
  return out;
}

// Gives the time in one rounded unit, never in two. The unit is picked from the seconds before
// rounding, so rounding up to a full hour needs a step of its own.
std::string formatRemainingTime(std::uint32_t seconds) {
  const auto hoursText = [](long hours) { return hours == 1 ? texts::durationHour() : texts::durationHours(hours); };
  // Halves round up: 5399 seconds give one hour, 5400 seconds give two.
  if (seconds >= 3600) return hoursText(std::lround(seconds / 3600.0));
  if (seconds >= 60) {
    // A rounding that reaches the next unit is written in it.
    const long minutes = std::lround(seconds / 60.0);
    // From 3570 seconds on, 59.5 minutes round to 60, which is written as one hour. At the lower
    // end 89 seconds give one minute and 90 give two.
    if (minutes >= 60) return hoursText(1);
    return minutes == 1 ? texts::durationMinute() : texts::durationMinutes(minutes);
  }
  return seconds == 1 ? texts::durationSecond() : texts::durationSeconds(seconds);
}

// Gives nothing when the report has no remark, so a transfer of 12 files without any has no report
// to open, although its counts are there.
std::optional<ReportLook> reportLook(const TransferLine& line) {
  if (!line.report) return std::nullopt;
  const TransferLineReport& report = *line.report;
  if (report.skipped.empty() && report.keptPrivate.empty() && report.renamed.empty() && report.failed.empty() &&
      report.oldNames.empty() && report.secrets.empty() && report.untrashed.empty()) {
    return std::nullopt;
  }
  ReportLook look;
  // The label names only the first kind that has entries, failures before all others. The last
  // branch needs no test, because the check above has left at least one list with entries. A new
  // kind of remark has to be added to that check as well as here, or it would be hidden or counted
  // as old names.
  if (!report.failed.empty()) look.label = texts::transferSomeFailed(sizeOf(report.failed));
  else if (!report.renamed.empty()) look.label = texts::transferRenamed(sizeOf(report.renamed));
  else if (!report.secrets.empty()) look.label = texts::transferSecrets(sizeOf(report.secrets));
  else if (!report.untrashed.empty()) look.label = texts::transferUntrashed(sizeOf(report.untrashed));
  else if (!report.keptPrivate.empty()) look.label = texts::transferKeptPrivate(sizeOf(report.keptPrivate));
  else if (!report.skipped.empty()) look.label = texts::transferSkippedLinks(sizeOf(report.skipped));
  else look.label = texts::transferOldNames(sizeOf(report.oldNames));

  auto& out = look.texts;
  out.push_back({texts::transferSummary(texts::infoFiles(std::int64_t(report.files)),
                                         texts::infoFolders(std::int64_t(report.folders)), formatBytes(report.bytes))});
  // The parts follow in the order of the label's chain, except that failures come last. With 2
  // failed and 5 renamed the label speaks of the 2, while the texts give the summary, the 5
  // renamed and then the 2.
  if (!report.renamed.empty()) {
    std::vector<std::string> items;
    for (const TransferRenamed& renamed : report.renamed) {
      items.push_back(texts::transferRenamedItem(renamed.server, renamed.local));
    }
    reportPart(out, texts::transferRenamed(sizeOf(report.renamed)), texts::transferRenamedWhy(), items);
  }
  if (!report.secrets.empty()) {
    reportPart(out, texts::transferSecrets(sizeOf(report.secrets)), texts::transferSecretsWhy(), report.secrets);
  }
  if (!report.untrashed.empty()) {
    reportPart(out, texts::transferUntrashed(sizeOf(report.untrashed)), texts::transferUntrashedWhy(),
               report.untrashed);
  }
  if (!report.keptPrivate.empty()) {
    reportPart(out, texts::transferKeptPrivate(sizeOf(report.keptPrivate)), texts::transferKeptPrivateWhy(),
               report.keptPrivate);
  }
  if (!report.skipped.empty()) {
    std::vector<std::string> items;
    for (const TransferSkipped& left : report.skipped) {
      // A link whose target is not known passes an empty text for it.
      items.push_back(texts::transferSkippedLinksItem(left.name, left.target.value_or("")));
    }
    reportPart(out, texts::transferSkippedLinks(sizeOf(report.skipped)), texts::transferSkippedLinksWhy(), items);
  }
  if (!report.oldNames.empty()) {
    // The names themselves would only repeat what the folder shows.
    reportPart(out, texts::transferOldNames(sizeOf(report.oldNames)), texts::transferOldNamesWhy(), {});
  }
  // Failures get no headline or explanation of their own: the label already counts them, and each
  // entry carries its own reason after the path.
  for (const ItemProblem& failed : report.failed) {
    out.push_back({failed.path + texts::serverVoiceSeparator() + failed.problem.text()});
  }
  return look;
}

std::vector<LineButtonLook> lineButtons(const TransferLine& line) {
  using Does = LineButtonLook::Does;
  // Asked first, so everything below deals with lines that have ended. An active line can only be
  // stopped.
  if (line.state.active()) return {{SYMBOL_STOP, texts::commonStop(), Does::stop}};
  // Nothing arrived as a whole, so there is no button to reveal it, only one to try again.
  if (is<State::Failed>(line) || is<State::Cancelled>(line)) {
    return {{SYMBOL_RETRY, texts::commonRetry(), Does::retry}};
  }
  std::vector<LineButtonLook> buttons;
  switch (line.direction) {
    case TransferDirection::upload:
    case TransferDirection::fromOtherServer:
      buttons.push_back({SYMBOL_REVEAL, texts::commonRevealServer(), Does::reveal});
      break;
    case TransferDirection::download: buttons.push_back({SYMBOL_REVEAL, texts::commonRevealLocal(), Does::reveal}); break;
    // A line to another server gets no reveal button, so one that is done without failures ends
    // with an empty list.
    case TransferDirection::toOtherServer: break;
  }
  if (is<State::DoneWithRemarks>(line) && line.report && !line.report->failed.empty()) {
    // Stands beside the reveal button, since part of the transfer did arrive. The action is the
    // same value as for a failed line; the text is what tells the user that only the failed
    // entries are meant.
    buttons.push_back({SYMBOL_RETRY, texts::transferSomeFailedRetryThose(), Does::retry});
  }
  return buttons;
}

}  // namespace tessaly::app
