#include "models/inspector/place_label.h"

namespace tessaly::app {

std::string trimmedLabel(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

PlaceLabelEdit::PlaceLabelEdit(std::string label, Commit commit)
    : label_(std::move(label)), commit_(std::move(commit)), text_(label_) {}

void PlaceLabelEdit::labelChanged(std::string label) {
  label_ = std::move(label);
  if (!focused_) text_ = label_;
}

void PlaceLabelEdit::focusChanged(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  if (!focused) commit();
}

void PlaceLabelEdit::commit() {
  std::string trimmed = trimmedLabel(text_);
  if (trimmed == label_ || !commit_) return;
  commit_(trimmed);
}

}  // namespace tessaly::app
