// Where the opened core looks for the user's SSH keys, and where it makes a
// new one.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/core.h"
#include "support/child_run.h"
#include "support/local_state.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

fs::path ssh_folder_of_opened_core(const testing::TempDir& dir) {
  api::Runtime rt;
  auto platform = std::make_shared<testing::MemoryPlatform>();
  auto opened = testing::run_call<std::shared_ptr<Core>>(
      rt, [&] { return Core::open(rt, dir / "app", dir / "Downloads", platform); });
  if (!opened || !*opened) return "(the core did not open)";
  return (**opened)->store()->ssh_folder();
}

TEST(CoreOpen, TheSshFolderIsInHomeElseInTheAccountsHomeFolder) {
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const fs::path account_ssh = fs::path(account->pw_dir) / ".ssh";
  const struct {
    const char* name;
    std::optional<std::string> home;
    fs::path expected;
  } cases[] = {
      {"HOME set", "/somewhere/else", "/somewhere/else/.ssh"},
      {"HOME unset", std::nullopt, account_ssh},
      {"HOME empty", "", account_ssh},
  };
  // Each case with HOME as it says from the start of a run of its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!testing::in_child_with(c.name, {{"HOME", c.home}})) continue;
    testing::TempDir dir;
    EXPECT_EQ(ssh_folder_of_opened_core(dir), c.expected);
  }
}

unsigned rights_of_file(const fs::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return 01000000;  // no such thing
  return status.st_mode & 07777;
}

// The app's own key goes where the user's tools look for keys, under a free
// name, with OpenSSH's rights; the SSH folder is made private only when it
// is missing, and the key is then offered for every connection.
TEST(CoreOpen, ANewKeyGoesToTheUsersSshFolder) {
  testing::ScopedUmask mask(022);
  const struct {
    const char* name;
    std::optional<unsigned> ssh_before;  // the folder's rights, when it is there
    unsigned ssh_after;
  } cases[] = {{"no SSH folder yet", std::nullopt, 0700u},
               {"an SSH folder of the user's", 0750u, 0750u}};
  // Each case in a run of its own, whose HOME is a folder of this run's.
  testing::TempDir homes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!testing::in_child_with(c.name, {{"HOME", (homes / c.name).string()}})) continue;
    const fs::path home = ::getenv("HOME");
    testing::TempDir dir;
    const fs::path ssh = home / ".ssh";
    fs::create_directories(ssh.parent_path());
    if (c.ssh_before) {
      fs::create_directories(ssh);
      fs::permissions(ssh, fs::perms(*c.ssh_before));
      testing::TempDir::write(ssh / "id_ed25519_tessaly.pub", "an earlier key's public half");
    }
    api::Runtime rt;
    auto platform = std::make_shared<testing::MemoryPlatform>();
    auto opened = testing::run_call<std::shared_ptr<Core>>(
        rt, [&] { return Core::open(rt, dir / "app", dir / "Downloads", platform); });
    ASSERT_TRUE(opened && *opened);
    const std::shared_ptr<Core> core = **opened;

    const std::string file = core->free_key_file();
    EXPECT_EQ(file,
              (ssh / (c.ssh_before ? "id_ed25519_tessaly_2" : "id_ed25519_tessaly")).string());
    auto line = testing::completed<std::string>(
        [&](auto done) { core->create_key(file, std::nullopt, "me", done); });
    ASSERT_TRUE(line && *line) << (line && !*line ? (*line).error().fmt() : "");
    EXPECT_EQ(rights_of_file(ssh), c.ssh_after);
    EXPECT_EQ(rights_of_file(file), 0600u);
    EXPECT_EQ(rights_of_file(file + ".pub"), 0644u);
    EXPECT_FALSE(fs::exists(dir / "app" / "keys" / fs::path(file).filename()));

    auto keys = testing::completed<std::vector<UserKey>>([&](auto done) { core->user_keys(done); });
    ASSERT_TRUE(keys && *keys);
    ASSERT_EQ((*keys)->size(), 1u);
    EXPECT_EQ((*keys)->front().file, file);
  }
}

}  // namespace
}  // namespace tessaly
