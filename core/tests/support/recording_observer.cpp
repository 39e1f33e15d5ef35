/*
 * Keeps the notices it hears in one list per kind, and lets tests copy the lists out or wait on
 * them. The callbacks append under mutex_ and then wake changed_, on which both waits sleep, so
 * notices may come from other threads than the test's. A wait searches the whole stored list,
 * including what was heard before the call; clear() empties the lists when only later notices
 * should count.
 */
#include "support/recording_observer.h"

namespace tessaly::testing {

void RecordingObserver::state_changed(SessionState state) {
  std::lock_guard lock(mutex_);
  states_.push_back(std::move(state));
  changed_.notify_all();
}

void RecordingObserver::folder_changed(std::uint64_t view) {
  std::lock_guard lock(mutex_);
  doorbells_.push_back(view);
  changed_.notify_all();
}

void RecordingObserver::connection_changed(Connection connection) {
  std::lock_guard lock(mutex_);
  connections_.push_back(std::move(connection));
  changed_.notify_all();
}

void RecordingObserver::trash_changed(TrashContents trash) {
  std::lock_guard lock(mutex_);
  trashes_.push_back(std::move(trash));
  changed_.notify_all();
}

std::vector<TrashContents> RecordingObserver::trashes() const {
  std::lock_guard lock(mutex_);
  return trashes_;
}

std::optional<TrashContents> RecordingObserver::wait_for_trash(
    std::function<bool(const TrashContents&)> wanted, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<TrashContents> found;
  // wanted runs with mutex_ held, here and in wait_for(), so it must not call this observer's own
  // methods. The search goes from the newest back: of trashes A, B and C, where A and B fit, it
  // returns B.
  changed_.wait_for(lock, limit, [&] {
    for (auto it = trashes_.rbegin(); it != trashes_.rend(); ++it) {
      if (wanted(*it)) {
        found = *it;
        return true;
      }
    }
    return false;
  });
  return found;
}

void RecordingObserver::transfers_changed(QueueSnapshot queue) {
  std::lock_guard lock(mutex_);
  transfers_.push_back(std::move(queue));
  changed_.notify_all();
}

std::vector<QueueSnapshot> RecordingObserver::transfers() const {
  std::lock_guard lock(mutex_);
  return transfers_;
}

std::vector<SessionState> RecordingObserver::states() const {
  std::lock_guard lock(mutex_);
  return states_;
}

std::vector<Connection> RecordingObserver::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::vector<std::uint64_t> RecordingObserver::doorbells() const {
  std::lock_guard lock(mutex_);
  return doorbells_;
}

std::optional<SessionState> RecordingObserver::wait_for(
    std::function<bool(const SessionState&)> wanted, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<SessionState> found;
  changed_.wait_for(lock, limit, [&] {
    // Oldest first, unlike wait_for_trash(): if the first and the third state fit, the first is
    // returned.
    for (const auto& s : states_) {
      if (wanted(s)) {
        found = s;
        return true;
      }
    }
    return false;
  });
  return found;
}

void RecordingObserver::clear() {
  std::lock_guard lock(mutex_);
  states_.clear();
  connections_.clear();
  doorbells_.clear();
  trashes_.clear();
  transfers_.clear();
}

}  // namespace tessaly::testing
