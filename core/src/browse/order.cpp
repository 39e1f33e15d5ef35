// The comparison of two rows of a folder view.
#include "browse/order.h"

#include <bit>
#include <compare>

namespace tessaly::browse {
namespace {

int kind_rank(RowKind kind) {
  switch (kind) {
    case RowKind::Folder:
    case RowKind::LinkToFolder:
      return 0;
    case RowKind::File:
    case RowKind::LinkToFile:
      return 1;
    case RowKind::BrokenLink:
      return 2;
    case RowKind::Other:
      return 3;
  }
  return 3;
}

std::strong_ordering by_key(OrderKey key, const OrderFields& a, const OrderFields& b) {
  const auto result = key_number(key, a) <=> key_number(key, b);
  if (result != 0 || key != OrderKey::Kind) return result;
  return names::natural_cmp(names::kind_extension(a.folded), names::kind_extension(b.folded));
}

}  // namespace

std::strong_ordering name_cmp(const OrderFields& a, const OrderFields& b) {
  if (const auto by_key = names::natural_cmp(a.folded, b.folded); by_key != 0) return by_key;
  if (const auto by_marks = names::natural_cmp(a.marked, b.marked); by_marks != 0) return by_marks;
  return a.name <=> b.name;
}

bool folder_like(RowKind kind) { return kind == RowKind::Folder || kind == RowKind::LinkToFolder; }

std::uint64_t key_number(OrderKey key, const OrderFields& fields) {
  switch (key) {
    case OrderKey::Name:
      return 0;
    case OrderKey::Size:
      return folder_like(fields.kind) ? 0 : fields.size;
    case OrderKey::Modified:
      // Above every 32-bit time, so that a row without one goes first.
      return fields.modified ? (std::uint64_t{1} << 32) | *fields.modified : 0;
    case OrderKey::Kind:
      return static_cast<std::uint64_t>(kind_rank(fields.kind));
    case OrderKey::Rights:
      return fields.rights;
  }
  return 0;
}

namespace {

// A count, so that a larger one compares greater: one byte below 255,
// else 255 and four bytes.
char* put_count(std::size_t n, char* at) {
  if (n < 255) {
    *at++ = static_cast<char>(n);
    return at;
  }
  *at++ = static_cast<char>(0xFF);
  for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<char>((n >> shift) & 0xFF);
  return at;
}

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The natural key of a folded text. A digit run starts with '0', which
// compares with every other byte as each digit does; the bytes 0 and 1 are
// held as two bytes each, so that 0 can end a part of a key. Written in
// place: a byte takes at most four (a one-digit run).
void append_natural(std::string_view text, std::string& out) {
  const std::size_t was = out.size();
  out.resize(was + 4 * text.size() + 16);
  char* const start = out.data() + was;
  char* at = start;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!digit(c)) {
      if (c <= 1) *at++ = '\x01';
      *at++ = static_cast<char>(c <= 1 ? c + 1 : c);
      ++i;
      continue;
    }
    const std::size_t run = i;
    while (i < text.size() && text[i] == '0') ++i;
    const std::size_t digits = i;
    while (i < text.size() && digit(static_cast<unsigned char>(text[i]))) ++i;
    *at++ = '0';
    at = put_count(i - digits, at);
    for (std::size_t d = digits; d < i; d += 2) {
      const int high = text[d] - '0';
      const int low = d + 1 < i ? text[d + 1] - '0' : 0;
      *at++ = static_cast<char>(high << 4 | low);
    }
    at = put_count(digits - run, at);
  }
  out.resize(was + static_cast<std::size_t>(at - start));
}

}  // namespace

void append_sort_key(const Order& order, const OrderFields& fields, std::string& out) {
  if (order.key != OrderKey::Name) {
    const std::uint64_t number = key_number(order.key, fields);
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((number >> (56 - 8 * i)) & 0xFF);
    out.append(bytes, 8);
  }
  if (order.key == OrderKey::Kind) {
    append_natural(names::kind_extension(fields.folded), out);
    out.push_back('\0');
  }
  append_natural(fields.folded, out);
}

namespace {
constexpr std::uint32_t FOLDER_BIT = 1u << 31;
constexpr std::uint32_t KEY_BITS = FOLDER_BIT - 1;

// The byte of the key at `at`, 0 past its end.
std::uint64_t byte_at(std::string_view key, std::size_t at) {
  return at < key.size() ? static_cast<unsigned char>(key[at]) : 0;
}

// 31 bits of the key from `from_bit` on.
std::uint32_t bits_at(std::string_view key, std::size_t from_bit) {
  const std::size_t first = from_bit / 8;
  std::uint64_t word = 0;  // five bytes from the first, the first highest
  for (std::size_t i = 0; i < 5; ++i) word = word << 8 | byte_at(key, first + i);
  const std::size_t skip = from_bit % 8;  // of the 40 bits, those before from_bit
  return static_cast<std::uint32_t>((word >> (40 - skip - 31)) & KEY_BITS);
}
}  // namespace

std::uint64_t key_head(std::string_view key, std::size_t from_bit) {
  const std::size_t first = from_bit / 8;
  const std::size_t skip = from_bit % 8;
  std::uint64_t word = 0;  // eight bytes from the first
  for (std::size_t i = 0; i < 8; ++i) word = word << 8 | byte_at(key, first + i);
  if (skip == 0) return word;
  return word << skip | byte_at(key, first + 8) >> (8 - skip);
}

std::uint32_t key_window(const Order& order, std::string_view key, std::size_t from_bit,
                         bool folder_like) {
  const std::uint32_t folder = order.folders_first && !folder_like ? FOLDER_BIT : 0;
  return folder | bits_at(key, from_bit);
}

std::size_t common_bits(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i] ^ b[i]);
    if (x != 0) return i * 8 + static_cast<std::size_t>(std::countl_zero(x));
  }
  return n * 8;
}

std::uint32_t widen_window(std::uint32_t window, std::string_view reference, std::size_t from_bit,
                           std::size_t was_bit) {
  const std::size_t shift = was_bit - from_bit;
  const std::uint32_t folder = window & FOLDER_BIT;
  if (shift == 0) return window;
  if (shift >= 31) return folder | bits_at(reference, from_bit);
  const std::uint32_t shared = bits_at(reference, from_bit) >> (31 - shift) << (31 - shift);
  return folder | shared | ((window & KEY_BITS) >> shift);
}

int window_cmp(const Order& order, std::uint32_t a, std::uint32_t b) {
  // The folder bit orders whatever the direction; it is 0 for every row
  // when folders do not go first.
  if ((a ^ b) & FOLDER_BIT) return (a & FOLDER_BIT) ? 1 : -1;
  const std::uint32_t ka = a & KEY_BITS, kb = b & KEY_BITS;
  if (ka == kb) return 0;
  return (ka < kb) == order.ascending ? -1 : 1;
}

bool order_less(const Order& order, const OrderFields& a, const OrderFields& b) {
  if (order.folders_first && folder_like(a.kind) != folder_like(b.kind)) return folder_like(a.kind);

  std::strong_ordering result = by_key(order.key, a, b);
  // Equal keys fall back to the names, in the same direction as the key.
  if (result == 0) result = name_cmp(a, b);
  return order.ascending ? result < 0 : result > 0;
}

}  // namespace tessaly::browse
