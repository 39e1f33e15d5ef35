// Counting what a server's log says, for tests.
#pragma once

#include <cstddef>
#include <string>

namespace tessaly::testing {

// How many times `what` stands in `text`.
inline std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace tessaly::testing
