// The older project reader over the tree of any bytes: what it gives keeps
// the promises the import relies on, whatever the file held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "legacy/legacy.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using tessaly::fuzzing::require;

constexpr const char* TARGET = "legacy_project";

void check_unreadable(const LegacyProjectFile& project) {
  const auto* unreadable = project.problem()->as<Problem::LegacyUnreadable>();
  require(unreadable != nullptr, TARGET, "a problem that is not LegacyUnreadable");
  const std::string_view reason = unreadable->reason;
  require(reason == legacy::NOT_A_DOCUMENT || reason == legacy::XML_BROKEN ||
              reason == legacy::NO_SSH_CONFIG,
          TARGET, "an unknown reason");
  // Nothing past the name is read from a file that is no project.
  LegacyProjectFile blank;
  blank.outcome = project.outcome;
  blank.file = project.file;
  blank.name = project.name;
  require(project == blank, TARGET, "fields read from an unreadable project");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const LegacyProjectFile project = legacy::project_of("/older/fuzz.vlon", bytes);
  require(project.name == "fuzz", TARGET, "the name is not the file's");
  if (project.problem()) {
    check_unreadable(project);
    return 0;
  }
  require(project.port >= 1, TARGET, "port 0");
  // No secret reads back: the older scrambling is not undone here.
  require(!project.password && !project.passphrase && !project.key, TARGET, "a secret was read");
  const auto kinds = project.unreadable();
  require(std::is_sorted(kinds.begin(), kinds.end()) &&
              std::adjacent_find(kinds.begin(), kinds.end()) == kinds.end(),
          TARGET, "unreadable kinds out of order or repeated");
  require(std::holds_alternative<LegacySecretsUnreadable>(project.outcome) == !kinds.empty(),
          TARGET, "an empty list of unreadable secrets");
  for (const LegacyBookmark& b : project.bookmarks)
    require(!b.path.empty(), TARGET, "a bookmark without a path");
  for (const LegacySyncPoint& p : project.sync_points)
    require(!p.server.empty(), TARGET, "a point without a server folder");
  if (project.uuid) require(!project.uuid->empty(), TARGET, "an empty uuid");
  return 0;
}
