// settings.json from any bytes: the reader never crashes, and what it
// accepts survives a write and a second read unchanged. The settings'
// cleaning is checked on the way: cleaning twice changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json.h"
#include "store/settings.h"
#include "store_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::check_round_trip<Settings>("settings_json", input, settings_json::read_body,
                                      settings_json::write);

  const auto parsed = json::parse(input);
  if (!parsed) return 0;
  json::Errors errors;
  const Settings settings = settings_json::read_body(*parsed, errors);
  if (!errors.ok()) return 0;
  const Settings clean = settings.normalized();
  fuzzing::require(clean.normalized() == clean, "settings_json", "cleaning is not stable");
  return 0;
}
