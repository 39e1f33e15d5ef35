#include "browse/history.h"

#include "paths/paths.h"

namespace tessaly::browse {

void History::go_to(BytesView folder) {
  if (current_ && *current_ == folder) return;
  if (current_) {
    back_.push_back(std::move(*current_));
    if (back_.size() > HISTORY_BACK_LIMIT) back_.pop_front();
  }
  current_ = Bytes(folder);
  forward_.clear();
}

std::optional<Bytes> History::back() {
  if (back_.empty()) return std::nullopt;
  if (current_) forward_.push_back(std::move(*current_));
  current_ = std::move(back_.back());
  back_.pop_back();
  return current_;
}

std::optional<Bytes> History::forward() {
  if (forward_.empty()) return std::nullopt;
  if (current_) {
    back_.push_back(std::move(*current_));
    if (back_.size() > HISTORY_BACK_LIMIT) back_.pop_front();
  }
  current_ = std::move(forward_.back());
  forward_.pop_back();
  return current_;
}

void History::follow_rename(BytesView from, BytesView to) {
  const Bytes old_path = paths::trim(from);
  const Bytes new_path = paths::trim(to);
  auto moved = [&](Bytes& entry) {
    if (entry == old_path) {
      entry = new_path;
    } else if (entry.size() > old_path.size() && entry.starts_with(old_path) &&
               entry[old_path.size()] == '/') {
      entry = new_path + entry.substr(old_path.size());
    }
  };
  for (auto& entry : back_) moved(entry);
  for (auto& entry : forward_) moved(entry);
  if (current_) moved(*current_);
}

std::vector<Bytes> ancestors(BytesView path) {
  std::vector<Bytes> out;
  if (path.empty() || path == "/") return out;
  if (path.front() == '/') out.emplace_back("/");
  for (std::size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') out.emplace_back(path.substr(0, i));
  return out;
}

}  // namespace tessaly::browse
