// The core's journal of problems: the last problems met, one line each, in
// memory only. It is what the user copies for support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly::journal {

class Journal {
 public:
  static constexpr std::size_t MAX_LINES = 200;

  // Adds the problem's line, the home folder's text written "~" where it
  // leads a path. Does nothing for a cancellation. Never fails.
  void note_problem(const Problem& problem, std::optional<BytesView> home = std::nullopt);
  // The same, with the time given (seconds since 1970): for tests and callers
  // that already hold a time.
  void note_problem_at(std::int64_t seconds, const Problem& problem,
                       std::optional<BytesView> home = std::nullopt);
  // The lines, oldest first, joined by line feeds, none after the last.
  std::string diagnostics() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// The text with the home's readable form written "~" wherever it is a whole
// leading path: begun at the start or after white space, a quote or "(",
// and followed by "/", the end, white space or a closing mark. "/home/u" is
// never hidden in "/home/user2" nor in "/srv/home/u"; a home of 0 or 1 byte
// hides nothing.
std::string with_home_hidden(std::string text, BytesView home);

}  // namespace tessaly::journal
