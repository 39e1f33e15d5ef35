#include "models/folders/file_promises.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>

#include "models/common/text_util.h"

namespace tessaly::app {

std::string promisedFileName(BytesView serverPath) {
  std::string name = lastPathComponent(serverPath);
  if (name.find_first_not_of('/') == std::string::npos) name.clear();  // the root
  // Bytes that are not UTF-8 read as Latin-1, one character each.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8.decode(QByteArrayView(name.data(), qsizetype(name.size())));
  if (utf8.hasError()) name = QString::fromLatin1(name.data(), qsizetype(name.size())).toStdString();
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\0'; }, '_');
  if (name.empty() || name == "." || name == "..") return "item";
  return name;
}

FilePromiseWriter::FilePromiseWriter(std::function<TransfersQueueing*()> queue) : queue_(std::move(queue)) {}

FilePromiseWriter::~FilePromiseWriter() {
  std::map<std::uint64_t, Completion> left;
  left.swap(waiting_);
  for (auto& [id, completion] : left) completion(PromiseEnd{});
}

std::optional<std::uint64_t> FilePromiseWriter::writePromise(const Bytes& path, const std::string& folder,
                                                             Completion completion) {
  TransfersQueueing* queue = queue_ ? queue_() : nullptr;
  const std::vector<std::uint64_t> ids =
      queue ? queue->download({path}, folder, Conflicts::KeepBoth) : std::vector<std::uint64_t>{};
  if (ids.empty()) {
    completion(PromiseEnd{});
    return std::nullopt;
  }
  waiting_[ids.front()] = std::move(completion);
  return ids.front();
}

void FilePromiseWriter::stopWaiting(const std::vector<std::uint64_t>& lines, DropWaitEnd why) {
  TransfersQueueing* queue = queue_ ? queue_() : nullptr;
  for (const std::uint64_t id : lines) {
    // A line that ended meanwhile keeps what it says.
    if (!waiting_.contains(id)) continue;
    if (why != DropWaitEnd::none) stoppedWaiting_[id] = {why, false};
    if (queue) queue->cancel(id);
  }
}

void FilePromiseWriter::markStoppedWaiting(TransfersSnapshot& snapshot) {
  if (stoppedWaiting_.empty()) return;
  std::map<std::uint64_t, StoppedWaiting> still;
  for (std::size_t row = 0; row < snapshot.items.size(); ++row) {
    const TransferLine& line = snapshot.items[row];
    const auto at = stoppedWaiting_.find(line.id);
    if (at == stoppedWaiting_.end()) continue;
    StoppedWaiting stopped = at->second;
    if (line.state.ended()) stopped.endedSeen = true;
    else if (stopped.endedSeen) continue;  // retried: it runs for nobody's drop now
    if (line.stoppedWaiting != stopped.why) snapshot.items.edit(row).stoppedWaiting = stopped.why;
    still[line.id] = stopped;
  }
  // Lines cleared from the panel are forgotten with it.
  stoppedWaiting_ = std::move(still);
}

void FilePromiseWriter::finish(const TransfersSnapshot& snapshot) {
  if (waiting_.empty()) return;
  for (const TransferLine& line : snapshot.items) {
    const auto at = waiting_.find(line.id);
    if (at == waiting_.end()) continue;
    if (!line.state.ended()) continue;
    PromiseEnd end;
    if (const auto* failed = std::get_if<TransferLineState::Failed>(&line.state.value)) {
      end.problem = failed->problem();
    } else if (std::holds_alternative<TransferLineState::Done>(line.state.value)) {
      end.whole = true;
    } else if (std::holds_alternative<TransferLineState::DoneWithRemarks>(line.state.value)) {
      // Remarks alone (a link left, a name changed) leave it whole; a
      // file of it that failed does not.
      end.whole = !line.report || line.report->failed.empty();
    }
    // The entry leaves before its answer, which may start a new promise.
    Completion completion = std::move(at->second);
    waiting_.erase(at);
    completion(std::move(end));
  }
}

}  // namespace tessaly::app
