// news.json and usage.json from any bytes, each input read as both: the
// readers never crash, and what they accept survives a write and a second
// read unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/news_usage.h"
#include "store_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::check_round_trip<NewsMemory>("news_usage_json", input, news_json::read_body,
                                        news_json::write);
  fuzzing::check_round_trip<UsageMemory>("news_usage_json", input, usage_json::read_body,
                                         usage_json::write);
  return 0;
}
