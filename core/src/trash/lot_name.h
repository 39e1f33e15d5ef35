// The names of the trash's lots: the UTC date and time the lot was made and
// four random characters, as in 2026-12-18_09-05-41_k3x9, which sort by
// date as bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/bytes.h"

namespace tessaly::trash {

inline constexpr std::size_t LOT_NAME_SIZE = 24;
inline constexpr std::string_view LOT_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";

// Seconds since 1970 from the system clock; 0 for a clock set before.
std::int64_t now_seconds();

// The name of a lot made at `seconds` (UTC; before 1970 counts as 1970)
// with its four random characters.
std::string lot_name(std::int64_t seconds, std::string_view suffix);
// A fresh name for a lot made now. Throws RandomnessFailure when the system
// gives no randomness.
std::string new_lot_name();

// The date a lot name spells, in seconds since 1970; none when the name is
// no lot name (wrong shape, or a day the calendar does not have).
std::optional<std::int64_t> lot_date(BytesView name);

}  // namespace tessaly::trash
