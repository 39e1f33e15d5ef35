// What a local folder dropped on a web domain's folder would send: the
// things at its top, so that its home page lands at the domain's address.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaly::transfer {

// The names of a site's home page, compared ignoring ASCII case.
inline constexpr const char* HOME_PAGES[] = {"index.html", "index.htm", "index.php",
                                             "index.shtml"};

struct SiteContents {
  // The paths of what the folder holds at its top, by name bytes, but what
  // never leaves this computer and what is kept private.
  std::vector<std::string> items;
  // The names at its top that are kept private, in the same order.
  std::vector<std::string> left;
  bool operator==(const SiteContents&) const = default;
};

// None when the folder cannot be read or holds no home page at its top.
std::optional<SiteContents> site_contents(const std::string& folder);

}  // namespace tessaly::transfer
