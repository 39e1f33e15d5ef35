// A synchronisation's reading of what rsync prints, line by line, from any
// bytes: the real run's tally and the preview's lists. Beyond not crashing:
// nothing read names a path outside the synchronised folder: every removal
// lies inside the server folder, and every path counted, announced or
// listed is one within the point's folder (not absolute, no ".." part, no
// NUL); the progress told never passes the item's total.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "paths/paths.h"
#include "rsync/mirror.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "rsync_itemised";

bool within(std::string_view path) {
  if (path.starts_with('/') || path.find('\0') != std::string_view::npos) return false;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (path.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  mirror::PointPlan plan;
  plan.local = "/home/ann/site";
  plan.server = "/var/www/site";
  plan.direction =
      data[0] & 1 ? mirror::SyncDirection::ToServer : mirror::SyncDirection::FromServer;
  plan.deletes = true;
  mirror::SyncTally tally;
  mirror::RunRecords records;
  records.counter = signals::CancelNode::make();
  records.total = 1u << (data[0] >> 3);
  records.current_file = [](std::string file) {
    require(within(file), TARGET, "a file on its way outside the folder");
  };
  mirror::SyncPreview preview;

  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    const std::string_view line = text.substr(at, end - at);
    mirror::run_lines(plan, tally, records, line);
    mirror::preview_lines(preview, line);
    require(records.bytes <= records.total, TARGET, "progress past the item's total");
    at = end + 1;
  }

  for (const auto& removed : tally.removed) {
    require(removed.path.find('\0') == Bytes::npos, TARGET, "a removal holds NUL");
    const Bytes normal = paths::normalize(removed.path);
    require(paths::is_within(normal, plan.server) && normal != plan.server, TARGET,
            "a removal outside the server folder");
  }
  for (const auto& link : tally.links) require(within(link), TARGET, "a link outside the folder");
  for (const auto* list : {&preview.to_send, &preview.to_replace, &preview.to_delete})
    for (const auto& item : *list) require(within(item.path), TARGET, "an item outside the folder");
  for (const auto& link : preview.links_left)
    require(within(link), TARGET, "a link outside the folder");
  for (const auto& deletion : mirror::group_deletions(preview.to_delete))
    require(within(deletion.path), TARGET, "a removal's line outside the folder");
  return 0;
}
