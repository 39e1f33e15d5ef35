// What a window is told when a domain's site starts failing after a change.
#pragma once

#include <cstdint>
#include <string>

#include "bytes/bytes.h"

namespace tessaly {

// A site that answered well before a change and answers with an error since.
struct SiteFailure {
  Bytes folder;     // the domain's folder key
  std::string url;  // the page asked: the domain's address
  std::uint16_t status = 0;
  std::string cause;  // the name of the item changed last before the check
  bool operator==(const SiteFailure&) const = default;
};

}  // namespace tessaly
