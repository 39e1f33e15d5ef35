#include "browse/history.h"

#include "paths/paths.h"

namespace tessaly::browse {

void History::go_to(BytesView folder, BytesView top) {
  if (current_ && current_->folder == folder && current_->top == top) return;
  if (current_) {
    back_.push_back(std::move(*current_));
    if (back_.size() > HISTORY_BACK_LIMIT) back_.pop_front();
  }
  current_ = Visit{Bytes(folder), Bytes(top)};
  forward_.clear();
}

void History::show_under(BytesView top) {
  if (current_) current_->top = Bytes(top);
}

std::optional<Visit> History::back() {
  if (back_.empty()) return std::nullopt;
  if (current_) forward_.push_back(std::move(*current_));
  current_ = std::move(back_.back());
  back_.pop_back();
  return current_;
}

std::optional<Visit> History::forward() {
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
  auto visit_moved = [&](Visit& visit) {
    moved(visit.folder);
    moved(visit.top);
  };
  for (auto& visit : back_) visit_moved(visit);
  for (auto& visit : forward_) visit_moved(visit);
  if (current_) visit_moved(*current_);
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
