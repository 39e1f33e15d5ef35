/*
 * Walks from the selected or designated path up through its parents, collecting segments, then
 * reverses them to run from the top down. With top /srv and the single row /srv/a/b, it collects
 * b, a and srv and returns srv, a, b.
 */
#include "models/server/path_bar_feed.h"

#include <algorithm>

#include "models/folders/server_paths.h"

namespace tessaly::app {

std::vector<PathSegment> pathBarSegments(const PathBarSource& source) {
  if (!source.hasSession) return {};
  const std::optional<Bytes> top = source.rootRow ? source.rootRow : source.serverRoot;
  if (!top) return {};
  const PathBarSource::Selected* single = source.selected.size() == 1 ? &source.selected.front() : nullptr;
  const Bytes leaf = single ? single->path : source.designated.value_or(*top);

  std::vector<PathSegment> segments;
  std::optional<Bytes> at = leaf;
  while (at) {
    const Bytes path = std::move(*at);
    // Taken before the icon is chosen, since having no parent marks the root and also ends a walk
    // that never meets the top.
    at = parent_path(path);
    PathSegment segment;
    segment.title = titleForPath(path, source.home);
    segment.path = path;
    if (path == *top || !at) {
      // Home is tested first, so a home that is also the root shows as home.
      segment.icon = path == source.home ? PathSegment::Icon::home
                     : !at               ? PathSegment::Icon::root
                                         : PathSegment::Icon::folder;
      at.reset();
    } else if (single && path == leaf && !single->isRoot) {
      segment.icon = PathSegment::Icon::item;
      segment.row = single->row;
    }
    segments.push_back(std::move(segment));
  }
  std::reverse(segments.begin(), segments.end());
  return segments;
}

}  // namespace tessaly::app
