// The servers' host keys the user accepted, kept in known_hosts.json apart
// from the user's OpenSSH files: look-ups by host and port, adding a trusted
// key, forgetting a host's keys and the list's JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "problem/problem.h"

namespace tessaly {

struct KnownHost {
  std::string host;  // in its host_key form when the core added it
  std::uint16_t port = 0;
  std::string algorithm;    // the key's own: ssh-ed25519, ssh-rsa, ...
  std::string fingerprint;  // "SHA256:" and the digest
  std::int64_t added = 0;   // seconds since 1970
  bool operator==(const KnownHost&) const = default;
};

namespace known_hosts {

// The host name as entries hold it: Unicode white space trimmed at both
// ends, A-Z made a-z, every other character unchanged.
std::string host_key(std::string_view host);

// Every entry of the host and port, in list order.
std::vector<KnownHost> keys_of(const std::vector<KnownHost>& list, std::string_view host,
                               std::uint16_t port);

// Trusts a key: appends it unless the host, port and algorithm already have
// an entry (the first such entry counts). True when the list changed; the
// same fingerprint known leaves it as it is; another one known fails with
// HostKeyChanged and leaves it too.
Result<bool> add(std::vector<KnownHost>& list, std::string_view host, std::uint16_t port,
                 std::string_view algorithm, std::string_view fingerprint, std::int64_t now);

// Removes every key of the host and port, whatever its algorithm; the others
// keep their order. True when anything was removed.
bool forget(std::vector<KnownHost>& list, std::string_view host, std::uint16_t port);

// The list as the interface shows it: by host bytes, then port, then
// algorithm; entries equal in all three keep their order.
std::vector<KnownHost> sorted(std::vector<KnownHost> list);

}  // namespace known_hosts

namespace known_hosts_json {

// The whole text of the file: "format" first, then "hosts".
std::string write(const std::vector<KnownHost>& list, std::uint32_t format);
// The body of a parsed document ("format" is the document reader's). On a
// fault `errors` holds it and the list returned is to be thrown away.
std::vector<KnownHost> read_body(const json::Value& document, json::Errors& errors);

}  // namespace known_hosts_json
}  // namespace tessaly
