#include "domains/domain.h"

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

}  // namespace tessaly::domains
