#include "models/folders/trash_items.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include "models/folders/server_items.h"

namespace tessaly::app {

std::optional<std::string> trashItemsPropertyList(const std::string& connection,
                                                  const std::vector<TrashItemRef>& refs) {
  if (refs.empty()) return std::nullopt;
  QJsonArray items;
  for (const TrashItemRef& ref : refs) {
    QJsonObject item;
    item.insert("lot", QString::fromStdString(ref.lot));
    item.insert("path", QString::fromStdString(encodeBase64(ref.path)));
    items.append(item);
  }
  QJsonObject root;
  root.insert("connection", QString::fromStdString(connection));
  root.insert("items", items);
  return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<TrashItemsDrop> readTrashItems(std::string_view data) {
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(data.data(), qsizetype(data.size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  const QJsonValue connection = root.value("connection");
  const QJsonValue items = root.value("items");
  if (!connection.isString() || !items.isArray()) return std::nullopt;
  // Every element an object of texts, or the whole is not ours.
  for (const QJsonValue& element : items.toArray()) {
    if (!element.isObject()) return std::nullopt;
    const QJsonObject object = element.toObject();
    for (auto field = object.begin(); field != object.end(); ++field) {
      if (!field.value().isString()) return std::nullopt;
    }
  }
  TrashItemsDrop drop{connection.toString().toStdString(), {}};
  for (const QJsonValue& element : items.toArray()) {
    const QJsonObject object = element.toObject();
    if (!object.contains("lot") || !object.contains("path")) continue;
    std::optional<Bytes> path = decodeStrictBase64(object.value("path").toString().toStdString());
    if (!path) continue;
    drop.items.push_back({object.value("lot").toString().toStdString(), std::move(*path)});
  }
  if (drop.items.empty()) return std::nullopt;
  return drop;
}

std::optional<TrashItemsDrop> readTrashItemsPasteboard(const QMimeData* mime) {
  if (!mime || !mime->hasFormat(TRASH_ITEMS_TYPE)) return std::nullopt;
  const QByteArray data = mime->data(TRASH_ITEMS_TYPE);
  return readTrashItems(std::string_view(data.constData(), std::size_t(data.size())));
}

}  // namespace tessaly::app
