// The server items that a drag or a copy carries, under the type
// "com.marlowen.tessaly.items": a list of items, each naming the connection
// whose server holds it and its path there, the path's bytes in standard
// Base64 so that any bytes travel. The payload is JSON. What the reader
// takes is outside input: it skips what it cannot read and keeps the rest.
// QtCore only.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"

class QMimeData;

namespace tessaly::app {

inline constexpr const char* SERVER_ITEMS_TYPE = "com.marlowen.tessaly.items";

// Items of one connection, never an empty list of paths.
struct ServerItems {
  std::string connection;
  std::vector<Bytes> paths;
  bool operator==(const ServerItems&) const = default;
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

}  // namespace tessaly::app
