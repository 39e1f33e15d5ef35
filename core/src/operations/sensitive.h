// Items that count on the account: removing or renaming them breaks signing
// in, mail or a site. Told from a path alone, the home folder and the
// folders of the web domains met: nothing here reaches the server.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

namespace sensitive {

// Every test normalises the path, the home and the domain folders first; a
// relative path is the home's, as the SFTP server reads it. An empty home
// (not known yet) turns off the tests that need it.

// What the path holds below the home: empty for the home itself; none when
// the home is empty or the path does not lie in it.
std::optional<Bytes> below_home(BytesView home, BytesView path);
// A domain's folder, or one named as hosts name a site's, at the home's top.
bool is_site_folder(BytesView path, BytesView home, std::span<const Bytes> domains);
std::optional<Sensitive> kind_of(BytesView path, BytesView home, std::span<const Bytes> domains);
std::optional<SensitiveItem> item_of(BytesView path, BytesView home,
                                     std::span<const Bytes> domains);
// The items among the paths that count, in their order.
std::vector<SensitiveItem> items_of(const std::vector<Bytes>& paths, BytesView home,
                                    std::span<const Bytes> domains);
// Whether a site's visitors go through the path: it lies in a site or on
// the way to one, and is no site's private settings.
bool reaches_visitors(BytesView path, BytesView home, std::span<const Bytes> domains);
// Whether giving the mode to the path would let others write to the keys
// (the home itself, ~/.ssh or what it holds).
bool opens_key_access(BytesView path, BytesView home, std::uint32_t mode);

}  // namespace sensitive
}  // namespace tessaly
