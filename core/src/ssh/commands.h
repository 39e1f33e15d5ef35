// Remote commands on exec channels: the marker that tells the login shell's
// talk from a command's output, the streams' limit, what a command returns,
// and the talk kept for the user to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/bytes.h"

namespace tessaly::ssh {

// Put before every command: the shell's printf writes the marker once on each
// stream, after whatever the startup files printed. Each \036 is the four
// characters that printf turns into one record separator byte.
inline constexpr std::string_view MARKER_PREFIX =
    "printf '\\036tsy\\036'; printf '\\036tsy\\036' >&2; ";
static_assert(MARKER_PREFIX.size() == 48);

inline constexpr std::string_view MARKER = "\x1Etsy\x1E";

// The bytes each stream of a command keeps at most; the rest is dropped.
inline constexpr std::size_t OUTPUT_LIMIT = 16'777'216;
// The login noise kept once per connection for the user to read.
inline constexpr std::size_t SHELL_TALK_LIMIT = 512;
// The characters of tidied talk shown before "…".
inline constexpr std::size_t TALK_CHARACTERS = 160;

// What a command returns.
struct ShellOutput {
  Bytes out;  // standard output after its marker
  Bytes err;  // standard error after its marker
  std::optional<std::uint32_t> status;
  std::optional<std::string> signal;  // "TERM", ...: the name the server sent
  bool cut = false;                   // a stream passed OUTPUT_LIMIT
  bool operator==(const ShellOutput&) const = default;
};

// What one push into a stream gives.
struct Released {
  Bytes output;                // the stream's own bytes, output now
  std::optional<Bytes> noise;  // what preceded the marker, once, when it came
  bool operator==(const Released&) const = default;
};

// One stream of a command: holds what arrives until the marker comes, then
// lets everything through.
//
// The held bytes are kept up to hold_limit (what the stream may give at most,
// should no marker come); further noise is dropped but still searched. Each
// push searches only its new bytes and the four before them, so a marker split
// across pushes is found and a long greeting costs linear time.
class MarkedOutput {
 public:
  explicit MarkedOutput(std::size_t hold_limit = OUTPUT_LIMIT) : hold_limit_(hold_limit) {}

  Released push(BytesView bytes);

  // The stream's end without a marker: every held byte is output, since
  // nothing is noise without one. `cut` when held bytes were dropped at the
  // limit. Empty once the marker was seen.
  struct Rest {
    Bytes output;
    bool cut = false;
    bool operator==(const Rest&) const = default;
  };
  Rest finish();

  bool marker_seen() const { return seen_; }

 private:
  std::size_t hold_limit_;
  bool seen_ = false;
  Bytes held_;               // the first hold_limit_ bytes of the stream
  std::size_t arrived_ = 0;  // bytes of the stream before the marker
  Bytes tail_;               // the last MARKER.size() - 1 bytes of those
};

// Appends what fits under limit to stream; true when some bytes were dropped.
bool append_within(Bytes& stream, BytesView more, std::size_t limit = OUTPUT_LIMIT);

// The shell talk of one connection: the first login noise that was not empty,
// from a command or from the SFTP channel, its first SHELL_TALK_LIMIT bytes.
// Any thread.
class ShellTalk {
 public:
  void keep(BytesView noise);
  // The kept bytes; empty when nothing was kept.
  Bytes kept() const;
  // The kept talk tidied to one line; none when nothing was kept or nothing
  // readable is left.
  std::optional<std::string> shown() const;

 private:
  mutable std::mutex mutex_;
  Bytes kept_;
};

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(BytesView bytes);

// Kept talk as one line to read: escape sequences dropped, control characters
// made spaces, white space runs made one space, at most TALK_CHARACTERS
// characters and then "…".
std::string tidy_talk(BytesView bytes);

}  // namespace tessaly::ssh
