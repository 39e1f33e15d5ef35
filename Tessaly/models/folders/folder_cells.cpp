/*
 * Turns one row's data into the strings that the outline draws, shows as tool tips or hands to a
 * screen reader. The functions keep no state; the row, the session and the addresses come in as
 * arguments, while the wording and the percent locale follow the current texts. A cell, a tool tip
 * and the spoken description are built separately, though the last two share the link wording.
 */
#include "models/folders/folder_cells.h"

#include <QLocale>
#include <QString>
#include <cmath>
#include <vector>

#include "api/rights.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {


// Reads linkTarget unchecked, so callers test it first.
std::string linkText(const FolderRow& row) {
  return row.kind == FolderRowKind::brokenLink ? texts::browseBrokenLink(*row.linkTarget)
                                               : texts::browseLink(*row.linkTarget);
}

// Failed and Waiting are tested first because std::get throws std::bad_variant_access unless
// Progress is held: an alternative added to the variant needs its own test above that line.
std::string transferText(const RowTransfer& transfer) {
  if (std::holds_alternative<RowTransfer::Failed>(transfer.value)) return texts::serverRowTransferFailed();
  if (std::holds_alternative<RowTransfer::Waiting>(transfer.value)) return texts::transferWaiting();
  return texts::serverRowTransfer(percentText(std::get<RowTransfer::Progress>(transfer.value).fraction));
}

}  // namespace

std::string cellText(const RowItem& item, FolderColumn column, const std::optional<std::string>& webAddress,
                     bool hasSession) {
  const FolderRow& row = item.row;
  switch (column) {
    case FolderColumn::name: return row.display;
    case FolderColumn::size: return isFolderKind(row.kind) ? "--" : formatBytes(row.size);
    case FolderColumn::modified: return modifiedText(row.modified);
    case FolderColumn::kind: return kindName(row);
    case FolderColumn::rights: return item.isRoot ? std::string() : rightsText(row.rights);
    case FolderColumn::owner: return row.owner.value_or("");
    case FolderColumn::group: return row.group.value_or("");
    case FolderColumn::webAddress: return webAddress.value_or("");
    case FolderColumn::location:
      return hasSession && row.location ? display_path(*row.location) : std::string();
  }
  // Reached only by a value that no case names. The switch has no default, so a compiler can warn
  // when a column is added without a case.
  return {};
}

std::optional<std::string> rightsToolTip(const RowItem& item, bool hasSession) {
  if (item.isRoot || !hasSession) return std::nullopt;
  return rights_text(item.row.rights);
}

// The first match wins: a link whose name is not UTF-8 shows its target alone.
std::optional<std::string> nameToolTip(const FolderRow& row) {
  if (row.linkTarget) return linkText(row);
  if (row.leftover) return texts::browsePartialFile();
  if (row.notUTF8) return texts::browseOldName();
  return std::nullopt;
}

std::optional<std::string> nameCellToolTip(const RowItem& item, bool hasSession) {
  if (!item.isRoot) return nameToolTip(item.row);
  if (hasSession) return display_path(item.path);
  return std::nullopt;
}

std::string percentText(double fraction) {
  const QLocale locale(QString::fromStdString(currentTexts()->language()));
  // Clamped before rounding, so 1.2 reads as 100; halves round up, so 0.125 gives 13.
  const int whole = int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
  return (locale.toString(whole) + locale.percent()).toStdString();
}

std::string voiceText(const RowItem& item, const std::optional<CellSession>& session,
                      const std::optional<std::string>& domainAddress) {
  const FolderRow& row = item.row;
  if (item.isRoot && session) {
    // Home is tested before the root, so a home that is itself the root is spoken as home. Without
    // a session the top row falls through to the ordinary description below.
    if (item.path == session->home) return texts::serverSidebarHome(session->user);
    if (!parent_path(item.path)) return texts::serverSidebarRoot();
    return joinedText({row.display, display_path(item.path)}, texts::serverVoiceSeparator());
  }
  const std::string kind = kindName(row);
  const std::string date = modifiedText(row.modified);
  std::vector<std::string> parts;
  // A domain address takes precedence over the folder wording; only the last form speaks a size.
  if (domainAddress) parts.push_back(texts::serverRowVoiceDomain(row.display, *domainAddress, kind, date));
  else if (isFolderKind(row.kind)) parts.push_back(texts::serverRowVoiceFolder(row.display, kind, date));
  else parts.push_back(texts::serverRowVoice(row.display, kind, formatBytes(row.size), date));
  if (row.transfer) parts.push_back(transferText(*row.transfer));
  if (row.linkTarget) parts.push_back(linkText(row));
  if (row.edited) parts.push_back(texts::serverRowEdited());
  if (row.hidden) parts.push_back(texts::serverRowHidden());
  return joinedText(parts, texts::serverVoiceSeparator());
}

std::pair<int, int> renameSelection(const FolderRow& row) {
  const QString name = QString::fromStdString(row.display);
  if (isFolderKind(row.kind) || name.startsWith(u'.')) return {0, int(name.size())};
  // The last extension goes, as a file browser's path rules take it: a dot
  // that ends the name starts none.
  const qsizetype dot = name.lastIndexOf(u'.');
  // No dot gives -1. "notes.tar.gz" has its last dot at 9, so {0, 9} selects "notes.tar"; "draft."
  // is selected whole.
  if (dot <= 0 || dot + 1 == name.size()) return {0, int(name.size())};
  return {0, int(dot)};
}

std::vector<HeaderMenuEntry> headerMenuEntries(const std::function<bool(FolderColumn)>& shown, bool foldersFirst) {
  std::vector<HeaderMenuEntry> entries;
  for (int at = 0; at < FOLDER_COLUMN_COUNT; ++at) {
    const auto column = FolderColumn(at);
    if (column == FolderColumn::name || column == FolderColumn::location) continue;
    entries.push_back({HeaderMenuEntry::Kind::column, column, columnTitle(column), shown(column)});
  }
  // The name column here and in the next entry only fills the field: kind must be read before
  // column.
  entries.push_back({HeaderMenuEntry::Kind::separator, FolderColumn::name, "", false});
  entries.push_back({HeaderMenuEntry::Kind::foldersFirst, FolderColumn::name, texts::serverMenuFoldersFirst(), foldersFirst});
  return entries;
}

}  // namespace tessaly::app
