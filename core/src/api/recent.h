// The order of the Connections window's list, searched.
#pragma once

#include <string_view>
#include <vector>

#include "store/connection.h"

namespace tessaly::api {

// The connections whose name, host or user matches the search, most
// recently used first; never used ones last, in name order.
std::vector<Connection> recent(std::vector<Connection> list, std::string_view search);

}  // namespace tessaly::api
