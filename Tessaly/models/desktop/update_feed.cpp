/*
 * Picks the highest well-formed version out of an XML list, comparing versions number by number.
 * newestVersion keeps the best release met so far, and gives nothing when the XML breaks at some
 * point, even after good releases.
 */
#include "models/desktop/update_feed.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>

namespace tessaly::app {

int compareVersions(const std::string& a, const std::string& b) {
  const QStringList left = QString::fromStdString(a).split('.');
  const QStringList right = QString::fromStdString(b).split('.');
  for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
    // Numbers are compared, not text: 1.10 is newer than 1.9, and 1.4 equals 1.4.0.
    const qulonglong x = i < left.size() ? left[i].toULongLong() : 0;
    const qulonglong y = i < right.size() ? right[i].toULongLong() : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::optional<std::string> newestVersion(const QByteArray& feed) {
  QXmlStreamReader reader(feed);
  if (!reader.readNextStartElement() || reader.name() != QStringLiteral("versions")) return std::nullopt;
  std::optional<std::string> newest;
  while (reader.readNextStartElement()) {
    if (reader.name() == QStringLiteral("release")) {
      const QString version = reader.attributes().value("version").toString();
      static const QRegularExpression dotted("^[0-9]+(\\.[0-9]+){0,3}$");
      if (dotted.match(version).hasMatch() && (!newest || compareVersions(version.toStdString(), *newest) > 0)) {
        newest = version.toStdString();
      }
    }
    // Moves past this element's end, children included, so that the next pass meets its sibling.
    reader.skipCurrentElement();
  }
  if (reader.hasError()) return std::nullopt;
  return newest;
}

}  // namespace tessaly::app
