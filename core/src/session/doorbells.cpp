/*
 * Keeps two tables by view: `recent_` holds when a view was last told, `pending_` when a waiting
 * one falls due. ring() fills one or the other, and take_due() moves due entries from `pending_`
 * back to `recent_`.
 */
#include "session/doorbells.h"

#include <algorithm>

namespace tessaly::session {

bool Doorbells::ring(std::uint64_t window, std::uint64_t view, Clock::time_point now) {
  // With an interval of 100 ms, a view told at 0 that rings at 30 waits until 100; one that first
  // rings again at 100 finds its entry erased here and is told at once.
  std::erase_if(recent_, [&](const auto& entry) { return now - entry.second >= interval_; });
  if (pending_.contains(view)) return false;
  if (auto told = recent_.find(view); told != recent_.end()) {
    pending_.emplace(view, Pending{told->second + interval_, window});
    return false;
  }
  recent_[view] = now;
  return true;
}

std::vector<Doorbells::Due> Doorbells::take_due(Clock::time_point now) {
  std::vector<Due> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.due > now) {
      ++it;
      continue;
    }
    due.push_back({it->second.window, it->first});
    recent_[it->first] = now;
    it = pending_.erase(it);
  }
  return due;
}

std::optional<Doorbells::Clock::time_point> Doorbells::next_due() const {
  if (pending_.empty()) return std::nullopt;
  auto earliest = std::min_element(pending_.begin(), pending_.end(), [](auto& a, auto& b) {
    return a.second.due < b.second.due;
  });
  return earliest->second.due;
}

}  // namespace tessaly::session
