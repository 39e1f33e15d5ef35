// The relay socket's frames and its hello, read from bytes.
#include "rsync/frames.h"

#include <gtest/gtest.h>

namespace tessaly::rsync {
namespace {

// A frame is one type byte, a length of four bytes with the highest first, then the payload: 5 + 6
// = 11 bytes for the hello. An exit code is written the same way and not cut to a byte, so 300
// becomes 01 2c, 256 + 44.
TEST(Frames, EncodeTypeLengthPayload) {
  EXPECT_EQ(encode_frame(FrameType::Hello, Bytes("ab\ncmd", 6)),
            Bytes("\x00\x00\x00\x00\x06" "ab\ncmd", 11));
  EXPECT_EQ(encode_frame(FrameType::InputEnd, ""), Bytes("\x02\0\0\0\0", 5));
  EXPECT_EQ(exit_payload(255), Bytes("\0\0\0\xff", 4));
  EXPECT_EQ(exit_payload(300), Bytes("\0\0\x01\x2c", 4));
  EXPECT_EQ(decode_header({'\x05', '\x01', '\x02', '\x03', '\x04'}),
            (FrameHeader{5, 0x01020304u}));
}

TEST(Frames, DecoderGivesWholeFramesAndRefusesLongOnes) {
  FrameDecoder decoder(16);
  const Bytes two = encode_frame(FrameType::Input, "hello") + encode_frame(FrameType::InputEnd, "");
  // Seven single bytes make the five-byte header and only "he" of "hello", so there is no frame to
  // give yet.
  for (char c : two.substr(0, 7)) decoder.feed(Bytes(1, c));
  EXPECT_TRUE(std::holds_alternative<FrameDecoder::NeedMore>(decoder.next()));
  decoder.feed(two.substr(7));
  EXPECT_EQ(std::get<Frame>(decoder.next()), (Frame{1, "hello"}));
  EXPECT_EQ(std::get<Frame>(decoder.next()), (Frame{2, ""}));
  EXPECT_TRUE(std::holds_alternative<FrameDecoder::NeedMore>(decoder.next()));

  // The length is 0x11, 17, one above the limit of 16. The header alone is enough to refuse it,
  // before any payload comes.
  decoder.feed(Bytes("\x01\0\0\0\x11", 5));
  EXPECT_TRUE(std::holds_alternative<FrameDecoder::TooLong>(decoder.next()));
  // A refusal is final: the decoder does not look for a new frame start, so even a good frame
  // after it gives TooLong.
  decoder.feed(encode_frame(FrameType::Input, "x"));
  EXPECT_TRUE(std::holds_alternative<FrameDecoder::TooLong>(decoder.next()));
}

// The first newline ends the token part, and without one there is no hello. A bad run number, such
// as one past 64 bits, loses only the number. An empty token still parses; same_token is what
// turns it down.
TEST(Hello, ReadsTokenRunAndCommand) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  struct Case {
    Bytes payload;
    std::optional<Hello> expected;
  } cases[] = {
      {token + ".3\nrsync --server .", Hello{token, 3, "rsync --server ."}},
      {token + "\nrsync", Hello{token, std::nullopt, "rsync"}},
      {token + ".+7\n", Hello{token, 7, ""}},
      {token + ".18446744073709551615\nx", Hello{token, 18'446'744'073'709'551'615u, "x"}},
      {token + ".18446744073709551616\nx", Hello{token, std::nullopt, "x"}},
      {token + ".-1\nx", Hello{token, std::nullopt, "x"}},
      {token + ".\nx", Hello{token, std::nullopt, "x"}},
      {token + ".+\nx", Hello{token, std::nullopt, "x"}},
      {token + ".1a\nx", Hello{token, std::nullopt, "x"}},
      {token + ".1.2\nx", Hello{token, std::nullopt, "x"}},
      {token + ".4\na\nb", Hello{token, 4, "a\nb"}},
      {"\nx", Hello{"", std::nullopt, "x"}},
      {token + ".3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hello(c.payload), c.expected) << c.payload;
}

TEST(Hello, TokensMatchOnlyWhole) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(same_token(token, token));
  std::string wrong = token;
  wrong[31] = '0';
  EXPECT_FALSE(same_token(wrong, token));
  EXPECT_FALSE(same_token(token.substr(0, 31), token));
  EXPECT_FALSE(same_token(token + "0", token));
  EXPECT_FALSE(same_token("", token));
}

}  // namespace
}  // namespace tessaly::rsync
