#include "models/folders/server_items.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace tessaly::app {
namespace {

const QString CONNECTION_KEY = QStringLiteral("connection");
const QString PATH_KEY = QStringLiteral("path");

// A text the object holds under `key`; none when it holds none there.
std::optional<std::string> textAt(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString().toStdString();
}

// An item's path; none when it has none or it does not decode to a path.
std::optional<Bytes> pathAt(const QJsonObject& object) {
  const std::optional<std::string> text = textAt(object, PATH_KEY);
  if (!text) return std::nullopt;
  std::optional<Bytes> path = decodeStrictBase64(*text);
  if (!path || path->empty()) return std::nullopt;
  return path;
}

}  // namespace

std::string encodeBase64(BytesView bytes) {
  return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

// Qt's decoder tolerates a missing padding and stray bits: what it gives
// must encode back to the very text.
std::optional<Bytes> decodeStrictBase64(std::string_view text) {
  const QByteArray given(text.data(), qsizetype(text.size()));
  const auto decoded =
      QByteArray::fromBase64Encoding(given, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.toBase64() != given) return std::nullopt;
  return decoded.decoded.toStdString();
}

QByteArray encodeServerItems(const std::string& connection, const std::vector<Bytes>& paths) {
  QJsonArray items;
  for (const Bytes& path : paths) {
    QJsonObject item;
    item.insert(CONNECTION_KEY, QString::fromStdString(connection));
    item.insert(PATH_KEY, QString::fromStdString(encodeBase64(path)));
    items.append(item);
  }
  return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

std::optional<ServerItems> decodeServerItems(const QByteArray& payload) {
  const QJsonDocument document = QJsonDocument::fromJson(payload);
  if (!document.isArray()) return std::nullopt;
  std::optional<std::string> connection;
  std::vector<Bytes> paths;
  for (const QJsonValue& value : document.array()) {
    const QJsonObject item = value.toObject();
    const std::optional<std::string> named = textAt(item, CONNECTION_KEY);
    std::optional<Bytes> path = pathAt(item);
    if (!named || !path) continue;
    if (connection && *connection != *named) continue;
    connection = *named;
    paths.push_back(std::move(*path));
  }
  if (paths.empty()) return std::nullopt;
  return ServerItems{*connection, std::move(paths)};
}

void writeServerItems(QMimeData& data, const std::string& connection, const std::vector<Bytes>& paths) {
  data.setData(QString::fromLatin1(SERVER_ITEMS_TYPE), encodeServerItems(connection, paths));
}

std::optional<ServerItems> readServerItems(const QMimeData& data) {
  const QString type = QString::fromLatin1(SERVER_ITEMS_TYPE);
  if (!data.hasFormat(type)) return std::nullopt;
  return decodeServerItems(data.data(type));
}

}  // namespace tessaly::app
