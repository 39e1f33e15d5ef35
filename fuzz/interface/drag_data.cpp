// What another program hands a window in a drag or on the clipboard, from
// any bytes: the server items, the server trash's items and a dragged
// bookmark's index. Beyond not crashing:
// - Base64 is read strictly: what decodes encodes back to the very text;
// - server items read are of one connection, never an empty path, and
//   written again they read back the same;
// - trash items read write again to data that reads back the same;
// - a bookmark's index reads exactly when the text is a decimal of 64 bits,
//   and then to the number the text names.
#include <QByteArray>
#include <QMimeData>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "models/folders/server_items.h"
#include "models/folders/trash_items.h"
#include "models/server/sidebar_drops.h"

namespace {

using namespace tessaly::app;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "drag_data: %s\n", what);
    std::abort();
  }
}

// The decimal as plain arithmetic reads it, wider than the reader's.
std::optional<std::int64_t> decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > (__int128(1) << 64)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT64_MIN || value > INT64_MAX) return std::nullopt;
  return std::int64_t(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const QByteArray bytes(text.data(), qsizetype(text.size()));

  if (const auto decoded = decodeStrictBase64(text))
    require(encodeBase64(*decoded) == text, "Base64 read loosely");

  QMimeData mime;
  mime.setData(SERVER_ITEMS_TYPE, bytes);
  mime.setData(TRASH_ITEMS_TYPE, bytes);
  mime.setData(BOOKMARK_TYPE, bytes);

  if (const auto items = readServerItems(mime)) {
    require(!items->paths.empty(), "server items without a path");
    for (const auto& path : items->paths) require(!path.empty(), "an empty server path");
    const auto again = decodeServerItems(encodeServerItems(items->connection, items->paths));
    require(again == items, "server items written read back otherwise");
  }

  if (const auto drop = readTrashItemsPasteboard(&mime)) {
    require(!drop->items.empty(), "trash items without an item");
    const auto written = trashItemsPropertyList(drop->connection, drop->items);
    require(written.has_value(), "trash items that do not write");
    require(readTrashItems(*written) == drop, "trash items written read back otherwise");
  }

  require(draggedBookmark(mime) == decimal(text), "a bookmark's index read otherwise");
  return 0;
}
