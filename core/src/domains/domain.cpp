#include "domains/domain.h"

#include "names/names.h"
#include "paths/paths.h"

namespace tessaly::domains {

std::optional<Domain> first_inside(const DomainTable& domains, const std::vector<Bytes>& paths) {
  for (const auto& [key, domain] : domains) {
    for (const auto& path : paths) {
      if (paths::is_within(domain.folder, path)) return domain;
    }
  }
  return std::nullopt;
}

std::optional<Bytes> marked_folder(BytesView path) {
  // Components as the path's slashes cut them, empty ones kept: the marker
  // counts only as a whole component.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    if (end == BytesView::npos) end = path.size();
    if (path.substr(start, end - start) == names::DOMAIN_MARKER) {
      // What came before it, without the slash that ends it; nothing
      // before the slash of an absolute path is the root.
      if (start > 1) return Bytes(path.substr(0, start - 1));
      return Bytes(start == 1 ? "/" : "");
    }
    if (end == path.size()) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace tessaly::domains
