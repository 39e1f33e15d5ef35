// An observer that writes down every call it gets, with the time and the
// window, into a log that several windows share.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/session_observer.h"

namespace tessaly::testing {

// One mutex guards the list, so windows may write from different threads while a test waits or
// reads. Readers get copies, which no later call changes.
class CallLog {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string window;
    std::string call;  // "state Ready", "folder 7", "domains", ...
    Clock::time_point at;
  };

  // The time is taken with the lock held, so entries stand in the list in the order of their
  // times. Every waiter is woken, since each has its own filter and count to check again.
  void add(std::string window, std::string call) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(window), std::move(call), Clock::now()});
    grew_.notify_all();
  }

  // Waits until `count` entries pass the filter; false when the limit passes.
  bool wait_for(std::size_t count, const std::function<bool(const Entry&)>& filter,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return grew_.wait_for(lock, limit, [&] {
      // Counts the whole log afresh at each wake, so entries written before the wait began count
      // too. The filter runs with the mutex held: one that called back into this log would
      // deadlock.
      return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), filter)) >=
             count;
    });
  }
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return wait_for(count, [](const Entry&) { return true; }, limit);
  }

  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // "A: state Ready" lines, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // Takes no lock of its own, because entries() locks and the mutex can't be taken twice by one
    // thread. The loop walks that one copy.
    for (const auto& entry : entries()) out.push_back(entry.window + ": " + entry.call);
    return out;
  }
  // Both texts must match in full: "state Ready" finds such entries, "state" alone finds none.
  std::vector<Entry> of(const std::string& window, const std::string& call) const {
    std::vector<Entry> out;
    for (const auto& entry : entries())
      if (entry.window == window && entry.call == call) out.push_back(entry);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable grew_;
  std::vector<Entry> entries_;
};

class Recorder : public SessionObserver {
 public:
  // Runs before each call is written down, on the observers thread.
  using Hook = std::function<void(const std::string& call)>;

  Recorder(std::string window, std::shared_ptr<CallLog> log, Hook hook = nullptr)
      : window_(std::move(window)), log_(std::move(log)), hook_(std::move(hook)) {}

  void state_changed(SessionState state) override {
    note("state " + std::string(case_name(state)));
  }
  void folder_changed(std::uint64_t view) override { note("folder " + std::to_string(view)); }
  void domains_changed() override { note("domains"); }
  void transfers_changed(QueueSnapshot queue) override {
    // Only the active count is written, so two snapshots that differ just in their rows give the
    // same text.
    note("transfers active=" + std::to_string(queue.active));
  }
  void edit_changed(EditStatus edit, EditEvent event) override {
    note("edit " + edit.id + " event=" + std::to_string(static_cast<int>(event)));
  }
  void connection_changed(Connection connection) override { note("connection " + connection.id); }
  void trash_changed(TrashContents trash) override {
    note("trash bytes=" + std::to_string(trash.bytes));
  }
  void site_failed(SiteFailure failure) override {
    note("site_failed " + failure.url + " " + std::to_string(failure.status));
  }
  void site_recovered(Bytes folder) override { note("site_recovered " + folder); }

 private:
  void note(std::string call) {
    // The hook runs outside the log's lock, so it may read the log, where it won't find this call
    // yet. A hook that blocks also holds back the entry and its time.
    if (hook_) hook_(call);
    log_->add(window_, std::move(call));
  }

  std::string window_;
  std::shared_ptr<CallLog> log_;
  Hook hook_;
};

}  // namespace tessaly::testing
