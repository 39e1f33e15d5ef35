// The small constructors and names of the connection records.
#include "store/connection.h"

#include <utility>

#include "names/names.h"
#include "paths/paths.h"
#include "uuid/uuid.h"

namespace tessaly {

SyncPoint SyncPoint::make(BytesView server, std::string local) {
  SyncPoint point;
  // Every call draws another id, so two points made from the same two folders still compare
  // unequal.
  point.id = uuid::new_id();
  point.server = paths::trim(server);
  point.local = std::move(local);
  return point;
}

std::string SyncPoint::folder_name() const { return names::text(paths::last_name(server)); }

// Empty for a point on "/" without a label, since folder_name() is empty there.
std::string SyncPoint::shown_name() const { return label.empty() ? folder_name() : label; }

Bookmark Bookmark::make(BytesView path, std::string name) {
  Bookmark bookmark;
  bookmark.path = paths::trim(path);
  bookmark.name = std::move(name);
  return bookmark;
}

}  // namespace tessaly
