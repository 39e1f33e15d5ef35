// The readers over an older document's tree: texts, flags, numbers,
// dictionaries, secrets, bookmarks and synchronisation points.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "legacy/legacy.h"
#include "legacy/text.h"
#include "names/names.h"

namespace tessaly::legacy {
namespace {

constexpr std::string_view ITEM = "ITEM";
constexpr std::string_view ITEM_KEY = "KEY";
constexpr std::string_view ITEM_VALUE = "VAL";
constexpr std::string_view RESERVED = "reserved_";
constexpr std::string_view SECRET_VALUE = "value";
// 2^63: the bound, never reached, of a number read in decimal notation.
constexpr double INT64_BOUND = 9223372036854775808.0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// A decimal number: sign, digits with at most one ".", at least one digit,
// then an optional exponent. No "inf", "nan" or hexadecimal form.
bool decimal_notation(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (!all_digits(text.substr(at))) return false;
    at = text.size();
  }
  return at == text.size();
}

std::optional<std::int64_t> whole_number(std::string_view text) {
  // from_chars takes a "-" but no "+".
  const std::string_view unsigned_part =
      text.starts_with('+') || text.starts_with('-') ? text.substr(1) : text;
  const std::string_view parsed = text.starts_with('+') ? text.substr(1) : text;
  if (all_digits(unsigned_part)) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), n);
    if (error == std::errc() && end == parsed.data() + parsed.size()) return n;
  }
  if (!decimal_notation(text)) return std::nullopt;
  double d = 0;
  const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), d);
  // Out of range (too large, or too small to be held) is no whole number.
  if (error != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  if (!(d > -INT64_BOUND && d < INT64_BOUND)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::optional<std::string> xml_text(std::span<const xml::Element> children, std::string_view name) {
  const xml::Element* found = xml::child(children, name);
  if (!found || !found->value) return std::nullopt;
  std::string text(names::trim_white(*found->value));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<bool> xml_flag(std::span<const xml::Element> children, std::string_view name) {
  const auto text = xml_text(children, name);
  if (!text) return std::nullopt;
  if (text->size() == 4) return ascii_iequals(*text, "true");
  return *text == "1";
}

std::optional<std::int64_t> xml_int(std::span<const xml::Element> children, std::string_view name) {
  const auto text = xml_text(children, name);
  if (!text) return std::nullopt;
  return whole_number(*text);
}

std::vector<ListEntry> xml_list(std::span<const xml::Element> children, std::string_view name) {
  std::vector<ListEntry> entries;
  const xml::Element* list = xml::child(children, name);
  if (!list) return entries;
  for (const xml::Element& entry : list->children) {
    if (entry.name == ITEM) {
      const xml::Element* key = xml::child(entry.children, ITEM_KEY);
      const xml::Element* value = xml::child(entry.children, ITEM_VALUE);
      if (key && key->value && value) {
        entries.push_back({*key->value, value->children});
        continue;
      }
    } else if (entry.name.starts_with(RESERVED)) {
      continue;
    }
    entries.push_back({entry.name, entry.children});
  }
  return entries;
}

SecretRead secret(std::span<const xml::Element> auth, std::vector<LegacySecret>& unreadable,
                  std::string_view name, LegacySecret kind) {
  const xml::Element* holder = xml::child(auth, name);
  const auto text = holder ? xml_text(holder->children, SECRET_VALUE) : std::nullopt;
  if (!text) return {};
  auto decoded = decode_secret(*text);
  if (!decoded) {
    unreadable.push_back(kind);
    return {true, std::nullopt};
  }
  if (decoded->empty()) return {true, std::nullopt};
  return {true, std::move(*decoded)};
}

std::optional<LegacyBookmark> bookmark_of(std::span<const xml::Element> bookmark) {
  LegacyBookmark read{xml_text(bookmark, "path").value_or(""),
                      xml_text(bookmark, "name").value_or("")};
  if (read.path.empty()) return std::nullopt;
  if (read.name.empty()) {
    std::string_view path = read.path;
    if (path.ends_with('/')) path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    read.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  return read;
}

std::optional<LegacySyncPoint> sync_point_of(const ListEntry& entry) {
  LegacySyncPoint point{xml_text(entry.content, "server_path").value_or(entry.key),
                        xml_text(entry.content, "local_path").value_or("")};
  if (point.server.empty()) return std::nullopt;
  return point;
}

Problem unreadable(const std::filesystem::path& file, std::string reason) {
  return Problem::LegacyUnreadable{detail::path_text(file), std::move(reason)};
}

}  // namespace tessaly::legacy
