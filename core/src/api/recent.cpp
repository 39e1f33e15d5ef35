/*
 * Filters connections on three fields, then puts the latest used first.
 */
#include "api/recent.h"

#include <algorithm>

#include "browse/filter.h"
#include "store/store.h"

namespace tessaly::api {

std::vector<Connection> recent(std::vector<Connection> list, std::string_view search) {
  auto filter = browse::fold_filter(search);
  std::vector<Connection> kept;
  for (auto& c : store::sorted_by_name(std::move(list))) {
    if (browse::matches_filter(filter, c.name) || browse::matches_filter(filter, c.host) ||
        browse::matches_filter(filter, c.user)) {
      kept.push_back(std::move(c));
    }
  }
  // Stability keeps the name order where the comparison finds no difference, as between never used
  // ones: uses 5, none, 9 become 9, 5, none.
  std::stable_sort(kept.begin(), kept.end(), [](const Connection& a, const Connection& b) {
    if (a.last_used.has_value() != b.last_used.has_value()) return a.last_used.has_value();
    return a.last_used.has_value() && *a.last_used > *b.last_used;
  });
  return kept;
}

}  // namespace tessaly::api
