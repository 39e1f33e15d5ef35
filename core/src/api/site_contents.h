// The interface's look at a local folder dropped on a web domain's folder.
#pragma once

#include <optional>
#include <string>

#include "transfer/site.h"

namespace tessaly {

// What to send instead of the folder itself so that its home page arrives
// at the domain's address, and what stays here; none without a home page.
using SiteContents = transfer::SiteContents;
inline std::optional<SiteContents> site_contents(const std::string& folder) {
  return transfer::site_contents(folder);
}

}  // namespace tessaly
