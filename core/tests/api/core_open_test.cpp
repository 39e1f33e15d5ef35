// Where the opened core looks for the user's SSH keys.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/core.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// HOME as a case wants it for the length of a test, then as it was.
class ScopedHome {
 public:
  explicit ScopedHome(const std::optional<std::string>& value) {
    if (const char* old = ::getenv("HOME")) old_ = old;
    if (value) {
      ::setenv("HOME", value->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ~ScopedHome() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ScopedHome home(c.home);
    EXPECT_EQ(ssh_folder_of_opened_core(dir), c.expected);
  }
}

}  // namespace
}  // namespace tessaly
