// The user's OpenSSH known_hosts file, read the way ssh reads it, for the one
// look-up that a connection imported from the older version makes at its
// first connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/bytes.h"

namespace tessaly::known_hosts {

// A line longer than this is skipped: no key OpenSSH writes comes near it.
inline constexpr std::size_t OPENSSH_LINE_LIMIT = 65'536;

// One key line: "[@marker] hosts key-type base64-blob [comment]".
struct OpenSshLine {
  enum class Marker { None, CertAuthority, Revoked };
  Marker marker = Marker::None;
  std::string hosts;     // the host field as written: patterns, or one hashed name
  std::string key_type;  // as written, and as the blob names it
  Bytes key_blob;
  bool operator==(const OpenSshLine&) const = default;
};

// The key line, or none for a comment, an empty line, an unknown marker, a
// blob that is not base64 or does not name the key type, and anything else
// ssh would skip. A line end ("\n", "\r\n") is allowed.
std::optional<OpenSshLine> read_openssh_line(std::string_view line);

// Whether the host field of a line names the host and port: the name is the
// host in lower case, "[host]:port" for a port other than 22. A hashed field
// ("|1|salt|hash", HMAC-SHA1) must hash the name; otherwise it is a comma list
// of patterns with '*' and '?', where a matching pattern preceded by '!'
// excludes the name whatever else matches.
bool hosts_match(std::string_view hosts, std::string_view host, std::uint16_t port);

// Whether the text of a known_hosts file lists, for the host and port, a key
// of this fingerprint that ssh would accept: lines of certificate authorities
// vouch for no host key, and a key the file revokes for the host is never
// listed, whatever other line names it.
bool openssh_lists(std::string_view text, std::string_view host, std::uint16_t port,
                   std::string_view fingerprint);

// The same over a file; a file that is missing, not a regular file or cannot
// be read lists nothing.
bool openssh_file_lists(const std::filesystem::path& file, std::string_view host,
                        std::uint16_t port, std::string_view fingerprint);

}  // namespace tessaly::known_hosts
