#include "legacy/text.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "names/names.h"

namespace tessaly::legacy::detail {

std::string lossy_text(std::string_view bytes) {
  if (names::is_utf8(bytes)) return std::string(bytes);
  constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size() + 16);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A window of at most four bytes keeps ICU's 32-bit offsets in range;
    // an ill-formed part is passed over as one maximal subpart.
    const auto* window = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(4, bytes.size() - at));
    std::int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(window, offset, length, c);
    if (c < 0) {
      text.append(REPLACEMENT);
    } else {
      text.append(bytes.substr(at, static_cast<std::size_t>(offset)));
    }
    at += static_cast<std::size_t>(offset);
  }
  return text;
}

std::string trimmed(std::string_view text) { return std::string(names::trim_white(text)); }

}  // namespace tessaly::legacy::detail
