// The data of server trash items dragged out of a window's trash view: the
// connection they come from and, for each, its lot and its path before it
// went to the trash. A JSON object under the type below:
//   {"connection": "<id>", "items": [{"lot": "<name>", "path": "<Base64>"}]}
// the path's bytes in standard Base64 with padding, so that any bytes a
// server names an item by go through unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/bridge/operation_records.h"

class QMimeData;

namespace tessaly::app {

inline constexpr const char* TRASH_ITEMS_TYPE = "com.marlowen.tessaly.trash-items";

struct TrashItemsDrop {
  std::string connection;
  std::vector<TrashItemRef> items;
  bool operator==(const TrashItemsDrop&) const = default;
};

// None when there is nothing to write.
std::optional<std::string> trashItemsPropertyList(const std::string& connection,
                                                  const std::vector<TrashItemRef>& refs);

// What the data carries: the root must be an object with a text under
// "connection" and an array of objects of texts under "items", else none.
// An element without "lot" or "path", or whose "path" is not exactly
// Base64, is skipped; none when every element was.
std::optional<TrashItemsDrop> readTrashItems(std::string_view data);
// The same from a drag's data under the type; none without it.
std::optional<TrashItemsDrop> readTrashItemsPasteboard(const QMimeData* mime);

}  // namespace tessaly::app
