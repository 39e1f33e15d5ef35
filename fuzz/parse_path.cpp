// The path typed in the go-to-folder field, with the folder shown and the
// home: parse_path must give a normalised path for any bytes, and every
// path must survive being quoted as a shell word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "paths/paths.h"

namespace {

// Reads back one single-quoted word the way a POSIX shell does: literal
// bytes inside quotes, and an escaped quote between two quoted runs.
tessaly::Bytes unquote(std::string_view word) {
  tessaly::Bytes bytes;
  bool quoted = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (quoted) {
      if (c == '\'') {
        quoted = false;
      } else {
        bytes.push_back(c);
      }
    } else if (c == '\'') {
      quoted = true;
    } else if (c == '\\' && i + 1 < word.size() && word[i + 1] == '\'') {
      bytes.push_back('\'');
      ++i;
    } else {
      std::abort();  // an unquoted byte other than an escaped quote
    }
  }
  if (quoted) std::abort();
  return bytes;
}

// The next part of the input, up to a NUL byte or the end.
std::string_view take_part(std::string_view& rest) {
  std::size_t end = rest.find('\0');
  std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view typed = take_part(rest);
  const std::string_view current = take_part(rest);
  const std::string_view home = rest;

  const tessaly::Bytes path = tessaly::parse_path(typed, current, home);
  if (tessaly::paths::normalize(path) != path) std::abort();
  if (path.find("//") != tessaly::Bytes::npos) std::abort();

  for (std::string_view bytes : {typed, current, home, std::string_view(path)}) {
    if (unquote(tessaly::paths::quote(bytes)) != bytes) std::abort();
  }
  return 0;
}
