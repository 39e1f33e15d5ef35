// Items that count on the account: removing or renaming them breaks signing
// in, mail or a site.
#pragma once

#include <string>

#include "bytes/bytes.h"

namespace tessaly {

// Why a path counts.
enum class Sensitive { KeyAccess, Mail, Site, HomePage, SiteSettings };

struct SensitiveItem {
  Bytes path;        // exactly as passed
  std::string name;  // its last component, to read
  Sensitive kind = Sensitive::KeyAccess;
  bool operator==(const SensitiveItem&) const = default;
};

}  // namespace tessaly
