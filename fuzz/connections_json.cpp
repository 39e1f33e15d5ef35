// connections.json from any bytes: the reader never crashes, and what it
// accepts survives a write and a second read unchanged.
#include "store/connections_json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  fuzzing::check_round_trip<std::vector<Connection>>(
      "connections_json", std::string_view(reinterpret_cast<const char*>(data), size),
      connections_json::read_body, connections_json::write);
  return 0;
}
