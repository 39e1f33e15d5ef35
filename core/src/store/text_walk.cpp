// Scalar values through ICU's UTF-8 macros, which follow the Unicode
// practice of one replacement per maximal ill-formed subpart.
#include "store/text_walk.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tessaly::store_text {

Scalar next_scalar(std::string_view text, std::size_t at) {
  // A window of at most four bytes keeps ICU's 32-bit offsets in range
  // whatever the length of the text.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
  const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - at));
  std::int32_t offset = 0;
  UChar32 value = 0;
  U8_NEXT(bytes, offset, window, value);
  return {value < 0 ? -1 : value, static_cast<std::size_t>(offset)};
}

bool is_white(std::int32_t value) { return value >= 0 && u_isUWhiteSpace(value); }

std::vector<std::string_view> white_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Scalar scalar = next_scalar(text, at);
    if (is_white(scalar.value)) {
      if (at > start) words.push_back(text.substr(start, at - start));
      start = at + scalar.length;
    }
    at += scalar.length;
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

}  // namespace tessaly::store_text
