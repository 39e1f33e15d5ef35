#include "legacy/text.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "names/names.h"

namespace tessaly::legacy::detail {

std::string lossy_text(std::string_view bytes) { return names::utf8_lossy(bytes); }

std::string trimmed(std::string_view text) { return std::string(names::trim_white(text)); }

}  // namespace tessaly::legacy::detail
