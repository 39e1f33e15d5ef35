// Reading a mode the user typed, in either form chmod and ls -l use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaly {

// The low 12 mode bits of a typed mode: octal digits ("755", "0755",
// "7777"), or the nine permission letters ("rwxr-xr-x"), optionally after
// the type letter that ls -l prints ("drwxrwxrwt"). None for any other text.
std::optional<std::uint32_t> parse_rights(std::string_view text);
// The typed mode names its special bits, also when it sets none of them:
// octal digits with one before the three of the permissions ("0644",
// "2755"). Three digits or the letters name only those they set.
bool names_special_bits(std::string_view text);

}  // namespace tessaly
