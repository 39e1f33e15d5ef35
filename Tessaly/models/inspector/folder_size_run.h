// A size computed on the server for the inspector: one computation at a
// time; starting another or stopping stops the running one on the server
// and drops its answer, so that no size of an earlier request ever lands in
// the pane. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "models/bridge/answers.h"
#include "models/common/observable.h"
#include "models/common/task.h"
#include "models/inspector/inspector_model.h"

namespace tessaly::app {

class FolderSizeRun {
 public:
  // Computes the size of `path`; cancelling `stopping` stops it.
  using Compute = std::function<void(Bytes path, std::shared_ptr<Task> stopping, Answered<FolderSizeSummary> done)>;

  explicit FolderSizeRun(Observable<InspectorModel::SizeState>& size)
      : size_(size), self_(std::make_shared<FolderSizeRun*>(this)) {}
  // The running one is stopped: nobody waits for it any more.
  ~FolderSizeRun();
  FolderSizeRun(const FolderSizeRun&) = delete;
  FolderSizeRun& operator=(const FolderSizeRun&) = delete;

  // The running one is dropped; the size reads computing, then the answer,
  // the problem's text, or idle again for a cancellation.
  void start(Bytes path, const Compute& compute);
  // The running one is dropped; the size reads idle.
  void stop();
  bool running() const { return running_; }

 private:
  Observable<InspectorModel::SizeState>& size_;
  void stopRunning();

  std::uint64_t run_ = 0;
  bool running_ = false;
  std::shared_ptr<Task> stopping_;
  std::shared_ptr<FolderSizeRun*> self_;
};

}  // namespace tessaly::app
