// Server folders tied to web sites.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"

namespace tessaly {

enum class DomainState { Ok, Moved, Damaged };

struct Domain {
  Bytes folder;                 // where the folder really is
  std::string url;              // normalised; as read when damaged
  std::string recorded_folder;  // the path its configuration holds, as read
  DomainState state = DomainState::Ok;
  bool operator==(const Domain&) const = default;
};

namespace domains {

// A session's known domains, keyed by folder.
using DomainTable = std::map<Bytes, Domain>;

// The first domain whose folder is one of the paths or lies inside one;
// which one when several match is not defined.
std::optional<Domain> first_inside(const DomainTable& domains, const std::vector<Bytes>& paths);

// The folder of the domain whose marker folder the path is or lies in: what
// comes before the first component that is exactly the marker's name (the
// root for "/.vellonDomain"). None when no component is.
std::optional<Bytes> marked_folder(BytesView path);

}  // namespace domains
}  // namespace tessaly
