// Fuzzes the JSON reader with any bytes: what it accepts holds only UTF-8
// text, and both written forms of it read back to an equal value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"
#include "names/names.h"

namespace {

using tessaly::json::Value;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "json_parse: %s\n", what);
    std::abort();
  }
}

// Checked with the names module's decoder, not the one the writer uses.
void require_text(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::String:
      require(tessaly::names::is_utf8(value.as_string()), "string");
      break;
    case Value::Kind::Array:
      for (const Value& item : value.items()) require_text(item);
      break;
    case Value::Kind::Object:
      for (const auto& [key, member] : value.members()) {
        require(tessaly::names::is_utf8(key), "key");
        require_text(member);
      }
      break;
    default:
      break;
  }
}

void require_round_trip(const Value& value, const std::string& written, const char* form) {
  const auto back = tessaly::json::parse(written);
  if (!back) {
    std::fprintf(stderr, "json_parse: %s form unreadable: %s\n", form, back.error().c_str());
    std::abort();
  }
  require(*back == value, form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = tessaly::json::parse(text);
  if (!value) {
    require(!value.error().empty(), "empty error");
    return 0;
  }
  require_text(*value);
  require_round_trip(*value, tessaly::json::write_pretty(*value), "pretty");
  require_round_trip(*value, tessaly::json::write_compact(*value), "compact");
  return 0;
}
