#include "models/inspector/folder_size_run.h"

#include <utility>

namespace tessaly::app {

FolderSizeRun::~FolderSizeRun() {
  *self_ = nullptr;
  stopRunning();
}

void FolderSizeRun::start(Bytes path, const Compute& compute) {
  using State = InspectorModel::SizeState;
  stopRunning();
  const std::uint64_t run = ++run_;
  running_ = true;
  size_.set({State::Computing{}});
  if (!compute) return stop();
  stopping_ = std::make_shared<Task>();
  compute(std::move(path), stopping_, [self = self_, run](Expected<FolderSizeSummary> size) {
    FolderSizeRun* sizes = *self;
    if (!sizes || run != sizes->run_) return;
    sizes->running_ = false;
    sizes->stopping_ = nullptr;
    if (size) return void(sizes->size_.set({State::Done{*size}}));
    auto* problem = std::get_if<ServerProblem>(&size.error().value);
    if (problem && !isCancellation(size.error())) sizes->size_.set({State::Failed{problem->text()}});
    else sizes->size_.set({});
  });
}

void FolderSizeRun::stop() {
  stopRunning();
  ++run_;
  running_ = false;
  size_.set({});
}

void FolderSizeRun::stopRunning() {
  if (auto running = std::exchange(stopping_, nullptr)) running->cancel();
}

}  // namespace tessaly::app
