#include "models/settings/desktop_entries.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <functional>
#include <set>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

// An entry file is read only this far: no desktop entry is longer.
constexpr qint64 ENTRY_LIMIT = 256 * 1024;

// A value with the escapes of the specification undone: \s \n \t \r \\.
std::string unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += value[i]; break;
    }
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::vector<std::string> listOf(std::string_view value) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start < value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) items.push_back(unescaped(value.substr(start, end - start)));
    start = end + 1;
  }
  return items;
}

std::string language() { return currentTexts()->language(); }

std::optional<DesktopEntry> readEntry(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = file.read(ENTRY_LIMIT);
  return parseDesktopEntry(std::string_view(text.constData(), std::size_t(text.size())), language());
}

// What names an application no entry describes: its id or path, by its
// last part, without ".desktop".
std::string ownName(const std::string& id) {
  QString name = QFileInfo(QString::fromStdString(id)).fileName();
  if (name.endsWith(".desktop")) name.chop(8);
  return name.toStdString();
}

}  // namespace

DesktopEntry parseDesktopEntry(std::string_view text, std::string_view language) {
  DesktopEntry entry;
  // Name, then Name[lang], then Name[lang_COUNTRY]: the closest one wins.
  std::string names[3];
  const std::string_view base = language.substr(0, language.find('_'));
  bool inEntry = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (key == "Name") {
      names[0] = unescaped(value);
    } else if (key.starts_with("Name[") && key.ends_with("]")) {
      const std::string_view locale = key.substr(5, key.size() - 6);
      if (!language.empty() && locale == language) names[2] = unescaped(value);
      else if (!base.empty() && locale == base) names[1] = unescaped(value);
    } else if (key == "Icon") {
      entry.icon = unescaped(value);
    } else if (key == "MimeType") {
      entry.mimeTypes = listOf(value);
    } else if (key == "Type") {
      entry.application = value == "Application";
    } else if (key == "NoDisplay" || key == "Hidden") {
      if (value == "true") entry.shown = false;
    }
  }
  for (int i = 2; i >= 0; --i) {
    if (!names[i].empty()) {
      entry.name = names[i];
      break;
    }
  }
  return entry;
}

std::vector<std::string> applicationFolders() {
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) home = QDir::homePath() + "/.local/share";
  QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(':', Qt::SkipEmptyParts);
  if (dirs.isEmpty()) dirs = {"/usr/local/share", "/usr/share"};
  std::vector<std::string> folders{(home + "/applications").toStdString()};
  for (const QString& dir : dirs) {
    if (QDir::isAbsolutePath(dir)) folders.push_back((dir + "/applications").toStdString());
  }
  return folders;
}

// Every desktop entry file by its id, the most important folder first, each
// id once: the first folder's file hides those of the same id below it.
// `visit` returns false to stop.
void forEachEntry(const std::function<bool(const QString& id, const QString& path)>& visit) {
  std::set<QString> seen;
  for (const std::string& folder : applicationFolders()) {
    const QDir root(QString::fromStdString(folder));
    QDirIterator it(root.path(), {"*.desktop"}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    std::vector<QString> found;
    while (it.hasNext()) found.push_back(it.next());
    std::sort(found.begin(), found.end());
    for (const QString& path : found) {
      // An entry's id is its path under its folder with "/" made "-".
      const QString id = root.relativeFilePath(path).replace('/', '-');
      if (!seen.insert(id).second) continue;
      if (!visit(id, path)) return;
    }
  }
}

std::vector<EditorApp> desktopApplications(std::string_view mimeType) {
  std::vector<EditorApp> apps;
  forEachEntry([&](const QString& id, const QString& path) {
    auto entry = readEntry(path);
    if (!entry || !entry->application || !entry->shown || entry->name.empty()) return true;
    if (!mimeType.empty() &&
        std::find(entry->mimeTypes.begin(), entry->mimeTypes.end(), mimeType) == entry->mimeTypes.end()) {
      return true;
    }
    apps.push_back({id.toStdString(), entry->name, entry->icon});
    return true;
  });
  QCollator collator{QLocale(QString::fromStdString(language()))};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(apps.begin(), apps.end(), [&](const EditorApp& a, const EditorApp& b) {
    return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
  });
  return apps;
}

EditorApp applicationNamed(const std::string& id) {
  std::optional<DesktopEntry> entry;
  const QString wanted = QString::fromStdString(id);
  forEachEntry([&](const QString& each, const QString& path) {
    if (each != wanted) return true;
    entry = readEntry(path);
    return false;
  });
  if (!entry || entry->name.empty()) return {id, ownName(id), {}};
  return {id, entry->name, entry->icon};
}

}  // namespace tessaly::app
