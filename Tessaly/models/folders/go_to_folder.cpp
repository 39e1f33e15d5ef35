/*
 * Runs completion and going through callbacks whose answers may come late, even after the model is
 * gone. Answers lock a weak pointer, so without a shared_ptr owning the model they are dropped. A
 * completion must then match the text it was asked for, a go the latest turn.
 */
#include "models/folders/go_to_folder.h"

#include <algorithm>

namespace tessaly::app {

std::string commonBeginning(const std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  std::string common = texts.front();
  for (const std::string& text : texts) {
    const auto differ = std::mismatch(common.begin(), common.end(), text.begin(), text.end());
    common.erase(differ.first, common.end());
  }
  // Never the first bytes of a letter without the rest.
  const std::string& whole = texts.front();
  // Backs up while the first byte cut off is a UTF-8 continuation byte: é (C3 A9) and è (C3 A8)
  // share C3, which goes too.
  while (!common.empty() && common.size() < whole.size() &&
         (static_cast<unsigned char>(whole[common.size()]) & 0xC0) == 0x80) {
    common.pop_back();
  }
  return common;
}

void GoToFolderModel::setText(std::string text) {
  if (text == text_ && !problem_) return;
  text_ = std::move(text);
  problem_.reset();
  notify();
}

void GoToFolderModel::complete() {
  if (!complete_ || busy_) return;
  std::weak_ptr<GoToFolderModel> weak = weak_from_this();
  complete_(text_, [weak, typed = text_](std::vector<std::string> completions) {
    auto self = weak.lock();
    if (!self || self->text_ != typed || completions.empty()) return;
    std::string completed = completions.size() == 1 ? completions.front() : commonBeginning(completions);
    if (completed.size() <= typed.size()) return;
    self->setText(std::move(completed));
  });
}

void GoToFolderModel::go() {
  if (canGo()) start();
}

void GoToFolderModel::goOnReturn() {
  if (!text_.empty()) start();
}

void GoToFolderModel::start() {
  if (!go_) return;
  // Busy and turn are set before go_ runs, so an answer given within the call counts and clears
  // busy.
  busy_ = true;
  const std::uint64_t turn = ++turn_;
  notify();
  std::weak_ptr<GoToFolderModel> weak = weak_from_this();
  // A sheet gone meanwhile saw nothing newer: its go still arrives.
  auto newest = [weak, turn] {
    auto self = weak.lock();
    return !self || self->turn_ == turn;
  };
  go_(text_, newest, [weak, turn](std::optional<std::string> why) {
    auto self = weak.lock();
    // An overtaken answer leaves busy_ set, for the newest go to clear.
    if (!self || self->turn_ != turn) return;
    self->busy_ = false;
    self->problem_ = std::move(why);
    self->notify();
  });
}

void GoToFolderModel::cancel() {
  if (cancel_) cancel_();
}

}  // namespace tessaly::app
