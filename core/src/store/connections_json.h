// connections.json: the JSON form of the connection records, written in a
// fixed key order and read all or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/json.h"
#include "store/connection.h"

namespace tessaly::connections_json {

// The whole text of the file: "format" first, then "connections".
std::string write(const std::vector<Connection>& connections, std::uint32_t format);

// The body of a parsed document ("format" is the document reader's). On a
// fault `errors` holds it and the list returned is to be thrown away.
std::vector<Connection> read_body(const json::Value& document, json::Errors& errors);

}  // namespace tessaly::connections_json
