// A window's history of folders shown, for Back and Forward, and the
// folders above a path that revealing it expands.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "bytes/bytes.h"

namespace tessaly::browse {

// Entries kept behind the current folder; the oldest goes first.
inline constexpr std::size_t HISTORY_BACK_LIMIT = 100;

// Paths compared by their bytes, never normalised. Not locked: the window's
// browser guards it.
class History {
 public:
  void go_to(BytesView folder);
  std::optional<Bytes> back();
  std::optional<Bytes> forward();
  bool can_go_back() const { return !back_.empty(); }
  bool can_go_forward() const { return !forward_.empty(); }
  const std::optional<Bytes>& current() const { return current_; }
  const std::deque<Bytes>& back_entries() const { return back_; }
  const std::vector<Bytes>& forward_entries() const { return forward_; }
  // Every entry at or under `from` moves under `to`, the rest of it kept.
  void follow_rename(BytesView from, BytesView to);

 private:
  std::deque<Bytes> back_;  // the most recent last
  std::vector<Bytes> forward_;
  std::optional<Bytes> current_;
};

// The folders above a path, from the root down; the path itself excluded.
// "/" and a bare name have none.
std::vector<Bytes> ancestors(BytesView path);

}  // namespace tessaly::browse
