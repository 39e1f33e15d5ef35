/*
 * Checks that first_inside finds a domain in the table lying at or below one of the given paths,
 * and finds none otherwise.
 */
#include <gtest/gtest.h>

#include "domains/domain.h"

namespace tessaly::domains {
namespace {

TEST(FirstInside, FindsADomainAtOrUnderAPath) {
  DomainTable table;
  table["/srv/www/site"] = Domain{"/srv/www/site", "https://site.example", "/srv/www/site"};
  table["/srv/other"] = Domain{"/srv/other", "https://other.example", "/srv/other"};

  EXPECT_EQ(first_inside(table, {"/srv/www"})->url, "https://site.example");
  EXPECT_EQ(first_inside(table, {"/srv/www/site/"})->url, "https://site.example");
  EXPECT_EQ(first_inside(table, {"/tmp", "/srv/other"})->url, "https://other.example");
  EXPECT_FALSE(first_inside(table, {"/srv/www/site/blog"}));  // inside a domain is not above it
  // "/srv/ot" begins the text "/srv/other" but is not a folder above it, so nothing matches.
  EXPECT_FALSE(first_inside(table, {"/srv/ot"}));
  EXPECT_FALSE(first_inside(table, {}));
  EXPECT_FALSE(first_inside({}, {"/"}));
}

}  // namespace
}  // namespace tessaly::domains
