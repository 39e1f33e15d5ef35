// The search for the domains under a folder the app moved: the command it
// runs and how its output is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domains/session_domains.h"

namespace tessaly::domains {
namespace {

TEST(MovedDomains, TheFolderIsOneWordThatFindNeverReadsAsAnExpression) {
  struct Case {
    Bytes folder;
    Bytes expected;
  };
  const Case cases[] = {
      {"/srv/www",
       "LC_ALL=C find '/srv/www' -maxdepth 3 -type d -name .vellonDomain -print0"},
      {"-delete", "LC_ALL=C find './-delete' -maxdepth 3 -type d -name .vellonDomain -print0"},
      {"/srv/it's", "LC_ALL=C find '/srv/it'\\''s' -maxdepth 3 -type d -name .vellonDomain -print0"},
  };
  for (const Case& c : cases) EXPECT_EQ(moved_domains_command(c.folder), c.expected) << c.folder;
}

TEST(MovedDomains, TheMarkersPrintedGiveTheirFoldersSortedByBytes) {
  const Bytes output("/w/b/.vellonDomain\0/w/a/.vellonDomain\0/w/x\0/w/.vellonDomainx\0"
                     "/w/a b/.vellonDomain\0",
                     82);
  const std::vector<Bytes> expected = {"/w/a", "/w/a b", "/w/b"};
  EXPECT_EQ(domain_folders_of(output), expected);
  EXPECT_TRUE(domain_folders_of("").empty());
}

}  // namespace
}  // namespace tessaly::domains
