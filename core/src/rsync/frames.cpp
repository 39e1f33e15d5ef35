/*
 * Encodes and decodes the length-prefixed frames of the relay socket and reads the hello carried
 * in the first of them. Received bytes gather in the decoder's buffer, and its caller takes frames
 * out until it is told that more bytes are needed. The hello then splits into a token, an optional
 * run number and a command.
 */
#include "rsync/frames.h"

#include <charconv>

namespace tessaly::rsync {

std::array<char, FRAME_HEADER> encode_header(FrameType type, std::uint32_t length) {
  // The casts keep the low byte of each shift: a length of 65,536 is sent as 0, 1, 0, 0.
  return {static_cast<char>(type), static_cast<char>(length >> 24),
          static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

FrameHeader decode_header(const std::array<char, FRAME_HEADER>& bytes) {
  // Going through unsigned char matters where char is signed: a byte of 0x80 would otherwise widen
  // to 0xFFFFFF80 and spoil the length.
  auto at = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return {static_cast<std::uint8_t>(at(0)), (at(1) << 24) | (at(2) << 16) | (at(3) << 8) | at(4)};
}

Bytes encode_frame(FrameType type, BytesView payload) {
  const auto header = encode_header(type, static_cast<std::uint32_t>(payload.size()));
  Bytes frame(header.data(), header.size());
  frame.append(payload);
  return frame;
}

Bytes exit_payload(std::uint32_t status) {
  // The status is laid out like a length, so the header encoder is borrowed and its type byte,
  // whatever it is, is skipped.
  const auto header = encode_header(FrameType::Hello, status);
  return Bytes(header.data() + 1, 4);
}

FrameDecoder::Next FrameDecoder::next() {
  if (broken_) return TooLong{};
  if (buffer_.size() - at_ < FRAME_HEADER) return NeedMore{};
  std::array<char, FRAME_HEADER> head{};
  buffer_.copy(head.data(), FRAME_HEADER, at_);
  const FrameHeader header = decode_header(head);
  // Checked before the payload is waited for, so an oversized frame is refused on its header
  // alone. The flag makes later calls give the same answer, since the start of the next frame can
  // no longer be found.
  if (header.length > most_) {
    broken_ = true;
    buffer_.clear();
    at_ = 0;
    return TooLong{};
  }
  // The header is known to be there, so the subtraction cannot wrap. Nothing is consumed yet; the
  // next call reads the same header again.
  if (buffer_.size() - at_ - FRAME_HEADER < header.length) return NeedMore{};
  Frame frame{header.type, buffer_.substr(at_ + FRAME_HEADER, header.length)};
  at_ += FRAME_HEADER + header.length;
  // Let go of what was read once it is the larger part of the buffer.
  if (at_ * 2 >= buffer_.size()) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  return frame;
}

std::optional<std::uint64_t> parse_run_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  // The digits were checked above, so what can still fail here is a number past 64 bits. "+7"
  // gives 7, while "+" and "-1" have already given none.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Hello> parse_hello(BytesView payload) {
  // The first line feed ends the token line; later ones belong to the command. "abc.12", a line
  // feed and "run" give token "abc", run 12 and command "run".
  const auto feed = payload.find('\n');
  if (feed == BytesView::npos) return std::nullopt;
  const BytesView line = payload.substr(0, feed);
  Hello hello;
  hello.command = Bytes(payload.substr(feed + 1));
  const auto stop = line.find('.');
  hello.token = Bytes(line.substr(0, stop));
  if (stop != BytesView::npos) hello.run = parse_run_number(line.substr(stop + 1));
  return hello;
}

bool same_token(std::string_view given, std::string_view expected) {
  // Every byte of the expected token is looked at whatever the given one
  // holds, so the time tells nothing of how much of it was right.
  unsigned char differ = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Places past the end of the given token read as 0. The differing length has already marked
    // the result, so this padding cannot make a short token equal.
    const char g = i < given.size() ? given[i] : 0;
    differ |= static_cast<unsigned char>(g ^ expected[i]);
  }
  return differ == 0;
}

}  // namespace tessaly::rsync
