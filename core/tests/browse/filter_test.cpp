/*
 * Checks name filtering in two steps: fold_filter turns the typed text into a folded text and a
 * flag for wildcards, and matches_filter tries that on a name as it is stored. Without a wildcard
 * the text may stand anywhere in the name.
 */
#include "browse/filter.h"

#include <gtest/gtest.h>

namespace tessaly::browse {
namespace {

TEST(NameFilter, FoldsAndTellsPatterns) {
  EXPECT_EQ(fold_filter("  Été "), (NameFilter{"ete", false}));
  EXPECT_EQ(fold_filter("prod*"), (NameFilter{"prod*", true}));
  EXPECT_EQ(fold_filter("a?c"), (NameFilter{"a?c", true}));
  EXPECT_EQ(fold_filter("   "), (NameFilter{"", false}));
}

TEST(NameFilter, Matches) {
  struct Case { const char* filter; const char* name; bool matches; };
  const Case cases[] = {
      {"", "anything", true},
      {"   ", "anything", true},
      {"prod", "my-PROD-server", true},
      {"prod", "pro", false},
      {"ecole", "École", true},
      {"strasse", "Straße", true},
      {"prod*", "production", true},
      {"prod*", "my-production", false},  // a pattern is of the whole name
      {"*.txt", "notes.TXT", true},
      {"?.txt", "ab.txt", false},
      {"?.txt", "é.txt", true},            // one character, not one byte
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*", "", true},
      {"x", "\xe9x", true},                // not UTF-8: read as Latin-1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_filter(fold_filter(c.filter), c.name), c.matches)
        << c.filter << " / " << c.name;
  }
}

// The missing 'b' makes every attempt fail, so a matcher that tried each way of sharing 5000
// letters among 200 stars would not finish.
TEST(NameFilter, ManyStarsStayFast) {
  std::string pattern(200, '*');
  pattern += "b";
  std::string text(5000, 'a');
  EXPECT_FALSE(matches_pattern(pattern, text));
}

}  // namespace
}  // namespace tessaly::browse
