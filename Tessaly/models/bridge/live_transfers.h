// A window's way into its session's transfer queue: uploads, downloads and
// copies from another window's server handed to the core's queue, the
// queue's lines steered, its snapshot read as the window's records, and the
// preview of a copy between servers. Main thread only.
#pragma once

#include <QList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/bridge/transfer_records.h"
#include "models/common/task.h"

namespace tessaly::app {

class TransfersQueueing {
 public:
  virtual ~TransfersQueueing() = default;
  // The queue now, with no notice of what ended.
  virtual TransfersSnapshot snapshot() = 0;
  virtual const ProblemContext& context() const = 0;

  // Each returns the new lines' ids, one batch per call.
  virtual std::vector<std::uint64_t> upload(const QList<QUrl>& files, const Bytes& folder,
                                            Conflicts conflicts) = 0;
  virtual std::vector<std::uint64_t> download(const std::vector<Bytes>& items,
                                              const std::string& folder, Conflicts conflicts) = 0;
  // The same download when its lines are not wanted back: a gesture of
  // thousands may be made the queue's items off the window's thread, the
  // gestures in the order of the calls.
  virtual void downloadWithoutWaiting(std::vector<Bytes> items, std::string folder, Conflicts conflicts) {
    download(items, folder, conflicts);
  }
  // From the server of `source`, another window's queue, into `folder` here.
  virtual std::vector<std::uint64_t> copyFrom(TransfersQueueing& source,
                                              const std::vector<Bytes>& items, const Bytes& folder,
                                              Conflicts conflicts) = 0;
  virtual void cancel(std::uint64_t id) = 0;
  virtual void cancelAll() = 0;
  virtual void retry(std::uint64_t id) = 0;
  virtual void clearFinished() = 0;
  // What copying `path` from the server of `source` into `folder` here
  // would do. Cancelling `task` stops the core's look; the answer is then a
  // problem of which nothing is said.
  virtual void previewCopyFrom(Bytes path, TransfersQueueing& source, Bytes folder,
                               std::shared_ptr<Task> task,
                               std::function<void(Expected<CopyPreview>)> done) = 0;
};

class LiveTransfers : public TransfersQueueing {
 public:
  LiveTransfers(std::shared_ptr<Session> session, ProblemContext context)
      : session_(std::move(session)),
        queue_(session_->transfers()),
        context_(std::move(context)) {}

  TransfersSnapshot snapshot() override;
  const ProblemContext& context() const override { return context_; }
  std::vector<std::uint64_t> upload(const QList<QUrl>& files, const Bytes& folder,
                                    Conflicts conflicts) override;
  std::vector<std::uint64_t> download(const std::vector<Bytes>& items, const std::string& folder,
                                      Conflicts conflicts) override;
  void downloadWithoutWaiting(std::vector<Bytes> items, std::string folder, Conflicts conflicts) override;
  // At the program's end, once the sessions have ended: the gestures still
  // being made off the window's thread are let end.
  static void finishGestures();
  std::vector<std::uint64_t> copyFrom(TransfersQueueing& source, const std::vector<Bytes>& items,
                                      const Bytes& folder, Conflicts conflicts) override;
  void cancel(std::uint64_t id) override { queue_->cancel(id); }
  void cancelAll() override { queue_->cancel_all(); }
  void retry(std::uint64_t id) override { queue_->retry(id); }
  void clearFinished() override { queue_->clear_finished(); }
  void previewCopyFrom(Bytes path, TransfersQueueing& source, Bytes folder, std::shared_ptr<Task> task,
                       std::function<void(Expected<CopyPreview>)> done) override;

 private:
  const std::shared_ptr<Session> session_;
  const std::shared_ptr<TransferQueue> queue_;
  const ProblemContext context_;
};

}  // namespace tessaly::app
