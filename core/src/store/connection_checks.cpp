// Field checks of the connection form; pure functions of the record.
#include "store/connection_checks.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <variant>

#include "names/names.h"

namespace tessaly {
namespace {

bool blank(std::string_view text) { return names::trim_white(text).empty(); }

bool forbidden_in_host(UChar32 c) {
  return u_isUWhiteSpace(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '@';
}

// Whether every scalar value of the text may stand in a host. Bytes that are
// not UTF-8 are refused too: such a host could be neither resolved nor kept
// in connections.json as the text the user typed.
bool host_characters(std::string_view host) {
  std::size_t at = 0;
  while (at < host.size()) {
    // A window of at most four bytes keeps ICU's 32-bit offsets in range.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(host.data() + at);
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, host.size() - at));
    std::int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, window, c);
    if (c < 0 || forbidden_in_host(c)) return false;
    at += static_cast<std::size_t>(offset);
  }
  return true;
}

}  // namespace

std::optional<std::string> clean_host(std::string_view text) {
  std::string_view host = names::trim_white(text);
  if (host.empty()) return std::nullopt;
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
  }
  if (!host_characters(host)) return std::nullopt;
  // One colon is a name with a port; none is a name, two or more IPv6.
  if (std::count(host.begin(), host.end(), ':') == 1) return std::nullopt;
  return std::string(host);
}

std::vector<ConnectionField> invalid_fields(const Connection& connection) {
  std::vector<ConnectionField> fields;
  if (blank(connection.name)) fields.push_back(ConnectionField::Name);
  if (!clean_host(connection.host)) fields.push_back(ConnectionField::Host);
  if (blank(connection.user)) fields.push_back(ConnectionField::User);
  if (connection.port == 0) fields.push_back(ConnectionField::Port);
  const auto* key = std::get_if<Auth::KeyFile>(&connection.auth.value);
  if (key != nullptr && blank(key->file)) fields.push_back(ConnectionField::Key);
  return fields;
}

}  // namespace tessaly
