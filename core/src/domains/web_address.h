// Web addresses of domains: the normalised site address a user types, the
// address proposed for a folder named like a site, the site a full URL
// points into, and the address of an item under a domain's folder. Pure
// functions, no I/O.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytes/bytes.h"
#include "domains/domain.h"
#include "problem/problem.h"

namespace tessaly {

// An item's address on its site: `url` encoded, to copy and open; `display`
// the same with readable names, to show.
struct WebAddress {
  std::string url;
  std::string display;
  bool operator==(const WebAddress&) const = default;
};

// The site address as domains keep it ("https://" and a lower-case host, a
// port only when not the scheme's default), or UrlInvalid holding the text
// exactly as given.
Result<std::string> normalize_url(std::string_view text);

// The address proposed for a folder whose last name reads as a site's
// ("Example.org" gives "https://example.org"); none for any other folder.
std::optional<std::string> suggest_url(BytesView folder);

namespace domains {

// The same rule as normalize_url, under the name the domain code uses.
Result<std::string> parse_web_address(std::string_view text);

// The normalised site address a full URL points into: the URL cut before the
// first '/', '?' or '#' after its "://". None without "://" or when what is
// left is no site address.
std::optional<std::string> site_of_url(std::string_view url);

// The address of the item at `path` under the deepest domain holding it
// (between equally deep ones the later in `domains`); none when no domain
// holds it or that domain has no address (Damaged). A folder-like item's
// address ends with '/'; the domain's folder itself gives its address and
// '/'.
std::optional<WebAddress> web_address_of(BytesView path, bool folder_like,
                                         std::span<const Domain> domains);

}  // namespace domains

namespace web {

// Bytes as a URL path segment: ASCII letters, digits and "-._~" kept, every
// other byte as '%' and two upper-case hexadecimal digits.
std::string percent_encode(BytesView bytes);

}  // namespace web
}  // namespace tessaly
