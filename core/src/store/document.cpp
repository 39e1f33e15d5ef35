#include "store/document.h"

#include <limits>

namespace tessaly::store {

namespace {
constexpr std::string_view FORMAT_KEY = "format";
}  // namespace

std::optional<std::uint64_t> noted_format(std::string_view bytes) {
  auto value = json::parse(bytes);
  if (!value || !value->is_object()) return std::nullopt;
  // Generic JSON readers keep the last of duplicate keys; so does this look.
  const auto& members = value->members();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first != FORMAT_KEY) continue;
    return it->second.is_integer() ? it->second.as_u64() : std::nullopt;
  }
  return std::nullopt;
}

namespace detail {

tl::expected<json::Value, std::string> read_envelope(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document) return tl::unexpected(std::move(document.error()));
  if (!document->is_object()) return tl::unexpected(std::string("the document is not an object"));
  const json::Value* format = nullptr;
  for (const auto& [key, value] : document->members()) {
    if (key != FORMAT_KEY) continue;
    if (format != nullptr) return tl::unexpected(std::string("duplicate field `format`"));
    format = &value;
  }
  if (format == nullptr) return tl::unexpected(std::string("missing field `format`"));
  auto number = format->is_integer() ? format->as_u64() : std::nullopt;
  if (!number || *number > std::numeric_limits<std::uint32_t>::max())
    return tl::unexpected(std::string("`format` is not an unsigned 32-bit integer"));
  return std::move(*document);
}

}  // namespace detail

std::string write_document(std::uint32_t format, std::vector<json::Member> body) {
  std::vector<json::Member> members;
  members.reserve(body.size() + 1);
  members.emplace_back(std::string(FORMAT_KEY), json::Value::integer(format));
  for (auto& member : body) members.push_back(std::move(member));
  return json::write_pretty(json::Value::object(std::move(members)));
}

}  // namespace tessaly::store
