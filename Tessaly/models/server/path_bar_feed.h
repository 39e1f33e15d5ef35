// The segments of a server window's path bar: from the top of what the
// outline shows (the folder shown; the server's root during a search) down
// to the single selected row, or to the folder the selection designates.
// Each is titled as the window titles folders; the top one carries the
// folder's own symbol, a single selected row its item's icon, the others
// the folder icon. Plain values; the bar draws them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "models/bridge/listing_records.h"

namespace tessaly::app {

struct PathSegment {
  enum class Icon { home, root, folder, item };
  std::string title;
  Icon icon = Icon::folder;
  // The row whose icon it shows, for Icon::item.
  std::optional<FolderRow> row;
  Bytes path;
  bool operator==(const PathSegment&) const = default;
};

struct PathBarSource {
  bool hasSession = false;
  // The path of the outline's root row; none during a search.
  std::optional<Bytes> rootRow;
  // The server's root, for a search.
  std::optional<Bytes> serverRoot;
  Bytes home;
  struct Selected {
    Bytes path;
    FolderRow row;
    bool isRoot = false;
  };
  std::vector<Selected> selected;
  // The folder the selected rows designate; none during a search with
  // nothing selected.
  std::optional<Bytes> designated;
};

// From the top down; none without a session or a top.
std::vector<PathSegment> pathBarSegments(const PathBarSource& source);

}  // namespace tessaly::app
