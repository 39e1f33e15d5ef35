/*
 * Builds and checks web addresses as plain strings, with no state between calls. Typed text,
 * folder names and full URLs all end in site_address, which splits off scheme and port, checks the
 * host label by label and rebuilds the address from the checked parts. Spellings that differ in
 * letter case, trailing slashes or a default port therefore come out equal and can be compared
 * with ==. web_address_of goes the other way: it picks the domain holding a path and appends the
 * encoded segments to that domain's stored address.
 */
#include "domains/web_address.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

#include "names/names.h"
#include "paths/paths.h"

namespace tessaly {
namespace {

constexpr std::string_view SCHEME_SEPARATOR = "://";
constexpr std::string_view DEFAULT_SCHEME = "https";
constexpr std::uint32_t MAX_PORT = 65535;
// Checked before the digits are summed, so the sum stays at 99999 or less and cannot overflow.
constexpr std::size_t MAX_PORT_DIGITS = 5;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Full Unicode lower case; the text must be valid UTF-8.
std::string unicode_lower(std::string_view text) {
  // ICU turns malformed bytes into U+FFFD instead of failing, so callers test is_utf8 first. The
  // root locale keeps the result the same on every machine: a Turkish locale would lower 'I' to a
  // dotless i.
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool is_unicode_alphabetic(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0; }

bool is_unicode_numeric(UChar32 c) {
  const std::int8_t category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

// One label of a host: not empty, each character an ASCII letter, digit,
// '-' or '_', or a letter or number beyond ASCII.
bool is_host_label(std::string_view label) {
  if (label.empty()) return false;
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(label.size());
  while (at < length) {
    const char byte = label[static_cast<std::size_t>(at)];
    if (static_cast<unsigned char>(byte) < 0x80) {
      if (!is_ascii_letter(byte) && !is_ascii_digit(byte) && byte != '-' && byte != '_')
        return false;
      ++at;
      continue;
    }
    UChar32 c = 0;
    // Moves `at` past the whole sequence and sets c negative when the bytes are malformed.
    U8_NEXT(label.data(), at, length, c);
    if (c < 0) return false;
    if (!is_unicode_alphabetic(c) && !is_unicode_numeric(c)) return false;
  }
  return true;
}

// The host in lower case when it has two labels or more, each a valid one.
std::optional<std::string> normalized_host(std::string_view host) {
  if (!names::is_utf8(host)) return std::nullopt;
  std::string lower = unicode_lower(host);
  std::size_t labels = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = lower.find('.', start);
    const std::string_view label =
        std::string_view(lower).substr(start, dot == std::string::npos ? dot : dot - start);
    // A leading, trailing or doubled dot gives an empty label, so "example.org." is refused here.
    // So is a host with a path still attached, because '/' is no label character.
    if (!is_host_label(label)) return std::nullopt;
    ++labels;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // A single name such as "localhost" is no site address.
  if (labels < 2) return std::nullopt;
  return lower;
}

// Leading zeros count towards the five digits: "00080" gives 80, "000080" nothing. Port 0 is
// refused.
std::optional<std::uint32_t> port_number(std::string_view text) {
  if (text.empty() || text.size() > MAX_PORT_DIGITS) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port < 1 || port > MAX_PORT) return std::nullopt;
  return port;
}

std::uint32_t default_port(std::string_view scheme) { return scheme == "http" ? 80 : 443; }

std::optional<std::string> site_address(std::string_view typed) {
  std::string_view text = names::trim_white(typed);
  std::string scheme(DEFAULT_SCHEME);
  std::string_view rest = text;
  if (const std::size_t sep = text.find(SCHEME_SEPARATOR); sep != std::string_view::npos) {
    scheme = ascii_lower(text.substr(0, sep));
    rest = text.substr(sep + SCHEME_SEPARATOR.size());
  }
  if (scheme != "http" && scheme != "https") return std::nullopt;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  std::string_view host_text = rest;
  std::optional<std::uint32_t> port;
  // Once there is a colon, a valid port must follow: "example.org:" fails rather than falling back
  // to the default.
  if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host_text = rest.substr(0, colon);
    port = port_number(rest.substr(colon + 1));
    if (!port) return std::nullopt;
  }
  std::optional<std::string> host = normalized_host(host_text);
  if (!host) return std::nullopt;

  std::string address = scheme;
  address.append(SCHEME_SEPARATOR).append(*host);
  // Dropping the default port matters to callers that compare addresses as strings, as the witness
  // test does.
  if (port && *port != default_port(scheme)) address.append(":").append(std::to_string(*port));
  return address;
}

// The last label of a folder's name must read as a top-level domain: two
// characters or more, letters only.
bool has_site_ending(std::string_view lower_name) {
  // "example.org" passes and "v1.2" does not. No list of real endings is consulted, so
  // "backup.old" passes too.
  const std::size_t dot = lower_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view last = lower_name.substr(dot + 1);
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(last.size());
  // Counts code points, not bytes: a lone "é" is two bytes but one character, and too short.
  std::size_t characters = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(last.data(), at, length, c);
    if (c < 0) return false;
    const bool letter = c < 0x80 ? is_ascii_letter(static_cast<char>(c)) : is_unicode_alphabetic(c);
    if (!letter) return false;
    ++characters;
  }
  return characters >= 2;
}

// What lies under a domain's folder, split into its non-empty segments.
std::vector<BytesView> segments_after(BytesView path, BytesView folder_key) {
  // The pair must have passed holds, so that the key is a prefix of the path. With key "/www",
  // "/www/a//b" leaves "/a//b" and gives "a" and "b". The segments are views into `path` and must
  // not outlive it.
  BytesView rest = folder_key == "/" ? path : path.substr(folder_key.size());
  std::vector<BytesView> segments;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == BytesView::npos) end = rest.size();
    if (end > start) segments.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// Whether a domain whose folder key is `key` holds `path`.
bool holds(BytesView key, BytesView path) {
  if (key == "/") return true;
  if (!path.starts_with(key)) return false;
  // The byte after the key must be a slash: "/www" holds "/www/a" but not "/www2". The length test
  // comes first, so the index stays inside the path.
  return path.size() == key.size() || path[key.size()] == '/';
}

}  // namespace

Result<std::string> normalize_url(std::string_view text) {
  return domains::parse_web_address(text);
}

std::optional<std::string> suggest_url(BytesView folder) {
  std::size_t end = folder.size();
  while (end > 0 && folder[end - 1] == '/') --end;
  // "/srv/Example.org/" leaves the name "Example.org". For "/" the name is empty and nothing is
  // suggested.
  BytesView trimmed = folder.substr(0, end);
  const std::size_t slash = trimmed.rfind('/');
  const BytesView name = slash == BytesView::npos ? trimmed : trimmed.substr(slash + 1);
  if (!names::is_utf8(name)) return std::nullopt;
  const std::string lower = unicode_lower(name);
  if (!has_site_ending(lower)) return std::nullopt;
  // The ending alone is not enough: "my site.org" gets this far and is refused for its space.
  return site_address(lower);
}

namespace domains {

Result<std::string> parse_web_address(std::string_view text) {
  if (auto address = site_address(text)) return std::move(*address);
  return fail(Problem::UrlInvalid{std::string(text)});
}

std::optional<std::string> site_of_url(std::string_view url) {
  const std::size_t sep = url.find(SCHEME_SEPARATOR);
  if (sep == std::string_view::npos) return std::nullopt;
  const std::size_t cut = url.find_first_of("/?#", sep + SCHEME_SEPARATOR.size());
  return site_address(url.substr(0, cut));
}

std::optional<WebAddress> web_address_of(BytesView path, bool folder_like,
                                         std::span<const Domain> domains) {
  const Domain* best = nullptr;
  std::size_t best_length = 0;
  for (const Domain& domain : domains) {
    const Bytes key = paths::trim(domain.folder);
    if (!holds(key, path)) continue;
    const std::size_t length = paths::normalize(domain.folder).size();
    // The candidates all hold the same path, so they lie inside one another and the longest folder
    // is the deepest. With >= the later of two equals wins.
    if (!best || length >= best_length) {
      best = &domain;
      best_length = length;
    }
  }
  // Tested after the choice, so a damaged domain hides the one above it instead of handing its
  // items to that site.
  if (!best || best->state == DomainState::Damaged) return std::nullopt;

  const std::vector<BytesView> segments = segments_after(path, paths::trim(best->folder));
  WebAddress address{best->url + "/", best->url + "/"};
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      address.url.push_back('/');
      address.display.push_back('/');
    }
    // Encoded one segment at a time, since percent_encode would turn the separating slashes into
    // "%2F".
    address.url.append(web::percent_encode(segments[i]));
    address.display.append(names::text(segments[i]));
  }
  // Without the emptiness test the domain's own folder would end in two slashes.
  if (folder_like && !segments.empty()) {
    address.url.push_back('/');
    address.display.push_back('/');
  }
  return address;
}

}  // namespace domains

namespace web {

std::string percent_encode(BytesView bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
      continue;
    }
    // char may be signed; a byte such as 0xC3 would then shift to a negative index into HEX.
    const auto byte = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(HEX[byte >> 4]);
    out.push_back(HEX[byte & 0x0F]);
  }
  return out;
}

}  // namespace web
}  // namespace tessaly
