/*
 * Tests a deletion or emptying against the paths, home and points handed in, asking the server
 * nothing; empty_refusal chains the marker, home and synchronisation tests and returns the first
 * problem found.
 */
#include "operations/deletion.h"

#include "domains/domain.h"
#include "paths/paths.h"

namespace tessaly::deletion {

std::optional<Bytes> synced_folder(const std::vector<SyncPoint>& points,
                                   const std::vector<Bytes>& paths) {
  // Points are the outer loop, so the first stored point wins whatever the order of the paths.
  for (const auto& point : points)
    for (const auto& path : paths)
      if (paths::is_within(point.server, path)) return point.server;
  return std::nullopt;
}

std::optional<Problem> home_refusal(BytesView folder, BytesView home) {
  if (home.empty() || paths::inside(folder, home)) return Problem::HoldsHome{Bytes(folder)};
  return std::nullopt;
}

std::optional<Problem> empty_refusal(BytesView folder, BytesView home,
                                     const std::vector<SyncPoint>& points) {
  if (auto domain = domains::marked_folder(folder)) return Problem::DomainMark{std::move(*domain)};
  if (auto refused = home_refusal(folder, home)) return refused;
  if (auto point = synced_folder(points, {Bytes(folder)}))
    return Problem::SyncedFolder{std::move(*point)};
  return std::nullopt;
}

}  // namespace tessaly::deletion
