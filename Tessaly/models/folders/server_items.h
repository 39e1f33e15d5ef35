// The server items that a drag or a copy carries, under the type
// "com.marlowen.tessaly.items": a list of items, each naming the connection
// whose server holds it and its path there, the path's bytes in standard
// Base64 so that any bytes travel; and the reading of the trash items that
// the trash view drags, under "com.marlowen.tessaly.trash-items". Both
// payloads are JSON. What a reader takes is outside input: it skips what it
// cannot read and keeps the rest. QtCore only.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "models/bridge/operation_records.h"

class QMimeData;

namespace tessaly::app {

inline constexpr const char* SERVER_ITEMS_TYPE = "com.marlowen.tessaly.items";
inline constexpr const char* TRASH_ITEMS_TYPE = "com.marlowen.tessaly.trash-items";

// Items of one connection, never an empty list of paths.
struct ServerItems {
  std::string connection;
  std::vector<Bytes> paths;
  bool operator==(const ServerItems&) const = default;
};

// Items of the server trash of one connection, never an empty list.
struct TrashItems {
  std::string connection;
  std::vector<TrashItemRef> items;
  bool operator==(const TrashItems&) const = default;
};

// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
std::string encodeBase64(BytesView bytes);
// None for text that is not exactly that: characters outside the alphabet,
// spaces, line breaks, missing padding or padding bits that are not zero.
std::optional<Bytes> decodeStrictBase64(std::string_view text);

// The payload of the server items type: one item per path, all of
// `connection`.
QByteArray encodeServerItems(const std::string& connection, const std::vector<Bytes>& paths);
// The items of the payload's first connection, in order: an item without
// both texts, whose path is not strict Base64, or of another connection is
// skipped. None when no item is left.
std::optional<ServerItems> decodeServerItems(const QByteArray& payload);
void writeServerItems(QMimeData& data, const std::string& connection, const std::vector<Bytes>& paths);
// None when the data has no server items.
std::optional<ServerItems> readServerItems(const QMimeData& data);

// The trash view's payload: {"connection": text, "items": [{"lot": text,
// "path": Base64}]}; an item without both texts or whose path does not
// decode is skipped. None when the connection is missing, the payload is
// malformed or no item is left.
std::optional<TrashItems> decodeTrashItems(const QByteArray& payload);
std::optional<TrashItems> readTrashItemsPasteboard(const QMimeData& data);

}  // namespace tessaly::app
