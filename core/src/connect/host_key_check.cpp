/*
 * The stored entries decide first, and the user's own file is asked only when none has the
 * presented key's algorithm. Both sides pass through key_algorithm before they are compared.
 */
#include "connect/host_key_check.h"

#include "connect/openssh_known_hosts.h"
#include "ssh/host_keys.h"

namespace tessaly::known_hosts {

HostKeyLookup changed_key(const std::vector<KnownHost>& entries, std::string_view host,
                          std::uint16_t port, std::string_view algorithm,
                          std::string_view fingerprint,
                          const std::optional<std::filesystem::path>& user_file) {
  const std::string own = ssh::key_algorithm(algorithm);
  for (const KnownHost& entry : entries) {
    if (ssh::key_algorithm(entry.algorithm) != own) continue;
    if (entry.fingerprint == fingerprint) return {HostKeyLookup::Known{}};
    // Returning here keeps the user's file from vouching for a key that differs from the stored
    // one.
    return {HostKeyLookup::Changed{entry.host, entry.algorithm, entry.fingerprint, entry.added,
                                   entry.port}};
  }
  if (user_file && openssh_file_lists(*user_file, host, port, fingerprint)) {
    return {HostKeyLookup::KnownToUserFile{}};
  }
  return {HostKeyLookup::New{!entries.empty()}};
}

}  // namespace tessaly::known_hosts
