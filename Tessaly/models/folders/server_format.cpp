#include "models/folders/server_format.h"

#include <QLocale>
#include <QMimeDatabase>
#include <map>
#include <optional>

#include "models/bridge/texts.h"

namespace tessaly::app {

std::string nameExtension(std::string_view display) {
  const std::size_t dot = display.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const QString extension = QString::fromUtf8(display.data() + dot + 1, qsizetype(display.size() - dot - 1));
  return extension.toLower().toStdString();
}

namespace {

// The type of files with that extension, none when the database knows none.
std::optional<QMimeType> typeOfExtension(const std::string& extension) {
  if (extension.empty()) return std::nullopt;
  static const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile("x." + QString::fromStdString(extension),
                                                  QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return std::nullopt;
  return type;
}

// The type database writes its descriptions in lower case ("plain text
// document"); every other kind reads as a sentence, first letter capital,
// as the desktop's file manager shows them.
QString sentenceCase(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

std::string fileKindName(const std::string& extension) {
  static std::map<std::string, std::string> memo;
  if (auto found = memo.find(extension); found != memo.end()) return found->second;
  std::string name;
  if (auto type = typeOfExtension(extension)) name = sentenceCase(type->comment()).toStdString();
  if (name.empty()) name = texts::serverKindDocument();
  memo.emplace(extension, name);
  return name;
}

const char* kindRawName(FolderRowKind kind) {
  switch (kind) {
    case FolderRowKind::file: return "file";
    case FolderRowKind::folder: return "folder";
    case FolderRowKind::linkToFile: return "linkToFile";
    case FolderRowKind::linkToFolder: return "linkToFolder";
    case FolderRowKind::brokenLink: return "brokenLink";
    case FolderRowKind::other: return "other";
  }
  return "other";
}


std::vector<std::string> basePicture(FolderRowKind kind, const std::string& extension) {
  if (isFolderKind(kind)) return {"folder", PICTURE_FOLDER};
  if (kind == FolderRowKind::other) return {"unknown", PICTURE_ITEM};
  std::vector<std::string> names;
  if (auto type = typeOfExtension(extension)) {
    names.push_back(type->iconName().toStdString());
    if (type->genericIconName() != type->iconName()) names.push_back(type->genericIconName().toStdString());
  } else {
    names.push_back("application-octet-stream");
  }
  names.push_back("text-x-generic");
  names.push_back(PICTURE_DOCUMENT);
  return names;
}

}  // namespace

std::string kindName(const FolderRow& row) {
  switch (row.kind) {
    case FolderRowKind::file: return fileKindName(nameExtension(row.display));
    case FolderRowKind::folder:
      return row.domain ? texts::serverKindDomain() : texts::serverKindFolder();
    case FolderRowKind::linkToFile:
    case FolderRowKind::linkToFolder: return texts::serverKindLink();
    case FolderRowKind::brokenLink: return texts::serverKindBrokenLink();
    case FolderRowKind::other: return texts::serverKindOther();
  }
  return texts::serverKindOther();
}

std::string sensitiveKindName(const std::string& name, SensitiveSummary::Kind kind) {
  switch (kind) {
    case SensitiveSummary::Kind::keyAccess: return texts::sensitiveKeyAccess(name);
    case SensitiveSummary::Kind::mail: return texts::sensitiveMail(name);
    case SensitiveSummary::Kind::site: return texts::sensitiveSite(name);
    case SensitiveSummary::Kind::homePage: return texts::sensitiveHomePage(name);
    case SensitiveSummary::Kind::siteSettings: return texts::sensitiveSiteSettings(name);
  }
  return name;
}

const ItemIcon& itemIcon(const FolderRow& row, bool syncPoint) {
  static std::map<std::string, ItemIcon> memo;
  const std::string extension = isFolderKind(row.kind) ? std::string() : nameExtension(row.display);
  const char separator = '\x1f';
  std::string key = kindRawName(row.kind);
  key += separator;
  key += row.domain ? "true" : "false";
  key += separator;
  key += syncPoint ? "true" : "false";
  key += separator;
  key += extension;
  if (auto found = memo.find(key); found != memo.end()) return found->second;
  ItemIcon icon{key, basePicture(row.kind, extension), {}};
  if (row.domain) icon.badges.push_back(BADGE_DOMAIN);
  if (syncPoint) icon.badges.push_back(BADGE_SYNC);
  if (row.kind == FolderRowKind::linkToFile || row.kind == FolderRowKind::linkToFolder) {
    icon.badges.push_back(BADGE_LINK);
  }
  if (row.kind == FolderRowKind::brokenLink) icon.badges.push_back(BADGE_BROKEN);
  return memo.emplace(key, std::move(icon)).first->second;
}

// ---- Problem texts ----

}  // namespace tessaly::app
