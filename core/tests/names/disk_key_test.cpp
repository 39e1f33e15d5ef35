// How a disk of this computer compares names: by their bytes, unless the
// disk is case-blind; and whether a name is in composed form.
#include <gtest/gtest.h>

#include <string>

#include "names/names.h"

namespace tessaly::names {
namespace {

struct KeyCase {
  const char* label;
  std::string a;
  std::string b;
  bool same_on_case_blind;
};

// "é" composed (U+00E9) and decomposed (e + U+0301); "ß" meets "SS".
const KeyCase KEY_CASES[] = {
    {"letter_case", "Readme", "README", true},
    {"composed_decomposed", "caf\xC3\xA9", "cafe\xCC\x81", true},
    {"sharp_s", "stra\xC3\x9F" "e", "STRASSE", true},
    {"latin1_and_utf8_twin", "caf\xE9", "caf\xC3\xA9", true},
    {"different_names", "a.txt", "b.txt", false},
};

TEST(DiskKey, FoldsOnlyOnACaseBlindDisk) {
  for (const auto& c : KEY_CASES) {
    SCOPED_TRACE(c.label);
    const std::string a = text(c.a);
    const std::string b = text(c.b);
    EXPECT_EQ(disk_key(a, true) == disk_key(b, true), c.same_on_case_blind);
    EXPECT_EQ(disk_key(a, false) == disk_key(b, false), a == b) << "other disks compare bytes";
  }
}

TEST(DiskKey, TellsComposedNames) {
  EXPECT_TRUE(is_composed("notes.txt"));
  EXPECT_TRUE(is_composed("caf\xC3\xA9"));
  EXPECT_FALSE(is_composed("cafe\xCC\x81"));
  EXPECT_FALSE(is_composed("caf\xE9")) << "not UTF-8";
  EXPECT_TRUE(is_composed(""));
}

}  // namespace
}  // namespace tessaly::names
