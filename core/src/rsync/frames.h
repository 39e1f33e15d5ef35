// The frames of the relay socket, in both directions: one type byte, the
// payload's length as 32-bit big-endian, the payload. And the hello that
// opens every relay connection: the token line, a line feed, the command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bytes/bytes.h"

namespace tessaly::rsync {

enum class FrameType : std::uint8_t {
  Hello = 0,     // relay program, once, first
  Input = 1,     // relay program: rsync's standard input
  InputEnd = 2,  // relay program: end of standard input
  Output = 3,    // core: the command's standard output
  Error = 4,     // core: the command's standard error
  Exit = 5,      // core, once, last: the status as 32-bit big-endian
  Beat = 6,      // core, empty, now and then: the connection is served
};

inline constexpr std::size_t FRAME_HEADER = 5;
// The relay program reads and sends standard input in pieces of this size.
inline constexpr std::uint32_t MOST_INPUT = 65'536;
// What the core accepts of a frame after the hello: an input piece and a
// margin for nothing else.
inline constexpr std::uint32_t MOST_FRAME = MOST_INPUT + 1'024;
// A hello holds a token line and rsync's server command line.
inline constexpr std::uint32_t MOST_HELLO = 8'192;

struct FrameHeader {
  std::uint8_t type = 0;
  std::uint32_t length = 0;
  bool operator==(const FrameHeader&) const = default;
};

std::array<char, FRAME_HEADER> encode_header(FrameType type, std::uint32_t length);
FrameHeader decode_header(const std::array<char, FRAME_HEADER>& bytes);
// A whole frame; the payload must fit 32 bits.
Bytes encode_frame(FrameType type, BytesView payload);
Bytes exit_payload(std::uint32_t status);

struct Frame {
  std::uint8_t type = 0;
  Bytes payload;
  bool operator==(const Frame&) const = default;
};

// Takes bytes as they come and gives whole frames; a header announcing more
// than `most` bytes makes the stream unreadable for good.
class FrameDecoder {
 public:
  explicit FrameDecoder(std::uint32_t most) : most_(most) {}
  struct NeedMore {};
  struct TooLong {};
  using Next = std::variant<NeedMore, Frame, TooLong>;
  void feed(BytesView bytes) { buffer_.append(bytes); }
  Next next();

 private:
  std::uint32_t most_;
  Bytes buffer_;
  std::size_t at_ = 0;
  bool broken_ = false;
};

// A hello's payload, read: the token part of the token line, the run it
// names, and the command.
struct Hello {
  std::string token;
  std::optional<std::uint64_t> run;
  Bytes command;
  bool operator==(const Hello&) const = default;
};
// None without a line feed. A run part that does not read as an unsigned
// 64-bit decimal number names no run.
std::optional<Hello> parse_hello(BytesView payload);
// Digits with an optional leading "+", at most 2^64 - 1.
std::optional<std::uint64_t> parse_run_number(std::string_view text);

// Equal in length and bytes, compared in a time that does not depend on
// where they differ.
bool same_token(std::string_view given, std::string_view expected);

}  // namespace tessaly::rsync
