// What the trial objects' tests share: a watcher that keeps every call, and
// a wait for a trial call's outcome.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bridge/trial.h"
#include "support/wait.h"

namespace tessaly::testing {

class KeptCalls : public ProgressWatcher {
 public:
  void progress(std::uint64_t done, std::uint64_t total) override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(done, total);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls_;
};

// Starts a trial call with a completion and waits for its outcome; throws
// when nothing completes within the limit, so a hang fails the test.
template <class T, class Start>
TrialOutcome<T> trial_done(Start start) {
  auto promise = std::make_shared<std::promise<TrialOutcome<T>>>();
  auto future = promise->get_future();
  start([promise](TrialOutcome<T> outcome) { promise->set_value(std::move(outcome)); });
  if (future.wait_for(CALL_LIMIT) != std::future_status::ready)
    throw std::runtime_error("the call did not complete in time");
  return future.get();
}

}  // namespace tessaly::testing
