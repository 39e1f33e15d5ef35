// Connections made by name for the tests of lists and their orders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/connection.h"

namespace tessaly::testing {

// A connection with this id and name, its host named after it, last used
// at `used` (never when none).
Connection named(std::string id, std::string name, std::optional<std::int64_t> used = {});

// The ids of the list, in its order.
std::vector<std::string> ids(const std::vector<Connection>& list);

}  // namespace tessaly::testing
