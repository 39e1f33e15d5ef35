/*
 * Turns problems into lines of text and holds the latest of them in a bounded queue, which
 * diagnostics joins into one string. A line is finished, with the home path already shortened,
 * before the mutex is taken, so the lock covers only the queue and the unshortened text is never
 * stored.
 */
#include "journal/journal.h"

#include <chrono>
#include <limits>

#include "names/names.h"

namespace tessaly::journal {
namespace {

std::int64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0 and not a negative time.
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

// A path begins after these, and ends before these; a name may hold any
// other character, so only these mark the home as a whole leading path.
bool opens_path(char c) { return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '('; }
bool closes_path(char c) {
  return c == '/' || c == ' ' || c == '\t' || c == '"' || c == '\'' || c == ')' || c == ',' ||
         c == ';' || c == ':' || c == '\n';
}

}  // namespace

void Journal::note_problem(const Problem& problem, std::optional<BytesView> home) {
  note_problem_at(now_seconds(), problem, home);
}

void Journal::note_problem_at(std::int64_t seconds, const Problem& problem,
                              std::optional<BytesView> home) {
  if (problem.is<Problem::Cancelled>()) return;
  std::string line = std::to_string(seconds);
  line.push_back(' ');
  line.append(problem_message(problem).details);
  if (home) line = with_home_hidden(std::move(line), *home);

  std::lock_guard lock(mutex_);
  // Dropping the oldest line first keeps the queue at MAX_LINES or below.
  if (lines_.size() >= MAX_LINES) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::string with_home_hidden(std::string text, BytesView home) {
  if (home.size() < 2) return text;
  const std::string from = names::text(home);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // The search resumes one byte after each hit, even a refused one, so overlapping hits are tried
  // too; the test against pos drops those inside a stretch already replaced. With home "/home/u",
  // the text "open /home/u/a, /home/user2" has a hit at 5 that ends at 12 before "/", and becomes
  // "~"; the second is followed by "s" and stays, giving "open ~/a, /home/user2".
  for (std::size_t hit = text.find(from); hit != std::string::npos;
       hit = text.find(from, hit + 1)) {
    const std::size_t end = hit + from.size();
    const bool leading = hit == 0 || opens_path(text[hit - 1]);
    const bool whole = end == text.size() || closes_path(text[end]);
    if (!leading || !whole || hit < pos) continue;
    out.append(text, pos, hit - pos);
    out.push_back('~');
    pos = end;
  }
  // Copies what follows the last replacement, which is the whole text when nothing was replaced.
  out.append(text, pos, std::string::npos);
  return out;
}

std::string Journal::diagnostics() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text.append(lines_[i]);
  }
  return text;
}

}  // namespace tessaly::journal
