#include "models/inspector/folder_size_run.h"

namespace tessaly::app {

void FolderSizeRun::start(Bytes path, const Compute& compute) {
  using State = InspectorModel::SizeState;
  const std::uint64_t run = ++run_;
  running_ = true;
  size_.set({State::Computing{}});
  if (!compute) return stop();
  compute(std::move(path), [self = self_, run](Expected<FolderSizeSummary> size) {
    FolderSizeRun* sizes = *self;
    if (!sizes || run != sizes->run_) return;
    sizes->running_ = false;
    if (size) return void(sizes->size_.set({State::Done{*size}}));
    auto* problem = std::get_if<ServerProblem>(&size.error().value);
    if (problem && !isCancellation(size.error())) sizes->size_.set({State::Failed{problem->text()}});
    else sizes->size_.set({});
  });
}

void FolderSizeRun::stop() {
  ++run_;
  running_ = false;
  size_.set({});
}

}  // namespace tessaly::app
