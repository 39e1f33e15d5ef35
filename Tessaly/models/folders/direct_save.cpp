#include "models/folders/direct_save.h"

#include <QFileInfo>
#include <QUrl>

namespace tessaly::app {

std::optional<std::string> directSaveFolderOf(const QByteArray& url, const QString& hostName) {
  const QUrl parsed(QString::fromUtf8(url.trimmed()), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme() != QLatin1String("file")) return std::nullopt;
  const QString host = parsed.host();
  if (!host.isEmpty() && host != QLatin1String("localhost") && host.compare(hostName, Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  // A relative path would be taken from the program's working folder, and a
  // NUL would end the path early where the files are written.
  const QString path = QUrl::fromLocalFile(parsed.path()).toLocalFile();
  if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0'))) return std::nullopt;
  // A noncharacter (U+FFFF and its kin) does not survive a URL's
  // percent-decoding: the folder meant could not be told from another.
  for (const char32_t c : path.toUcs4())
    if (QChar::isNonCharacter(c)) return std::nullopt;
  // The receiver names the file; the rows keep their own names in its folder.
  QString folder = QFileInfo(QFileInfo(path).absolutePath()).absoluteFilePath();
  // Qt keeps a ".." that climbs above the root, where it means the root.
  while (folder.startsWith(QLatin1String("/..")) && (folder.size() == 3 || folder.at(3) == QLatin1Char('/')))
    folder.remove(0, 3);
  return folder.isEmpty() ? std::string("/") : folder.toStdString();
}

}  // namespace tessaly::app
