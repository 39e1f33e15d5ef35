// The synchronisation points of a connection as connections.json brings them
// back, folders off the input ("." and ".." steps, doubled slashes, relative
// folders, this computer's root and home), checked as a stored point is.
// Beyond not crashing:
// - a point whose server folder (made absolute from the home) is the home
//   or holds it is refused as holding the home, and no other is;
// - a local folder that is this computer's root or the user's home is
//   always too wide;
// - of two points on one folder or nested folders, the later one is
//   refused and the first never is (as it stands first).
#include "store/sync_points.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "paths/paths.h"
#include "store/connection.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::Input;
using fuzzing::require;

constexpr const char* TARGET = "sync_points";

// The home as the server's own path of it gives it: absolute and plain.
constexpr const char* HOMES[] = {"/home/ann", "/", "", "/srv/www/ann"};
constexpr const char* LOCALS[] = {"/",    "//",      "/.", "/tmp/site", "/media/ann/disk",
                                  "site", "/tmp/../"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
  const Bytes home = HOMES[input.u8() % std::size(HOMES)];
  Connection connection;
  connection.id = "c";
  const std::size_t count = 1 + input.u8() % 4;
  for (std::size_t i = 0; i < count; ++i) {
    SyncPoint point;
    point.id = "p" + std::to_string(i);
    point.server = input.bytes(input.u8() % 24);
    const std::uint8_t local = input.u8();
    point.local = local & 0x80 ? input.bytes(local % 16) : LOCALS[local % std::size(LOCALS)];
    connection.sync_points.push_back(std::move(point));
  }

  const char* user_home = ::getenv("HOME");
  for (const SyncPoint& point : connection.sync_points) {
    const auto refused = sync_points::check(point, home);
    const auto* issue = refused ? refused->as<Problem::SyncPointRefused>() : nullptr;
    require(!refused || issue, TARGET, "a point refused for another reason");
    const bool holds =
        !paths::trim(home).empty() && !paths::trim(point.server).empty() &&
        paths::is_within(paths::normalize(home), paths::absolute(point.server, home));
    if (holds)
      require(issue && issue->reason == PointIssue::HoldsHome, TARGET,
              "a point that holds the home is kept");
    if (issue && issue->reason == PointIssue::HoldsHome)
      require(!home.empty() &&
                  paths::is_within(paths::normalize(home), paths::absolute(point.server, home)),
              TARGET, "a point refused as holding the home that does not");
    const std::string trimmed = paths::trim(point.local);
    if (trimmed == "/" || trimmed.empty() || (user_home && *user_home && point.local == user_home))
      require(sync_local_too_wide(point.local), TARGET,
              "the root or the home taken as a local folder");
  }

  require(!sync_points::conflict_with_earlier(connection, "p0"), TARGET,
          "the first point refused by later ones");
  for (std::size_t i = 1; i < connection.sync_points.size(); ++i) {
    const SyncPoint& point = connection.sync_points[i];
    if (paths::trim(point.server).empty()) continue;
    bool clashes = false;
    for (std::size_t j = 0; j < i; ++j) {
      const Bytes a = paths::normalize(connection.sync_points[j].server);
      const Bytes b = paths::normalize(point.server);
      if (paths::trim(connection.sync_points[j].server).empty()) continue;
      clashes = clashes || a == b || paths::is_within(a, b) || paths::is_within(b, a);
    }
    if (clashes)
      require(sync_points::conflict_with_earlier(connection, point.id).has_value(), TARGET,
              "a later point on a folder of an earlier one is kept");
  }
  return 0;
}
