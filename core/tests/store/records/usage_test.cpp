// The numbers of a version text and the address of the launch count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/news_usage.h"

namespace tessaly {
namespace {

// Each part is trimmed and may have one plus sign, so " 10 . +3 .x" gives 10, 3 and 0. The largest
// 32-bit value is still read; one more gives 0. The no-break space stands in a literal of its own
// because the 5 after it would otherwise be read as part of the hex escape.
TEST(UsageVersionNumbers, OneNumberPerPartAndZeroForWhatIsNoNumber) {
  const struct {
    const char* text;
    std::vector<std::uint32_t> numbers;
  } cases[] = {
      {"26.2.0", {26, 2, 0}},
      {"", {0}},
      {" 10 . +3 .x", {10, 3, 0}},
      {"+", {0}},
      {"++1", {0}},
      {"-1", {0}},
      {"007", {7}},
      {"1..2", {1, 0, 2}},
      {"1.", {1, 0}},
      {"4294967295", {4294967295u}},
      {"4294967296", {0}},
      {"1 2", {0}},
      {"\xC2\xA0"
       "5",
       {5}},
  };
  for (const auto& c : cases) EXPECT_EQ(usage::version_numbers(c.text), c.numbers) << c.text;
}

// A missing second number is filled with 0, so "15" gives "15.0"; whatever follows the second is
// left out.
TEST(UsageSystemVersion, FirstTwoNumbers) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"26.2.0", "26.2"}, {"10.0.22631", "10.0"}, {"15", "15.0"},
      {"", "0.0"},        {"x.5", "0.5"},         {"6.1.0-13-amd64", "6.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(usage::system_version(c.text), c.shown) << c.text;
}

TEST(UsageCountAddress, JoinsTheSixPartsAndTheCleanedVersion) {
  const std::string base = "https://count.example.com/launch";
  const std::string id = "3f2a9c1e7b4d4e8fa0b1c2d3e4f5a6b7";
  const struct {
    UsageContext context;
    const char* id;
    std::string address;
  } cases[] = {
      {{"2.0.0", "26.2.0", "fr_FR"},
       id.c_str(),
       base + "?cache=2_26.2_x86/64_free_" + id + "_fr/FR&v=2.0.0"},
      {{"2.0.0 (beta-1)", "15", "en"},
       id.c_str(),
       base + "?cache=2_15.0_x86/64_free_" + id + "_en&v=2.0.0beta1"},
      {{"2.1\xC3\x9F", "", "pt-BR_x"},
       "a-b_c",
       base + "?cache=2_0.0_x86/64_free_a/b/c_pt/BR/x&v=2.1"},
      {{"", "1.2", ""}, "", base + "?cache=2_1.2_x86/64_free__&v="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usage::count_address(base, c.context, c.id), c.address) << c.context.app_version;
  }
}

}  // namespace
}  // namespace tessaly
