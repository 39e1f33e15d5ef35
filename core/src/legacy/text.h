// Text helpers the legacy readers share; private to the module.
#pragma once

#include <filesystem>
#include <string>

#include "names/names.h"

namespace tessaly::legacy::detail {

// A local path as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
inline std::string path_text(const std::filesystem::path& path) {
  return names::utf8_lossy(path.native());
}

}  // namespace tessaly::legacy::detail
