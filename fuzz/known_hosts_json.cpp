// known_hosts.json from any bytes: the reader never crashes, and what it
// accepts survives a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/known_hosts.h"
#include "store_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  fuzzing::check_round_trip<std::vector<KnownHost>>(
      "known_hosts_json", std::string_view(reinterpret_cast<const char*>(data), size),
      known_hosts_json::read_body, known_hosts_json::write);
  return 0;
}
