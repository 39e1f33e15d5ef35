// The things at the top of a site folder that a drop on a domain sends.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/site_contents.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(SiteContents, SendsWhatTheSiteHoldsAndSaysWhatStays) {
  testing::TempDir dir;
  const fs::path site = dir.path() / "site";
  fs::create_directories(site / "css");
  fs::create_directories(site / ".git");
  // The only candidate for a home page here, so its capitals show that the name is matched
  // whatever its case.
  testing::TempDir::write(site / "Index.PHP", "<?php");
  // Expected in neither list below: it is dropped without a word, while .git is reported as left.
  testing::TempDir::write(site / ".DS_Store", "");
  const auto contents = site_contents(site.string());
  ASSERT_TRUE(contents);
  // Full paths, compared in order: 'I' sorts before 'c' by byte value, so the file precedes the
  // folder.
  EXPECT_EQ(contents->items,
            (std::vector<std::string>{(site / "Index.PHP").string(), (site / "css").string()}));
  EXPECT_EQ(contents->left, (std::vector<std::string>{".git"}));

  fs::create_directories(dir.path() / "plain");
  testing::TempDir::write(dir.path() / "plain" / "readme.txt", "");
  // A folder that exists but has no home page gives the same nullopt as a missing one.
  EXPECT_EQ(site_contents((dir.path() / "plain").string()), std::nullopt) << "no home page";
  EXPECT_EQ(site_contents((dir.path() / "missing").string()), std::nullopt);
}

}  // namespace
}  // namespace tessaly
