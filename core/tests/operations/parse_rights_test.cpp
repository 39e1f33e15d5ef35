#include "operations/rights/parse_rights.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

TEST(ParseRights, ReadsOctalDigitsAndPermissionLetters) {
  const struct {
    std::string typed;
    std::optional<std::uint32_t> mode;
  } cases[] = {
      {"755", 0755},
      {"0755", 0755},
      {"  755\t", 0755},
      {"7777", 07777},
      {"07777", 07777},
      {"0", 0},
      {"10000", std::nullopt},
      {"000755", std::nullopt},  // six digits
      {"8", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"rwxr-xr-x", 0755},
      {"-rw-r--r--", 0644},
      {"drwxrwxrwt", 01777},
      {"lrwxrwxrwx", 0777},
      {"crw-rw----", 0660},
      {"brw-rw----", 0660},
      {"prw-------", 0600},
      {"srwxr-xr-x", 0755},
      {"---------", 0},
      {"rwsr-Sr-T", 07744},
      {"rwSrwsrwt", 07677},
      {" rwxr-xr-x ", 0755},
      {"rwxr-xr-", std::nullopt},
      {"qrwxr-xr-x", std::nullopt},
      {"rwxr-xr-q", std::nullopt},
      {"wrxr-xr-x", std::nullopt},
      {"rwtr-xr-x", std::nullopt},  // 't' only for the others
      {"rwxr-xr-s", std::nullopt},  // 's' not for the others
      {"RWXR-XR-X", std::nullopt},
      {"drwxr-xr-x-", std::nullopt},
      {"rwxr\xC3\xA9xr-x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rights(c.typed), c.mode) << '"' << c.typed << '"';
}

// Typed with a fourth digit, a mode says what its special bits are, even
// none; three digits and the letters leave the special bits they do not set.
TEST(ParseRights, AFourthDigitNamesTheSpecialBits) {
  const struct {
    const char* typed;
    bool names;
  } cases[] = {
      {"0644", true},   {" 2755 ", true}, {"00644", true},      {"644", false},
      {"4755x", false}, {"064", false},   {"rwsr-xr-x", false}, {"rw-r--r--", false},
      {"99999", false}, {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names_special_bits(c.typed), c.names) << '"' << c.typed << '"';
}

}  // namespace
}  // namespace tessaly
