#include "models/bridge/live_transfers.h"

#include "models/bridge/core_asker.h"

#include <QThreadPool>

namespace tessaly::app {

TransfersSnapshot LiveTransfers::snapshot() {
  return TransfersSnapshot::fromCore(queue_->snapshot(), context_);
}

std::vector<std::uint64_t> LiveTransfers::upload(const QList<QUrl>& files, const Bytes& folder,
                                                 Conflicts conflicts) {
  std::vector<std::string> paths;
  for (const QUrl& file : files) paths.push_back(file.toLocalFile().toStdString());
  return queue_->upload(paths, folder, conflicts);
}

std::vector<std::uint64_t> LiveTransfers::download(const std::vector<Bytes>& items,
                                                   const std::string& folder, Conflicts conflicts) {
  return queue_->download(items, folder, conflicts);
}

namespace {

// From this many items on, a gesture's items are made on a thread of their
// own: the queue makes some thousands a second.
constexpr std::size_t MADE_APART_FROM = 1000;
// How long the end of the program waits for the gestures still being made.
constexpr int GESTURES_WAITED_AT_MOST_MS = 5000;

// One thread for such gestures, so that they reach the queue in order.
QThreadPool& gestureThread() {
  // Kept to the end: its own end would wait on a gesture at the exit.
  static QThreadPool* pool = [] {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(1);
    return made;
  }();
  return *pool;
}

}  // namespace

void LiveTransfers::downloadWithoutWaiting(std::vector<Bytes> items, std::string folder, Conflicts conflicts) {
  if (items.size() < MADE_APART_FROM) {
    download(items, folder, conflicts);
    return;
  }
  // The queue holds the gesture from now on: a stop, a Clear or a quit
  // given before its items are made covers them too.
  const std::uint64_t announced = queue_->announce_download(items.size());
  if (announced == 0) return;
  gestureThread().start(
      [queue = queue_, items = std::move(items), folder = std::move(folder), conflicts, announced] {
        queue->download(items, folder, conflicts, announced);
      });
}

void LiveTransfers::finishGestures() {
  // Each is quick once its session has ended: it is dropped unmade.
  gestureThread().waitForDone(GESTURES_WAITED_AT_MOST_MS);
}

std::vector<std::uint64_t> LiveTransfers::copyFrom(TransfersQueueing& source,
                                                   const std::vector<Bytes>& items,
                                                   const Bytes& folder, Conflicts conflicts) {
  auto* live = dynamic_cast<LiveTransfers*>(&source);
  if (!live) return {};
  return queue_->copy_from(*live->session_, items, folder, conflicts);
}

void LiveTransfers::previewCopyFrom(Bytes path, TransfersQueueing& source, Bytes folder,
                                    std::shared_ptr<Task> task,
                                    std::function<void(Expected<CopyPreview>)> done) {
  auto* live = dynamic_cast<LiveTransfers*>(&source);
  if (!live) {
    runOnMainQueue([done = std::move(done)] { done(tl::unexpected(Failure{TaskCancelled{}})); });
    return;
  }
  auto stopping = Cancellation::make();
  Task::HandlerId handler = 0;
  if (task) handler = task->onCancel([stopping] { stopping->cancel(); });
  session_->preview_copy_from(
      *live->session_, std::move(path), std::move(folder), stopping,
      [task, handler, context = context_, done = std::move(done)](api::Outcome<transfer::CopyPreview> outcome) {
        runOnMainQueue([task, handler, context, done, outcome = std::move(outcome)]() mutable {
          if (task) task->removeHandler(handler);
          // A preview that finished while its task was being cancelled is
          // no longer waited for: the window hears of its stop alone.
          if (task && task->isCancelled()) return done(tl::unexpected(Failure{TaskCancelled{}}));
          Expected<transfer::CopyPreview> preview = fromOutcome<transfer::CopyPreview>(std::move(outcome));
          if (!preview) return done(tl::unexpected(Failure{problemFromError(preview.error(), context)}));
          done(CopyPreview::fromCore(*preview));
        });
      });
}

}  // namespace tessaly::app
