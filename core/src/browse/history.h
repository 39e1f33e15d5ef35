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

// A folder the window went to, and the folder at the top of its list as it
// showed it there (the folder itself, or one above it whose tree it was
// opened in): going back to it shows it as it was shown.
struct Visit {
  Bytes folder;
  Bytes top;
  bool operator==(const Visit&) const = default;
};

// Paths compared by their bytes, never normalised. Not locked: the window's
// browser guards it.
class History {
 public:
  // A step, unless it is where the history stands, shown the same way.
  void go_to(BytesView folder, BytesView top);
  // The folder shown at the top of its own list.
  void go_to(BytesView folder) { go_to(folder, folder); }
  // The window shows its current folder under another top, as going up
  // does: no step, but going back and forth to it shows it so. Nothing
  // before the first step.
  void show_under(BytesView top);
  std::optional<Visit> back();
  std::optional<Visit> forward();
  bool can_go_back() const { return !back_.empty(); }
  bool can_go_forward() const { return !forward_.empty(); }
  const std::optional<Visit>& current() const { return current_; }
  const std::deque<Visit>& back_entries() const { return back_; }
  const std::vector<Visit>& forward_entries() const { return forward_; }
  // Every folder and top at or under `from` moves under `to`, the rest of
  // it kept.
  void follow_rename(BytesView from, BytesView to);

 private:
  std::deque<Visit> back_;  // the most recent last
  std::vector<Visit> forward_;
  std::optional<Visit> current_;
};

// The folders above a path, from the root down; the path itself excluded.
// "/" and a bare name have none.
std::vector<Bytes> ancestors(BytesView path);

}  // namespace tessaly::browse
