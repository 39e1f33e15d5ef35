// The keys of a folder as the connection editor offers them, and the free
// name proposed for the app's own key.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "store/keys/tools.h"
#include "store/keys.h"
#include "support/temp_dir.h"

// A listing that fails on one entry, which no folder on a test machine's
// disk does on demand: this program's readdir stands before the C
// library's and, once armed, reports the next entry as failed after moving
// past it, as a 32-bit reader does with EOVERFLOW for an entry whose inode
// number does not fit.
namespace {
bool fail_next_entry = false;
std::string failed_entry;
}  // namespace

extern "C" struct dirent* readdir(DIR* listing) {
  using Readdir = struct dirent* (*)(DIR*);
  static const auto next = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
  struct dirent* entry = next(listing);
  if (!entry || !fail_next_entry) return entry;
  const std::string_view name = entry->d_name;
  if (name == "." || name == "..") return entry;
  fail_next_entry = false;
  failed_entry = name;
  errno = EOVERFLOW;
  return nullptr;
}

namespace tessaly {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> names_of(const std::vector<UserKey>& keys) {
  std::vector<std::string> names;
  for (const auto& key : keys) names.push_back(key.name);
  return names;
}

TEST(ListKeys, OffersPrivateKeysOnly) {
  TempDir dir;
  testing::keygen(dir / "id_ed25519", "ed25519", "");
  TempDir::write(dir / "known_hosts", "example.org ssh-ed25519 AAAA\n");
  TempDir::write(dir / "config", "Host *\n  User me\n");
  fs::copy_file(dir / "id_ed25519.pub", dir / "authorized_keys");
  fs::create_directory(dir / "sockets");

  const auto keys = store_keys::list_keys(dir.path());
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].name, "id_ed25519");
  EXPECT_EQ(keys[0].file, (dir / "id_ed25519").string());
  EXPECT_EQ(keys[0].fingerprint, testing::keygen_fingerprint(dir / "id_ed25519"));
}

TEST(ListKeys, PassesOverNamesEndingInPubWithoutReadingThem) {
  TempDir dir;
  testing::keygen(dir / "id", "ed25519", "");
  // Private keys all, but only the short name escapes the ".pub" rule.
  for (const char* name : {"copy.pub", ".pub", "pub"}) fs::copy_file(dir / "id", dir / name);
  EXPECT_EQ(names_of(store_keys::list_keys(dir.path())), (std::vector<std::string>{"id", "pub"}));
}

TEST(ListKeys, SortsByNameInTheOrderOfItemNames) {
  TempDir dir;
  testing::keygen(dir / "made", "ed25519", "");
  for (const char* name : {"key10", "key9", "Key2", "b", "A"})
    fs::copy_file(dir / "made", dir / name);
  fs::remove(dir / "made");
  EXPECT_EQ(names_of(store_keys::list_keys(dir.path())),
            (std::vector<std::string>{"A", "b", "Key2", "key9", "key10"}));
}

TEST(ListKeys, OffersALinkUnderItsOwnPathAndName) {
  TempDir elsewhere, dir;
  testing::keygen(elsewhere / "work", "ed25519", "");
  fs::create_symlink(elsewhere / "work", dir / "id_work");
  const auto keys = store_keys::list_keys(dir.path());
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].file, (dir / "id_work").string());
  EXPECT_EQ(keys[0].name, "id_work");
}

TEST(ListKeys, PassesOverAnEntryTheListingFailsToGive) {
  TempDir dir;
  testing::keygen(dir / "made", "ed25519", "");
  for (const char* name : {"id_a", "id_b", "id_c"}) fs::copy_file(dir / "made", dir / name);
  fs::remove(dir / "made");
  fs::remove(dir / "made.pub");

  fail_next_entry = true;
  const auto keys = store_keys::list_keys(dir.path());
  ASSERT_FALSE(fail_next_entry) << "the listing never read an entry";
  std::vector<std::string> expected{"id_a", "id_b", "id_c"};
  std::erase(expected, failed_entry);
  EXPECT_EQ(expected.size(), 2u);
  EXPECT_EQ(names_of(keys), expected);
}

TEST(ListKeys, FolderThatCannotBeListedGivesNone) {
  TempDir dir;
  TempDir::write(dir / "file", "x");
  EXPECT_TRUE(store_keys::list_keys(dir / "absent").empty());
  EXPECT_TRUE(store_keys::list_keys(dir / "file").empty());
}

struct FreeName {
  const char* name;
  std::vector<std::string> present;
  std::vector<std::string> dangling_links;
  std::string expected;
};

const FreeName FREE_NAMES[] = {
    {"empty_folder", {}, {}, "id_ed25519_tessaly"},
    {"public_half_takes_it", {"id_ed25519_tessaly.pub"}, {}, "id_ed25519_tessaly_2"},
    {"numbered_in_turn",
     {"id_ed25519_tessaly", "id_ed25519_tessaly_2", "id_ed25519_tessaly_3.pub"},
     {},
     "id_ed25519_tessaly_4"},
    {"dangling_link_takes_it", {}, {"id_ed25519_tessaly"}, "id_ed25519_tessaly_2"},
    {"first_free_wins", {"id_ed25519_tessaly_2"}, {}, "id_ed25519_tessaly"},
};

class FreeKeyFile : public ::testing::TestWithParam<FreeName> {};

TEST_P(FreeKeyFile, ProposesTheFirstNameNeitherHalfTakes) {
  TempDir dir;
  for (const auto& name : GetParam().present) TempDir::write(dir / name, "x");
  for (const auto& name : GetParam().dangling_links)
    fs::create_symlink(dir / "nowhere", dir / name);
  EXPECT_EQ(store_keys::free_key_file(dir.path()), (dir / GetParam().expected).string());
}

INSTANTIATE_TEST_SUITE_P(Folders, FreeKeyFile, ::testing::ValuesIn(FREE_NAMES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly
