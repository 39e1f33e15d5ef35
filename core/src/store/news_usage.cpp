// news.json, usage.json and the launch count's address.
#include "store/news_usage.h"

#include <charconv>
#include <iterator>

#include "names/names.h"

namespace tessaly {
namespace {

json::Value optional_string(const std::optional<std::string>& text) {
  return text ? json::Value::string(*text) : json::Value::null();
}

// A document whose body is one optional text: always written, null included.
std::string write_one(std::string_view key, const std::optional<std::string>& text,
                      std::uint32_t format) {
  json::Value document = json::Value::object();
  document.add("format", json::Value::integer(format));
  document.add(std::string(key), optional_string(text));
  return json::write_pretty(document);
}

std::optional<std::string> read_one(const json::Value& document, std::string_view key,
                                    json::Errors& errors) {
  json::Fields fields(document, {key}, errors);
  return fields.optional_string(key);
}

std::uint32_t part_number(std::string_view part) {
  part = names::trim_white(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
  if (error != std::errc() || end != part.data() + part.size()) return 0;
  return number;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The fixed parts of the count's address, as its server reads them.
constexpr std::string_view SYSTEM_CODE = "2";
constexpr std::string_view ARCHITECTURE = "x86_64";
constexpr std::string_view EDITION = "free";

}  // namespace

std::string news_json::write(const NewsMemory& memory, std::uint32_t format) {
  return write_one("last_seen", memory.last_seen, format);
}

NewsMemory news_json::read_body(const json::Value& document, json::Errors& errors) {
  return NewsMemory{read_one(document, "last_seen", errors)};
}

std::string usage_json::write(const UsageMemory& memory, std::uint32_t format) {
  return write_one("id", memory.id, format);
}

UsageMemory usage_json::read_body(const json::Value& document, json::Errors& errors) {
  return UsageMemory{read_one(document, "id", errors)};
}

std::vector<std::uint32_t> usage::version_numbers(std::string_view version) {
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    numbers.push_back(part_number(version.substr(start, dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return numbers;
}

std::string usage::system_version(std::string_view version) {
  const std::vector<std::uint32_t> numbers = version_numbers(version);
  const std::uint32_t second = numbers.size() > 1 ? numbers[1] : 0;
  return std::to_string(numbers[0]) + "." + std::to_string(second);
}

std::string usage::count_address(std::string_view base, const UsageContext& context,
                                 std::string_view id) {
  const std::string parts[] = {std::string(SYSTEM_CODE),  system_version(context.os_version),
                               std::string(ARCHITECTURE), std::string(EDITION),
                               std::string(id),           context.locale};
  // "_" joins the parts, so none may hold one; "-" goes the same way.
  std::string cache;
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    if (i > 0) cache.push_back('_');
    for (char c : parts[i]) cache.push_back(c == '-' || c == '_' ? '/' : c);
  }
  std::string version;
  for (char c : context.app_version) {
    if (c == '.' || is_ascii_alnum(c)) version.push_back(c);
  }
  std::string address(base);
  address.append("?cache=").append(cache).append("&v=").append(version);
  return address;
}

}  // namespace tessaly
