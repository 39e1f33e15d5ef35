#include "models/inspector/rights_sheet.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "api/constants.h"
#include "models/common/text_util.h"

namespace tessaly::app {
namespace {

// Typed digits are read once a mode could be complete: "75" may still
// become "755".
constexpr std::size_t DIGITS_READ_FROM = 3;

std::vector<std::uint32_t> after(const std::vector<std::uint32_t>& modes, const RightsChoice& choice) {
  std::vector<std::uint32_t> out;
  out.reserve(modes.size());
  for (std::uint32_t mode : modes) out.push_back(rights_after(mode, choice));
  return out;
}

std::string digitsOf(const RightsLook& look) { return look.common ? modeDigits(*look.common) : std::string(); }

}  // namespace

std::string modeDigits(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", mode & 07777u);
  return text;
}

RightsSheetModel::RightsSheetModel(RightsSheetInput input) : input_(std::move(input)) {
  const RightsLook start = rights_look(input_.modes, input_.isFolder);
  choice_.boxes = start.boxes;
  field_ = written_ = digitsOf(start);
  inside_ = input_.openedForInside && input_.insideAllowed;
}

RightsLook RightsSheetModel::look() const { return rights_look(after(input_.modes, choice_), input_.isFolder); }

std::optional<std::string> RightsSheetModel::letters() const {
  const RightsLook shown = look();
  if (!shown.common) return std::nullopt;
  return rights_text(*shown.common);
}

void RightsSheetModel::decide(std::size_t index, bool flag) {
  if (index >= choice_.boxes.size()) return;
  choice_.boxes[index] = flag;
  field_ = written_ = digitsOf(look());
  changed_.notify();
}

void RightsSheetModel::editDigits(std::string text) {
  if (text == field_) return;
  field_ = std::move(text);
  takeDigits(false);
  changed_.notify();
}

bool RightsSheetModel::submitDigits() {
  if (!takeDigits(true)) return false;
  changed_.notify();
  return true;
}

bool RightsSheetModel::takeDigits(bool submission) {
  // The sheet's own text stands for the choice already.
  if (field_ == written_) return false;
  if (!submission && trimSpaces(field_).size() < DIGITS_READ_FROM) return false;
  const std::optional<std::uint32_t> mode = parse_rights(field_);
  if (!mode) return false;
  const RightsChoice typed = rights_choice(*mode, names_special_bits(field_));
  if (typed == choice_) return false;
  choice_ = typed;
  return true;
}

void RightsSheetModel::setInside(bool on) {
  on = on && showsInside();
  if (on == inside_) return;
  inside_ = on;
  changed_.notify();
}

void RightsSheetModel::setFiles(bool on) { change(files_, on); }
void RightsSheetModel::setFolders(bool on) { change(folders_, on); }
void RightsSheetModel::setFilesMode(std::string text) { change(filesMode_, text); }
void RightsSheetModel::setFoldersMode(std::string text) { change(foldersMode_, text); }

RightsDecision RightsSheetModel::decision() const {
  RightsDecision out{choice_, std::nullopt, std::nullopt};
  if (!inside_) return out;
  if (files_) out.insideFiles = parse_rights(filesMode_);
  if (folders_) out.insideFolders = parse_rights(foldersMode_);
  return out;
}

bool RightsSheetModel::canApply() const {
  if (inside_) {
    if (files_ && !parse_rights(filesMode_)) return false;
    if (folders_ && !parse_rights(foldersMode_)) return false;
    return files_ || folders_;
  }
  return std::any_of(input_.modes.begin(), input_.modes.end(), [this](std::uint32_t mode) {
    return rights_changed(mode, rights_after(mode, choice_));
  });
}

RightsRisks RightsSheetModel::risks() const {
  const RightsDecision d = decision();
  RightsRisks risks = rights_risks(input_.modes, choice_, input_.isFolder, input_.reached,
                                   d.insideFiles, d.insideFolders);
  // With no items of its own (the folder's inside alone) the sheet changes
  // no folder's own rights, so it locks nobody out of one: the core's look
  // of no modes says otherwise, vacuously.
  if (input_.modes.empty()) risks.locks_out = false;
  return risks;
}

}  // namespace tessaly::app
