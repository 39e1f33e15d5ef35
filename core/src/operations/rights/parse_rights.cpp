/*
 * Turns typed text into mode bits, or into nothing when it fits neither form. Text is trimmed,
 * then tested for the octal form; what passes that test is read as a number only, and everything
 * else goes to the letters. A number too large is therefore refused without a second try.
 */
#include "operations/rights/parse_rights.h"

#include <array>

#include "names/names.h"

namespace tessaly {
namespace {

constexpr std::size_t MAX_OCTAL_DIGITS = 5;
// The first value above the twelve mode bits: 7777 passes, 10000 is refused although it has only
// five digits.
constexpr std::uint32_t MODE_LIMIT = 010000;
constexpr std::string_view TYPE_LETTERS = "-dlcbps";
constexpr std::size_t LETTERS = 9;
constexpr std::size_t PERMISSION_DIGITS = 3;

// The third letter of each triple: the execute bit, and the special bit that
// its lower-case form adds to execute and its upper-case form sets alone.
struct ThirdLetter {
  char with_execute;
  char alone;
  std::uint32_t special;
};
// Indexed by the triple's place in the text, so the order must stay owner, group, others.
constexpr std::array<ThirdLetter, 3> THIRD = {{
    {'s', 'S', 04000},  // owner: set-user-id
    {'s', 'S', 02000},  // group: set-group-id
    {'t', 'T', 01000},  // others: sticky
}};

bool is_octal_form(std::string_view text) {
  if (text.empty() || text.size() > MAX_OCTAL_DIGITS) return false;
  for (char c : text) {
    if (c < '0' || c > '7') return false;
  }
  return true;
}

// Expects text that passed is_octal_form, as digits are not checked here: 755 runs through 7, 61
// and 493.
std::optional<std::uint32_t> octal(std::string_view text) {
  std::uint32_t mode = 0;
  for (char c : text) mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
  if (mode >= MODE_LIMIT) return std::nullopt;
  return mode;
}

std::optional<std::uint32_t> letters(std::string_view text) {
  // Only a tenth character makes the first one a type letter; in nine letters a leading dash means
  // no read for the owner.
  if (text.size() == LETTERS + 1 && TYPE_LETTERS.find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  if (text.size() != LETTERS) return std::nullopt;
  std::uint32_t mode = 0;
  for (std::size_t triple = 0; triple < 3; ++triple) {
    // Shifts of 6, 3 and 0 place the triples: the group's w is 2 shifted by 3, octal 020.
    const std::uint32_t shift = static_cast<std::uint32_t>(2 - triple) * 3;
    const char read = text[triple * 3];
    const char write = text[triple * 3 + 1];
    const char execute = text[triple * 3 + 2];
    if (read == 'r') {
      mode |= 4u << shift;
    } else if (read != '-') {
      return std::nullopt;
    }
    if (write == 'w') {
      mode |= 2u << shift;
    } else if (write != '-') {
      return std::nullopt;
    }
    const ThirdLetter& third = THIRD[triple];
    if (execute == 'x') {
      mode |= 1u << shift;
    } else if (execute == third.with_execute) {
      // So rwsr-xr-x gives 4755, while rwSr-xr-x gives 4655.
      mode |= (1u << shift) | third.special;
    } else if (execute == third.alone) {
      mode |= third.special;
    } else if (execute != '-') {
      return std::nullopt;
    }
  }
  return mode;
}

}  // namespace

bool names_special_bits(std::string_view text) {
  const std::string_view trimmed = names::trim_white(text);
  // Tests that octal gave a value, not that it is nonzero: 0000 counts, 10000 does not.
  return is_octal_form(trimmed) && trimmed.size() > PERMISSION_DIGITS && octal(trimmed);
}

std::optional<std::uint32_t> parse_rights(std::string_view text) {
  const std::string_view trimmed = names::trim_white(text);
  if (is_octal_form(trimmed)) return octal(trimmed);
  return letters(trimmed);
}

}  // namespace tessaly
