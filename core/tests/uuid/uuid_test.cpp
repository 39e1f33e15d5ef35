#include "uuid/uuid.h"

#include <gtest/gtest.h>

#include <set>

#include "local/local.h"

namespace tessaly {
namespace {

TEST(Uuid, IdentifiersHaveTheVersionFourForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = uuid::new_id();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t pos : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[pos], '-') << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) continue;
      EXPECT_NE(std::string("0123456789abcdef").find(id[k]), std::string::npos) << id;
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, RandomNamesUseTheAlphabet) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::set<char> used;
  for (int i = 0; i < 2000; ++i) {
    std::string name = uuid::random_name();
    ASSERT_EQ(name.size(), 4u);
    for (char c : name) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << name;
      used.insert(c);
    }
  }
  EXPECT_EQ(used.size(), alphabet.size());  // 8000 draws reach every character
}

TEST(LocalPaths, NameSuffix) {
  struct Case {
    const char* path;
    const char* suffix;
    const char* want;
  };
  const Case cases[] = {
      {"/a/b.json", ".damaged", "/a/b.json.damaged"},
      {"/a/b/", ".damaged", "/a/b.damaged"},
      {"/", ".damaged", "/.damaged"},
      {"key", ".pub", "key.pub"},
      {"/home/u/.ssh/id_ed25519", ".pub", "/home/u/.ssh/id_ed25519.pub"},
      {"settings.json", ".tsy-partial", "settings.json.tsy-partial"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local::with_name_suffix(c.path, c.suffix).string(), c.want) << c.path;
  }
}

TEST(LocalPaths, KeptCopiesFolderIsFreshEachTime) {
  auto a = local::kept_copies_folder("/base", "");
  auto b = local::kept_copies_folder("/base", "");
  EXPECT_EQ(a.filename(), "site");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path().parent_path(), "/base/replaced");
  EXPECT_EQ(local::kept_copies_folder("/base", "www").filename(), "www");
}

}  // namespace
}  // namespace tessaly
