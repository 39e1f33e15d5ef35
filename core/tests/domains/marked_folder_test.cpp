// The domain whose marker folder a path is or lies in, by the path alone.
#include <gtest/gtest.h>

#include "domains/domain.h"

namespace tessaly {
namespace {

TEST(MarkedFolder, TheFolderBeforeTheFirstWholeMarkerComponent) {
  struct Case {
    const char* path;
    std::optional<Bytes> folder;
  } cases[] = {
      {"/home/u/site/.vellonDomain/config.xml", "/home/u/site"},
      {"/home/u/site/.vellonDomain", "/home/u/site"},
      {"/home/u/site/.vellonDomain/", "/home/u/site"},
      {"/.vellonDomain", "/"},
      {"/.vellonDomain/a/.vellonDomain", "/"},
      {".vellonDomain/config.xml", ""},
      {"www/.vellonDomain", "www"},
      {"a//.vellonDomain", "a/"},
      {"/home/u/.vellonDomainX", std::nullopt},
      {"/home/u/x.vellonDomain/y", std::nullopt},
      {"/home/u/site", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(domains::marked_folder(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace tessaly
