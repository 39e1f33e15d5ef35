// What every fuzz target of a store file checks: a body that reads from any
// JSON text writes a file that reads back to the same record and writes
// again to the same bytes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"

namespace tessaly::fuzzing {

inline void require(bool holds, const char* target, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
  }
}

template <class T, class Read, class Write>
void check_round_trip(const char* target, std::string_view input, Read read, Write write) {
  const auto parsed = json::parse(input);
  if (!parsed) return;
  json::Errors errors;
  const T value = read(*parsed, errors);
  if (!errors.ok()) return;

  const std::string text = write(value, 1);
  const auto again = json::parse(text);
  require(again.has_value(), target, "the written file is not JSON");
  json::Errors errors_again;
  const T back = read(*again, errors_again);
  require(errors_again.ok(), target, "the written file does not read");
  require(back == value, target, "the record read back differs");
  require(write(back, 1) == text, target, "a second write gives other bytes");
}

}  // namespace tessaly::fuzzing
