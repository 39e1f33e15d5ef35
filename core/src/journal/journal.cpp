#include "journal/journal.h"

#include <chrono>
#include <limits>

#include "names/names.h"

namespace tessaly::journal {
namespace {

std::int64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

void replace_all(std::string& text, const std::string& from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
       pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos, std::string::npos);
  text.swap(out);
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
  if (home && home->size() >= 2) replace_all(line, names::text(*home), "~");

  std::lock_guard lock(mutex_);
  if (lines_.size() >= MAX_LINES) lines_.pop_front();
  lines_.push_back(std::move(line));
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
