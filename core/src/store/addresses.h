// Addresses of connections: taking apart what the user pastes in the server
// field (an ssh, sftp or scp command line, an address with a scheme, or an
// scp-style destination), and the short texts shown for a connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/bytes.h"
#include "store/connection.h"

namespace tessaly {

// What a pasted text says of a server; what it does not say is none.
struct AddressGuess {
  std::string host;  // a bracketed IPv6 address without its brackets; empty: none found
  std::optional<std::uint16_t> port;  // 1 to 65535
  std::optional<std::string> user;    // never empty
  std::optional<Bytes> folder;        // relative to the home folder unless it begins with "/"
  bool operator==(const AddressGuess&) const = default;
};

namespace connections {

// A host and the text after its port colon, as views into the text given.
struct HostPortText {
  std::string_view host;
  std::optional<std::string_view> port;  // present, possibly empty, after a ":"
  bool operator==(const HostPortText&) const = default;
};

// Any pasted text: a command line when its first word is ssh, sftp or scp
// and another word follows, else a destination.
AddressGuess parse_address(std::string_view text);
// "ssh://", "sftp://" or "scp://" addresses, else user@host:port-or-folder.
AddressGuess parse_destination(std::string_view text);
// "[v6]:port", "host:port", or a host alone (no colon, or an IPv6 address).
HostPortText split_host_port(std::string_view text);
// "%" and two hexadecimal digits become their byte; everything else stays.
Bytes percent_decode(std::string_view text);
// ASCII digits only, leading zeros allowed, 1 to 65535; else none.
std::optional<std::uint16_t> port_number(std::string_view text);
// user@host:port, the port left out when it is 22 and an IPv6 host bracketed.
std::string address_text(const Connection& connection);

}  // namespace connections

// The address shown under a connection's name; parse_address reads it back.
std::string connection_address(const Connection& connection);
// user@host:path for scp and rsync; the port is never part of it and the
// path is not quoted.
std::string scp_address(const Connection& connection, BytesView path);
// The port that the port field's text gives: 22 for an empty field, 0 (which
// the field checks refuse) for a text that is not a port.
std::uint16_t port_of_text(std::string_view text);

}  // namespace tessaly
