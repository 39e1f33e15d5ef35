// The decision over a key the server presents: the keys trusted before in
// known_hosts.json, and the user's own OpenSSH known_hosts where it may vouch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/known_hosts.h"

namespace tessaly::known_hosts {

// What the keys trusted before say of a key the server presents.
struct HostKeyLookup {
  // An entry of this host, port and algorithm holds this very fingerprint.
  struct Known {
    bool operator==(const Known&) const = default;
  };
  // No entry of this algorithm, and the user's OpenSSH known_hosts lists the
  // key for the host.
  struct KnownToUserFile {
    bool operator==(const KnownToUserFile&) const = default;
  };
  // No entry of this algorithm; other_key_known when the host and port have
  // entries of other algorithms.
  struct New {
    bool other_key_known = false;
    bool operator==(const New&) const = default;
  };
  // The entry of this algorithm holds another fingerprint; the fields are the
  // entry's.
  struct Changed {
    std::string host;
    std::string algorithm;
    std::string fingerprint;
    std::int64_t added = 0;
    std::uint16_t port = 0;
    bool operator==(const Changed&) const = default;
  };

  std::variant<Known, KnownToUserFile, New, Changed> value;
  bool operator==(const HostKeyLookup&) const = default;
};

// The decision over the entries of the host and port (keys_of, in stored
// order): the first entry of the key's algorithm decides; without one, the
// user's OpenSSH file, when given, may vouch for the key. Algorithms are
// compared as key_algorithm gives them, so an RSA key matches its entry
// whichever of its names either side carries. A missing or unreadable file
// vouches for nothing.
HostKeyLookup changed_key(const std::vector<KnownHost>& entries, std::string_view host,
                          std::uint16_t port, std::string_view algorithm,
                          std::string_view fingerprint,
                          const std::optional<std::filesystem::path>& user_file);

}  // namespace tessaly::known_hosts
