// The secrets of older project files: their base64 text, the older format's
// unscrambling with its digest and compression, and the key of the build.
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "legacy/legacy.h"
#include "names/names.h"

namespace tessaly::legacy {
namespace {

// BUILD_SECRET_KEY: the key the build was given, or none.
#include "legacy_secret_key.inc"

constexpr std::string_view ASCII_WHITE = " \t\n\f\r";

constexpr unsigned char VERSION = 3;
constexpr unsigned char COMPRESSED = 1;
constexpr unsigned char CHECKSUM = 2;  // a check this program does not read
constexpr unsigned char HASHED = 4;
constexpr std::size_t SHA1_SIZE = 20;
constexpr std::size_t LENGTH_SIZE = 4;
constexpr std::size_t INFLATE_CHUNK = 16 * 1024;

// The 6-bit value of a base64 character of the standard alphabet, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Canonical base64: every spare bit of the last group zero. Padded, the
// text comes in whole groups of four, the last of which may end in one or
// two "="; unpadded, there is no "=" and the last group has two or three
// characters.
std::optional<std::string> base64(std::string_view text, bool padded) {
  std::size_t filling = 0;
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    while (filling < 2 && filling < text.size() && text[text.size() - 1 - filling] == '=')
      ++filling;
    text.remove_suffix(filling);
  } else if (text.size() % 4 == 1) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return bytes;
}

std::optional<std::array<unsigned char, SHA1_SIZE>> sha1(std::string_view bytes) {
  std::array<unsigned char, SHA1_SIZE> digest;
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1 ||
      size != SHA1_SIZE)
    return std::nullopt;
  return digest;
}

// The zlib stream inflated to its end (one cut short fails), never to more
// than an older file could hold; what follows its end is not looked at.
std::optional<std::string> inflated(std::string_view stream) {
  if (stream.size() > UINT_MAX) return std::nullopt;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char chunk[INFLATE_CHUNK];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(chunk, sizeof chunk - z.avail_out);
    if (out.size() > FILE_LIMIT) status = Z_MEM_ERROR;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

std::optional<SecretKey> build_secret_key() { return BUILD_SECRET_KEY; }

std::optional<std::string> unscramble_secret(std::string_view bytes, SecretKey key) {
  if (bytes.size() <= 2 || static_cast<unsigned char>(bytes[0]) != VERSION) return std::nullopt;
  const auto flags = static_cast<unsigned char>(bytes[1]);
  std::string plain(bytes.substr(2));
  unsigned char before = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto scrambled = static_cast<unsigned char>(plain[i]);
    const auto key_byte = static_cast<unsigned char>(key >> (8 * (i % 8)));
    plain[i] = static_cast<char>(scrambled ^ before ^ key_byte);
    before = scrambled;
  }
  std::string_view rest(plain);
  rest.remove_prefix(1);  // the noise that made equal secrets differ

  if (flags & CHECKSUM) return std::nullopt;
  if (flags & HASHED) {
    if (rest.size() < SHA1_SIZE) return std::nullopt;
    const std::string_view stored = rest.substr(0, SHA1_SIZE);
    rest.remove_prefix(SHA1_SIZE);
    const auto digest = sha1(rest);
    if (!digest || std::memcmp(digest->data(), stored.data(), SHA1_SIZE) != 0) return std::nullopt;
  }
  if (flags & COMPRESSED) {
    if (rest.size() < LENGTH_SIZE) return std::nullopt;
    if (rest.size() == LENGTH_SIZE && rest == std::string_view("\0\0\0\0", LENGTH_SIZE))
      return std::string();
    // The length is not needed: the stream tells its own end.
    return inflated(rest.substr(LENGTH_SIZE));
  }
  return std::string(rest);
}

std::optional<std::string> decode_secret(std::string_view text,
                                         const std::optional<SecretKey>& key) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (ASCII_WHITE.find(c) == std::string_view::npos) compact.push_back(c);
  auto bytes = base64(compact, true);
  if (!bytes) bytes = base64(compact, false);
  if (!bytes) return std::nullopt;
  if (bytes->empty()) return std::string();
  if (!key) return std::nullopt;
  auto secret = unscramble_secret(*bytes, *key);
  if (!secret || !names::is_utf8(*secret)) return std::nullopt;
  return secret;
}

std::optional<std::string> decode_secret(std::string_view text) {
  return decode_secret(text, build_secret_key());
}

}  // namespace tessaly::legacy
