// The typed-mode reader over any text: it never crashes, gives only the low
// twelve mode bits, and each mode it gives reads back from its octal and
// letter forms.
#include "operations/rights/parse_rights.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "store_round_trip.h"

namespace {

using tessaly::fuzzing::require;

constexpr const char* TARGET = "parse_rights";

// Builds the nine letters that ls shows for a mode, one triple each for owner, group and others.
// 04755 gives "rwsr-xr-x" and 01644 gives "rw-r--r-T".
std::string letters(std::uint32_t mode) {
  std::string out = "---------";
  const char* read_write = "rw";
  for (int triple = 0; triple < 3; ++triple) {
    const int shift = (2 - triple) * 3;
    if (mode & (4u << shift)) out[triple * 3] = read_write[0];
    if (mode & (2u << shift)) out[triple * 3 + 1] = read_write[1];
    const bool execute = mode & (1u << shift);
    // Shifts from setuid (04000) to setgid (02000) to sticky (01000) as the triples advance.
    const std::uint32_t special = 04000u >> triple;
    const char lower = triple == 2 ? 't' : 's';
    const char upper = triple == 2 ? 'T' : 'S';
    if (mode & special) {
      // The special bit shares the execute letter's place, so case keeps the execute bit: lower
      // when it is set, upper when not.
      out[triple * 3 + 2] = execute ? lower : upper;
    } else if (execute) {
      out[triple * 3 + 2] = 'x';
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto mode = tessaly::parse_rights(text);
  if (!mode) return 0;
  require(*mode < 010000, TARGET, "more than the mode bits");
  // The bound checked above leaves at most four octal digits, so they fit with their NUL.
  char octal[8];
  // No leading zeros are printed, so the reader must also take short forms such as "0" or "44".
  std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(*mode));
  require(tessaly::parse_rights(octal) == mode, TARGET, "the octal form reads otherwise");
  require(tessaly::parse_rights(letters(*mode)) == mode, TARGET, "the letters read otherwise");
  require(tessaly::parse_rights("d" + letters(*mode)) == mode, TARGET, "a type letter changes it");
  return 0;
}
