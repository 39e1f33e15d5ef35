#include "uuid/uuid.h"

#include <unistd.h>

#include <array>
#include <cstdint>

namespace tessaly::uuid {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> draw() {
  static_assert(N <= 256, "getentropy gives at most 256 bytes a call");
  std::array<std::uint8_t, N> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0) throw RandomnessFailure();
  return bytes;
}

constexpr char kHex[] = "0123456789abcdef";
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string new_id() {
  auto bytes = draw<16>();
  // The 16 bytes are one 128-bit number with the first byte least significant,
  // so the most significant digit comes from the last byte.
  std::array<std::uint8_t, 32> digits{};
  for (std::size_t i = 0; i < 16; ++i) {
    std::uint8_t b = bytes[15 - i];
    digits[2 * i] = b >> 4;
    digits[2 * i + 1] = b & 0x0F;
  }
  digits[12] = 4;                         // version
  digits[16] = 0x8 | (digits[16] & 0x3);  // variant: top bits 1 and 0
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id.push_back('-');
    id.push_back(kHex[digits[i]]);
  }
  return id;
}

bool is_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  const char variant = text[19];
  return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

std::string random_name() {
  auto bytes = draw<4>();
  std::string name;
  name.reserve(4);
  for (std::uint8_t b : bytes) name.push_back(kAlphabet[b % 36]);
  return name;
}

}  // namespace tessaly::uuid
