// The older version's scrambled secrets, read with a key made up for this
// target alone (the program's own key is never built in here). The input is
// scrambled with that key first, so that what the reader takes apart is the
// fuzzer's choice:
// - any version, flags and body: the check flag never reads; a plain body
//   reads as itself past its noise byte, a hashed one only with its digest;
//   nothing inflates beyond what an older file could hold;
// - a secret laid out as the older version wrote it (noise, then optionally
//   compressed and digested) reads back as exactly that secret.
#include <openssl/sha.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "legacy/legacy.h"

namespace {

using namespace tessaly;

constexpr legacy::SecretKey TEST_KEY = 0x5a17'c0de'0f1e'e7edull;
constexpr unsigned char VERSION = 3, COMPRESSED = 1, CHECKSUM = 2, HASHED = 4;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "legacy_secrets: %s\n", what);
    std::abort();
  }
}

// The older version's scrambling of everything after the version and flags.
std::string scrambled(unsigned char version, unsigned char flags, std::string_view plain) {
  std::string out;
  out.push_back(static_cast<char>(version));
  out.push_back(static_cast<char>(flags));
  unsigned char before = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto key_byte = static_cast<unsigned char>(TEST_KEY >> (8 * (i % 8)));
    const auto s =
        static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) ^ before ^ key_byte);
    out.push_back(static_cast<char>(s));
    before = s;
  }
  return out;
}

std::string sha1(std::string_view bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string compressed(std::string_view secret) {
  if (secret.empty()) return std::string(4, '\0');
  uLongf room = compressBound(static_cast<uLong>(secret.size()));
  std::string stream(room, '\0');
  require(compress(reinterpret_cast<Bytef*>(stream.data()), &room,
                   reinterpret_cast<const Bytef*>(secret.data()),
                   static_cast<uLong>(secret.size())) == Z_OK,
          "zlib would not compress");
  stream.resize(room);
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>(secret.size() >> shift));
  return out + stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned char mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (mode & 0x80) {
    // A secret as the older version wrote it.
    const unsigned char flags = mode & (COMPRESSED | HASHED);
    std::string body = (flags & COMPRESSED) ? compressed(rest) : std::string(rest);
    if (flags & HASHED) body = sha1(body) + body;
    const std::string noise(1, static_cast<char>(mode));
    auto secret = legacy::unscramble_secret(scrambled(VERSION, flags, noise + body), TEST_KEY);
    require(secret.has_value(), "a secret as written does not read");
    require(*secret == rest, "a secret reads back as other bytes");
    return 0;
  }

  // Any version, flags and body.
  const auto version = static_cast<unsigned char>(rest[0]);
  const auto flags = static_cast<unsigned char>(mode);
  const std::string_view plain = rest.substr(1);
  auto secret = legacy::unscramble_secret(scrambled(version, flags, plain), TEST_KEY);
  if (!secret) return 0;
  require(version == VERSION && !plain.empty(), "a secret of another version or of nothing");
  require(!(flags & CHECKSUM), "a secret read past a check not understood");
  std::string_view after = plain.substr(1);
  if (flags & HASHED) {
    require(after.size() >= SHA_DIGEST_LENGTH &&
                sha1(after.substr(SHA_DIGEST_LENGTH)) == after.substr(0, SHA_DIGEST_LENGTH),
            "a hashed secret read without its digest");
    after.remove_prefix(SHA_DIGEST_LENGTH);
  }
  if (flags & COMPRESSED) {
    require(secret->size() <= legacy::FILE_LIMIT, "a secret inflated past the limit");
  } else {
    require(*secret == after, "a plain secret reads as other bytes");
  }
  return 0;
}
