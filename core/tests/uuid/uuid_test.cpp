#include "uuid/uuid.h"

#include <gtest/gtest.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <set>

#include "local/local.h"
#include "runtime/runtime.h"
#include "support/wait.h"

namespace {

// While set, the system gives no randomness: this program's getentropy
// stands in front of the C library's.
std::atomic<bool> entropy_fails{false};

}  // namespace

extern "C" int getentropy(void* buffer, size_t length) {
  if (entropy_fails || length > 256) {
    errno = entropy_fails ? ENOSYS : EIO;
    return -1;
  }
  auto* at = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t n = ::getrandom(at, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    at += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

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
    EXPECT_TRUE(uuid::is_id(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, OnlyTheFormOfAnIdentifierIsOne) {
  const char* others[] = {
      "",
      "id_ed25519_tessaly",
      "0f2c1e7a-5b3d-4c8e-9a10-3e4f5a6b7c8",    // one digit short
      "0f2c1e7a-5b3d-4c8e-9a10-3e4f5a6b7c8d0",  // one too many
      "0F2C1E7A-5B3D-4C8E-9A10-3E4F5A6B7C8D",   // upper case
      "0f2c1e7a-5b3d-1c8e-9a10-3e4f5a6b7c8d",   // another version
      "0f2c1e7a-5b3d-4c8e-7a10-3e4f5a6b7c8d",   // another variant
      "0f2c1e7a_5b3d-4c8e-9a10-3e4f5a6b7c8d",
      "0f2c1e7g-5b3d-4c8e-9a10-3e4f5a6b7c8d",
  };
  EXPECT_TRUE(uuid::is_id("0f2c1e7a-5b3d-4c8e-9a10-3e4f5a6b7c8d"));
  for (const char* other : others) EXPECT_FALSE(uuid::is_id(other)) << other;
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

TEST(Uuid, NoRandomnessEndsTheCallWithThatFailure) {
  api::Runtime rt;
  entropy_fails = true;
  auto named = testing::run_call<std::string>(
      rt, []() -> asio::awaitable<Result<std::string>> { co_return uuid::new_id(); });
  auto lot = testing::run_call<std::string>(
      rt, []() -> asio::awaitable<Result<std::string>> { co_return uuid::random_name(); });
  entropy_fails = false;
  for (const auto& outcome : {named, lot}) {
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "the system's randomness");
  }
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

}  // namespace
}  // namespace tessaly
