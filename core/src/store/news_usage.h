// news.json and usage.json: what the app services remember from one launch
// to the next, and the address of the anonymous launch count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tessaly {

struct NewsMemory {
  // The feed's own address of the newest post the user was shown (before
  // the app's tracking parameters); none when no post was ever shown.
  std::optional<std::string> last_seen;
  bool operator==(const NewsMemory&) const = default;
};

struct UsageMemory {
  // This installation's identifier: 32 hexadecimal digits, drawn once at
  // the first launch count, never derived from the computer.
  std::optional<std::string> id;
  bool operator==(const UsageMemory&) const = default;
};

// What the app tells of itself for the launch count.
struct UsageContext {
  std::string app_version;  // "2.0.0"
  std::string os_version;   // as the system gives it: "26.2.0"
  std::string locale;       // "fr_FR"
  bool operator==(const UsageContext&) const = default;
};

namespace news_json {
std::string write(const NewsMemory& memory, std::uint32_t format);
NewsMemory read_body(const json::Value& document, json::Errors& errors);
}  // namespace news_json

namespace usage_json {
std::string write(const UsageMemory& memory, std::uint32_t format);
UsageMemory read_body(const json::Value& document, json::Errors& errors);
}  // namespace usage_json

namespace usage {

// One number per "."-separated part; a part that is not an optional "+"
// and digits fitting 32 bits (white space around allowed) gives 0.
std::vector<std::uint32_t> version_numbers(std::string_view version);
// The first two numbers joined by ".": "26.2.0" gives "26.2", "15" "15.0".
std::string system_version(std::string_view version);
// The full address of the launch count, from the count's base address.
std::string count_address(std::string_view base, const UsageContext& context, std::string_view id);

}  // namespace usage
}  // namespace tessaly
