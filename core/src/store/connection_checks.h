// The checks of a connection's fields before it is saved or tried, and the
// host text as the store keeps it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "problem/problem.h"
#include "store/connection.h"

namespace tessaly {

// Every field of the connection that cannot be saved as it stands, in the
// order of the form (Name, Host, User, Port, Key), each at most once; empty
// when it can be saved. Never NameTaken: that needs the other connections.
std::vector<ConnectionField> invalid_fields(const Connection& connection);

// The host to store: trimmed, and without the brackets of "[...]"; none when
// the text cannot be a host (empty, white space, a control character, "/",
// "@", exactly one ":" as in a name with a port, or text that is not UTF-8).
std::optional<std::string> clean_host(std::string_view text);

}  // namespace tessaly
