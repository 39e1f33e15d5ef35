// Byte strings: server paths and names as the server's own bytes.
#pragma once

#include <string>
#include <string_view>

namespace tessaly {

// A server path or item name, held as the server's bytes and never decoded.
// std::string is used as the container because every library we talk to
// (libssh, the SFTP wire, shells) deals in char buffers; the alias keeps the
// intent visible where text and bytes meet.
using Bytes = std::string;
using BytesView = std::string_view;

}  // namespace tessaly
