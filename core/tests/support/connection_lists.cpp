/*
 * Builds connections for tests from an id, a name and an optional time of last use, and reads a
 * list back as its ids.
 */
#include "support/connection_lists.h"

#include <utility>

namespace tessaly::testing {

Connection named(std::string id, std::string name, std::optional<std::int64_t> used) {
  Connection c;
  c.id = std::move(id);
  c.name = std::move(name);
  // Read from c.name, since `name` has been moved from: "box" gives "box.example".
  c.host = c.name + ".example";
  c.user = "me";
  c.last_used = used;
  return c;
}

std::vector<std::string> ids(const std::vector<Connection>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

}  // namespace tessaly::testing
