// Text helpers the legacy readers share; private to the module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly::legacy::detail {

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);
inline std::string path_text(const std::filesystem::path& path) {
  return lossy_text(path.native());
}

// The text without Unicode white space at either end.
std::string trimmed(std::string_view text);

}  // namespace tessaly::legacy::detail
