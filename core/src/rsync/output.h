// Small readers of what rsync writes: progress lines, itemized lines, the
// numbers of the statistics block, rsync's escaped names, the warnings that
// do not fail a run, and the gate that holds back what a login shell prints
// before the remote rsync speaks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/bytes.h"

namespace tessaly::rsync {

// One line of "--info=progress2".
struct Progress {
  std::uint64_t bytes = 0;
  std::uint8_t percent = 0;
  // The "-chk=" pair: files still to check, and files listed so far.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> counts;
  bool operator==(const Progress&) const = default;
};

// One line of "--out-format=%i %l %n".
struct ItemLine {
  enum class Kind { New, Changed, Deleting, SkippedNonRegular };
  Kind kind = Kind::New;
  std::string name;
  std::uint64_t size = 0;
  bool folder = false;
  bool operator==(const ItemLine&) const = default;
};

std::optional<Progress> parse_progress(std::string_view line);
std::optional<ItemLine> parse_itemized(std::string_view line);
// The number of a "--stats" line that begins with label.
std::optional<std::uint64_t> stats_number(std::string_view line, std::string_view label);
// rsync writes a byte it will not print as "\#" and three octal digits.
std::string unescape_name(BytesView name);

bool harmless_warning(std::string_view line);
// At least one line, and every non-empty line a harmless warning.
bool only_warnings(std::string_view text);
// The names of the "file has vanished:" lines, unescaped, as rsync quoted
// them.
std::vector<std::string> vanished_names(std::string_view text);

// What the server's command said before the remote rsync's first four bytes
// (its protocol version, little-endian) is the login shell's talk: held
// back, never passed to the local rsync.
struct GreetingGate {
  // Past this many bytes without a greeting, everything passes.
  static constexpr std::size_t MOST_HELD = 65'537;
  bool open = false;
  Bytes held;
};
// The bytes to pass on now, possibly none.
Bytes greeting_gate(GreetingGate& gate, BytesView bytes);
// What a gate that never opened holds, taken out.
Bytes drain_gate(GreetingGate& gate);

}  // namespace tessaly::rsync
