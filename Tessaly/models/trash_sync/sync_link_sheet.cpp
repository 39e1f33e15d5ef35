#include "models/trash_sync/sync_link_sheet.h"

#include <QString>

#include "api/records.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"

namespace tessaly::app {
namespace {

bool isLineBreak(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

std::vector<std::string> excludedPatterns(const std::string& text) {
  std::vector<std::string> patterns;
  const QString all = QString::fromStdString(text);
  qsizetype start = 0;
  for (qsizetype at = 0; at <= all.size(); ++at) {
    if (at < all.size() && !isLineBreak(all[at].unicode())) continue;
    const std::string piece = trimSpaces(all.mid(start, at - start).toStdString());
    if (!piece.empty()) patterns.push_back(piece);
    start = at + 1;
  }
  return patterns;
}

bool localTooWide(const std::string& local) { return localFolderExists(local) && sync_local_too_wide(local); }

SyncLinkWarning syncLinkWarning(const std::string& local) {
  if (local.empty()) return SyncLinkWarning::none;
  if (!localFolderExists(local)) return SyncLinkWarning::localMissing;
  if (sync_local_too_wide(local)) return SyncLinkWarning::localTooWide;
  return SyncLinkWarning::none;
}

SyncLinkSheetModel::SyncLinkSheetModel(std::string folder, const std::optional<SyncPointSummary>& point)
    : folder(std::move(folder)), isNew(!point) {
  if (!point) return;
  local.set(point->local);
  std::string text;
  for (const std::string& pattern : point->excluded) text += (text.empty() ? "" : "\n") + pattern;
  excluded.set(std::move(text));
}

std::string SyncLinkSheetModel::warningText() const {
  switch (warning()) {
    case SyncLinkWarning::localMissing: return texts::syncStateLocalMissing();
    case SyncLinkWarning::localTooWide: return texts::syncLinkLocalTooWide(local.get());
    case SyncLinkWarning::none: break;
  }
  return {};
}

bool SyncLinkSheetModel::canConfirm() const {
  return localFolderExists(local.get()) && !sync_local_too_wide(local.get());
}

std::string SyncLinkSheetModel::title() const {
  return isNew ? texts::syncLinkTitle(folder) : texts::syncEditTitle(folder);
}

std::string SyncLinkSheetModel::confirmTitle() const { return isNew ? texts::syncLinkLink() : texts::syncEditSave(); }

std::string SyncLinkSheetModel::suggestionNote() const {
  if (!suggestion.get()) return {};
  std::string names;
  for (const std::string& pattern : suggestion.get()->patterns) {
    const std::size_t from = pattern.find_first_not_of('/');
    if (!names.empty()) names += ", ";
    names += from == std::string::npos ? std::string() : pattern.substr(from);
  }
  return texts::syncLinkWordpressNote(names);
}

void SyncLinkSheetModel::chose(const std::optional<std::string>& path) {
  if (path) local.set(*path);
}

}  // namespace tessaly::app
