// What the browse tests share: a notifier that records the doorbells and
// failed connections, listing entries made by hand, a cache with a browser
// per window, and a bounded wait.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/runtime.h"
#include "browse/browse.h"

namespace tessaly::browse {

using namespace std::chrono_literals;

struct Ring {
  std::uint64_t window = 0;
  std::uint64_t view = 0;
  bool operator==(const Ring&) const = default;
};

class RecordingNotifier : public CacheNotifier {
 public:
  void ring(std::uint64_t window, std::uint64_t view) override {
    std::lock_guard calling(calling_);
    std::function<void(Ring)> hook;
    {
      std::lock_guard lock(mutex_);
      rings_.push_back({window, view});
      hook = on_ring_;
    }
    if (hook) hook({window, view});
  }
  void connection_failed(Problem problem, std::uint64_t generation) override {
    std::lock_guard lock(mutex_);
    failures_.emplace_back(std::move(problem), generation);
  }

  std::vector<Ring> take_rings() {
    std::lock_guard lock(mutex_);
    return std::exchange(rings_, {});
  }
  std::size_t rings_of(std::uint64_t view) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : rings_) n += r.view == view;
    return n;
  }
  std::vector<std::pair<Problem, std::uint64_t>> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }
  // Called after each ring is recorded, on the ringing thread, one call at
  // a time. Once it returns, the hook it replaced is neither running nor
  // called again, so a hook may use the test's locals.
  void on_ring(std::function<void(Ring)> hook) {
    std::lock_guard calling(calling_);
    std::lock_guard lock(mutex_);
    on_ring_ = std::move(hook);
  }

 private:
  std::mutex calling_;  // held across a hook's call
  std::mutex mutex_;
  std::vector<Ring> rings_;
  std::vector<std::pair<Problem, std::uint64_t>> failures_;
  std::function<void(Ring)> on_ring_;
};

inline sftp::Entry file_entry(std::string name, std::uint64_t size = 10,
                              std::optional<std::uint32_t> modified = 1000) {
  sftp::Entry e;
  e.name = std::move(name);
  e.type = sftp::ItemType::File;
  e.size = size;
  e.mode = 0644;
  e.modified = modified;
  e.uid = 1000;
  e.gid = 1000;
  e.owner_group = std::make_pair(std::string("ann"), std::string("staff"));
  return e;
}

inline sftp::Entry folder_entry(std::string name) {
  sftp::Entry e = file_entry(std::move(name), 4096);
  e.type = sftp::ItemType::Folder;
  e.mode = 0755;
  return e;
}

// Polls until the condition holds; false when it never did within the limit.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

inline std::vector<std::string> names_of(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

inline std::vector<std::string> view_names(const FolderView& view) {
  return names_of(view.rows(0, view.count()));
}

// A cache of a session with no connection; listings are merged by hand.
class CacheTest : public ::testing::Test {
 protected:
  explicit CacheTest(CacheSettings settings = {}) {
    notifier_ = std::make_shared<RecordingNotifier>();
    cache_ = BrowserCache::make(rt_, notifier_, settings);
  }

  Browser& browser(std::uint64_t window = 1) {
    for (auto& b : browsers_)
      if (b->window() == window) return *b;
    browsers_.push_back(std::make_unique<Browser>(cache_, window));
    return *browsers_.back();
  }

  // A complete listing of the folder, as a listing would give it.
  void listed(BytesView folder, std::vector<sftp::Entry> entries) {
    merge_listing(cache_, folder_key(folder), std::move(entries), false, 0);
  }

  std::optional<FolderFacts> folder(BytesView key) { return folder_facts(cache_, key); }
  std::uint64_t version(BytesView key) {
    auto facts = folder(key);
    return facts ? facts->version : 0;
  }
  bool cached(BytesView key) { return folder(key).has_value(); }
  bool stale(BytesView key) {
    auto facts = folder(key);
    return facts && facts->stale;
  }

  api::Runtime rt_;
  std::shared_ptr<RecordingNotifier> notifier_;
  CacheRef cache_;
  std::vector<std::unique_ptr<Browser>> browsers_;
};

}  // namespace tessaly::browse
