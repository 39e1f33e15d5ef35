// Synchronisation points in the store: the rules that keep a point out of a
// connection (a server folder that holds the home, a local folder too wide,
// two points on nested folders) and the changes the core makes to the list.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "store/connection.h"

namespace tessaly {

class Store;

// Whether `local` is too wide to be the local folder of a point: this
// computer's root, the user's home folder or a whole disk. Both are taken by
// their real paths when they resolve; a folder that does not exist is judged
// by its text. Touches the file system; holds no lock.
bool sync_local_too_wide(std::string_view local);
// The same with the home folder that `home`, a value of HOME, names; null or
// empty names the account's.
bool sync_local_too_wide(std::string_view local, const char* home);

namespace sync_points {

// The words of the problem the system library gives for a missing entry;
// what an empty local folder is refused with.
inline constexpr std::string_view LOCAL_MISSING_MESSAGE = "entity not found";

// The refusal of a point by its own two folders: HoldsHome when the server
// folder (made absolute from `home`) is the home or holds it, skipped when
// `home` is empty; else LocalTooWide. None when the point may be kept.
std::optional<Problem> check(const SyncPoint& point, BytesView home);

// The Exists or Nested problem of the first point with `point_id` against
// the points before it in the connection's list, so that of two clashing
// points the first made wins. Trailing slashes are ignored; relative folders
// are compared as stored. None when nothing earlier clashes or no point has
// the id.
std::optional<Problem> conflict_with_earlier(const Connection& connection,
                                             std::string_view point_id);

// The stored point with `point_id`, refused by the rules of a save: Missing
// with the id's bytes when no point has it; an empty server or local folder
// as a save refuses them; then check(); then conflict_with_earlier(). For
// points that reached the file without a save. Touches the file system.
Result<SyncPoint> check_stored(const Connection& connection, std::string_view point_id,
                               BytesView home);

// A point kept, with the connection as now stored (for telling the windows).
struct Saved {
  SyncPoint point;
  Connection connection;
};

// Tidies the point and keeps it in the connection: a new point (fresh id, no
// run) when its id is empty or unknown, else the stored point of that id
// changed in its place, keeping its last run. Refused, in order: an empty
// server folder, an empty local folder, check(), the store's refusal,
// ConnectionUnknown, Exists, Nested.
asio::awaitable<Result<Saved>> save(Store& store, std::string connection_id, Bytes home,
                                    SyncPoint point);

// Takes every point with `point_id` out of the connection; the file is
// written even when none has it. Gives the connection as now stored. No file
// of either folder is touched.
asio::awaitable<Result<Connection>> remove(Store& store, std::string connection_id,
                                           std::string point_id);

// Keeps when the point was last synchronised (now) and what that did. A
// point removed meanwhile changes nothing, though the file is written. Gives
// the connection as now stored; callers drop failures.
asio::awaitable<Result<Connection>> note_run(Store& store, std::string connection_id,
                                             std::string point_id, SyncResult result);

}  // namespace sync_points
}  // namespace tessaly
