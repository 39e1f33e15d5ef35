// Synchronisation points in the store: the refusals of a point and the
// writes of connections.json that make, change, remove and date points.
#include "store/sync_points.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "local/local.h"
#include "runtime/runtime.h"
#include "names/names.h"
#include "paths/paths.h"
#include "store/connection_rules.h"
#include "store/store.h"
#include "uuid/uuid.h"

namespace tessaly {

namespace {

// A local path as its components, so that doubled and trailing slashes and
// "." make no difference. Views into the text given.
struct PathParts {
  bool absolute = false;
  std::vector<std::string_view> names;
  bool operator==(const PathParts&) const = default;
};

PathParts parts_of(std::string_view path) {
  PathParts parts;
  parts.absolute = !path.empty() && path.front() == '/';
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.names.push_back(part);
    start = end + 1;
  }
  return parts;
}

// The real path of `path`, or the text unchanged when it does not resolve.
// A text holding a NUL is never resolved: the system would read only what
// comes before it, another folder.
std::string real_or_same(std::string_view path) {
  std::string text(path);
  if (text.empty() || text.find('\0') != std::string::npos) return text;
  std::unique_ptr<char, decltype(&::free)> real(::realpath(text.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : text;
}

// The user's home folder on this computer: HOME's value when set and not
// empty, else the account's; by its real path when that resolves.
std::optional<std::string> user_home(const char* variable) {
  if (variable && *variable) return real_or_same(variable);
  auto home = local::account_home();
  if (!home) return std::nullopt;
  return real_or_same(*home);
}

// Whether the path is a disk mounted whole. "/Volumes/<disk>" is where the
// Mac mounts disks; on Linux udisks mounts them at "/media/<user>/<disk>" or
// "/run/media/<user>/<disk>", and by hand they go to "/mnt/<disk>".
bool whole_disk(const PathParts& parts) {
  if (!parts.absolute) return false;
  const auto& n = parts.names;
  if (n.size() == 2) return n[0] == "Volumes" || n[0] == "mnt";
  if (n.size() == 3) return n[0] == "media";
  if (n.size() == 4) return n[0] == "run" && n[1] == "media";
  return false;
}

Connection* find_connection(std::vector<Connection>& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Connection& c) { return c.id == id; });
  return it == list.end() ? nullptr : &*it;
}

// A server folder in the one form the checks compare: "." and ".." steps
// and doubled or trailing slashes gone, so that "/home/u/www/." is
// "/home/u/www" and "/home/u/old/../www" lies where it leads. A relative
// folder that comes to nothing is the home, "."; an empty one stays empty.
Bytes folder_form(BytesView server) {
  if (paths::trim(server).empty()) return Bytes();
  Bytes normal = paths::normalize(server);
  return normal.empty() ? Bytes(".") : normal;
}

// Whether two server folders are one, or one lies in the other, once both
// are in their normal form ("." and "" both the relative root).
bool same_folder(BytesView a, BytesView b) { return paths::normalize(a) == paths::normalize(b); }
bool nested(BytesView a, BytesView b) {
  const Bytes first = paths::normalize(a);
  const Bytes second = paths::normalize(b);
  return paths::is_within(first, second) || paths::is_within(second, first);
}

// The point as a save keeps it: label shortened, server folder in its
// normal form (no trailing slashes, no "." or ".." steps: a folder's last
// name names the copies kept of it), local folder and patterns trimmed,
// empty patterns gone.
SyncPoint tidied(SyncPoint point) {
  point.label = short_label(point.label);
  point.server = folder_form(point.server);
  point.local = std::string(names::trim_white(point.local));
  std::vector<std::string> kept;
  kept.reserve(point.excluded.size());
  for (const auto& pattern : point.excluded) {
    std::string_view trimmed = names::trim_white(pattern);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  point.excluded = std::move(kept);
  return point;
}

// An empty folder on either side: rsync would read an empty server folder
// as the login folder and an empty local one as the process's own.
std::optional<Problem> refuse_empty(const SyncPoint& point) {
  if (point.server.empty()) return Problem::Missing{};
  if (names::trim_white(point.local).empty()) {
    return Problem::Local{"", LocalIssue::Missing, std::string(sync_points::LOCAL_MISSING_MESSAGE)};
  }
  return std::nullopt;
}

// The clash of `point` with the other points (another id): Exists when one
// is on the same folder, looked for over all of them first; else Nested
// naming the first whose folder holds the point's or lies inside it. The
// folders are compared in their normal form, for a point kept from before
// saves normalised them may still hold "." or ".." steps.
std::optional<Problem> clash(std::span<const SyncPoint> others, const SyncPoint& point) {
  for (const SyncPoint& other : others) {
    if (other.id != point.id && same_folder(other.server, point.server)) {
      return Problem::Exists{point.server};
    }
  }
  for (const SyncPoint& other : others) {
    if (other.id == point.id) continue;
    if (nested(other.server, point.server)) {
      return Problem::SyncPointRefused{PointIssue::Nested, names::text(other.server)};
    }
  }
  return std::nullopt;
}

}  // namespace

bool sync_local_too_wide(std::string_view local, const char* home) {
  const std::string real = real_or_same(local);
  const PathParts parts = parts_of(real);
  if (parts.names.empty()) return true;  // the root, or no folder at all
  if (auto own = user_home(home); own && parts == parts_of(*own)) return true;
  return whole_disk(parts);
}

bool sync_local_too_wide(std::string_view local) { return sync_local_too_wide(local, ::getenv("HOME")); }

namespace sync_points {

std::optional<Problem> check(const SyncPoint& point, BytesView home) {
  if (!home.empty() && holds_home(point.server, home)) {
    return Problem::SyncPointRefused{PointIssue::HoldsHome, names::text(point.server)};
  }
  if (sync_local_too_wide(point.local)) {
    return Problem::SyncPointRefused{PointIssue::LocalTooWide, point.local};
  }
  return std::nullopt;
}

std::optional<Problem> conflict_with_earlier(const Connection& connection,
                                             std::string_view point_id) {
  const auto& points = connection.sync_points;
  auto it = std::find_if(points.begin(), points.end(),
                         [&](const SyncPoint& p) { return p.id == point_id; });
  if (it == points.end()) return std::nullopt;
  return clash(
      std::span<const SyncPoint>(points.data(), static_cast<std::size_t>(it - points.begin())),
      *it);
}

Result<SyncPoint> check_stored(const Connection& connection, std::string_view point_id,
                               BytesView home) {
  const auto& points = connection.sync_points;
  auto it = std::find_if(points.begin(), points.end(),
                         [&](const SyncPoint& p) { return p.id == point_id; });
  if (it == points.end()) return fail(Problem::Missing{Bytes(point_id)});
  if (auto refused = refuse_empty(*it)) return fail(*refused);
  if (auto refused = check(*it, home)) return fail(*refused);
  if (auto refused = conflict_with_earlier(connection, point_id)) return fail(*refused);
  return *it;
}

asio::awaitable<Result<Saved>> save(Store& store, std::string connection_id, Bytes home,
                                    SyncPoint point) {
  SyncPoint tidy = tidied(std::move(point));
  if (auto refused = refuse_empty(tidy)) co_return fail(*refused);
  // Real paths are resolved on the blocking pool: a local folder on a stalled
  // mount must not hold a worker of the runtime.
  auto checking = [tidy, home] { return check(tidy, home); };
  if (auto refused = co_await api::on_blocking_pool(store.runtime(), std::move(checking))) {
    co_return fail(*refused);
  }

  Saved saved;
  auto change = [&](std::vector<Connection>& list) -> Result<void> {
    Connection* connection = find_connection(list, connection_id);
    if (!connection) return fail(Problem::ConnectionUnknown{connection_id});
    auto& points = connection->sync_points;
    if (auto refused = clash(points, tidy)) return fail(*refused);

    auto stored = std::find_if(points.begin(), points.end(), [&](const SyncPoint& p) {
      return !tidy.id.empty() && p.id == tidy.id;
    });
    if (stored == points.end()) {
      tidy.id = uuid::new_id();
      tidy.last_run.reset();
      tidy.last_result.reset();
      points.push_back(tidy);
    } else {
      tidy.last_run = stored->last_run;
      tidy.last_result = stored->last_result;
      *stored = tidy;
    }
    saved = {tidy, *connection};
    return {};
  };
  auto written = co_await store.change_connections(std::move(change));
  if (!written) co_return fail(written.error());
  co_return saved;
}

asio::awaitable<Result<Connection>> remove(Store& store, std::string connection_id,
                                           std::string point_id) {
  Connection now;
  auto change = [&](std::vector<Connection>& list) -> Result<void> {
    Connection* connection = find_connection(list, connection_id);
    if (!connection) return fail(Problem::ConnectionUnknown{connection_id});
    std::erase_if(connection->sync_points, [&](const SyncPoint& p) { return p.id == point_id; });
    now = *connection;
    return {};
  };
  auto written = co_await store.change_connections(std::move(change));
  if (!written) co_return fail(written.error());
  co_return now;
}

asio::awaitable<Result<Connection>> note_run(Store& store, std::string connection_id,
                                             std::string point_id, SyncResult result) {
  Connection now;
  auto change = [&](std::vector<Connection>& list) -> Result<void> {
    Connection* connection = find_connection(list, connection_id);
    if (!connection) return fail(Problem::ConnectionUnknown{connection_id});
    auto& points = connection->sync_points;
    auto point = std::find_if(points.begin(), points.end(),
                              [&](const SyncPoint& p) { return p.id == point_id; });
    if (point != points.end()) {
      point->last_run = store::now_seconds();
      point->last_result = result;
    }
    now = *connection;
    return {};
  };
  auto written = co_await store.change_connections(std::move(change));
  if (!written) co_return fail(written.error());
  co_return now;
}

}  // namespace sync_points
}  // namespace tessaly
