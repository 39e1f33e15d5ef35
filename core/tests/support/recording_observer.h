// A window's observer for tests: it keeps every state, changed connection
// A window's observer for tests: it keeps every state, changed connection,
// trash and snapshot of the transfers it hears, and lets a test wait,
// bounded, for what it expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "session/session_observer.h"

namespace tessaly::testing {

class RecordingObserver : public SessionObserver {
 public:
  void state_changed(SessionState state) override;
  void folder_changed(std::uint64_t view) override;
  void domains_changed() override {}
  void transfers_changed(QueueSnapshot queue) override;
  void edit_changed(EditStatus, EditEvent) override {}
  void connection_changed(Connection connection) override;
  void trash_changed(TrashContents trash) override;
  void site_failed(SiteFailure) override {}
  void site_recovered(Bytes) override {}

  std::vector<SessionState> states() const;
  std::vector<Connection> connections() const;
  std::vector<std::uint64_t> doorbells() const;
  std::vector<TrashContents> trashes() const;
  std::vector<QueueSnapshot> transfers() const;
  // Waits until a state heard satisfies `wanted`; the first such state, or
  // none after `limit`.
  std::optional<SessionState> wait_for(std::function<bool(const SessionState&)> wanted,
                                       std::chrono::milliseconds limit);
  // Waits for a state of case V.
  template <class V>
  std::optional<SessionState> wait_for(std::chrono::milliseconds limit) {
    return wait_for([](const SessionState& s) { return s.is<V>(); }, limit);
  }
  // Waits until a trash heard satisfies `wanted`; the last such trash, or
  // none after `limit`.
  std::optional<TrashContents> wait_for_trash(std::function<bool(const TrashContents&)> wanted,
                                              std::chrono::milliseconds limit);
  // Forgets what was heard so far.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SessionState> states_;
  std::vector<Connection> connections_;
  std::vector<std::uint64_t> doorbells_;
  std::vector<TrashContents> trashes_;
  std::vector<QueueSnapshot> transfers_;
};

}  // namespace tessaly::testing
