// Test accounts: made unprivileged under our own names, removed at the end,
// and swept up after a test process that crashed.
#include "support/test_accounts.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/sshd_tools.h"
#include "testbed/bed.h"

namespace tessaly::testing {
namespace {

namespace fs = std::filesystem;

bool account_exists(const std::string& name) { return ::getpwnam(name.c_str()) != nullptr; }

TEST(TestAccounts, MakesUnprivilegedAccountsWithHomesInItsFolder) {
  TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
  std::string name;
  fs::path home;
  {
    TestAccounts accounts;
    const TestAccount& a = accounts.create();
    const TestAccount& b = accounts.create({.shell = "/bin/sh"});
    name = a.name;
    home = a.home;
    EXPECT_NE(a.name, b.name);
    EXPECT_EQ(a.name.rfind(TEST_ACCOUNT_PREFIX, 0), 0u);

    const passwd* pw = ::getpwnam(a.name.c_str());
    ASSERT_NE(pw, nullptr);
    EXPECT_NE(pw->pw_uid, 0u);
    EXPECT_EQ(pw->pw_uid, a.uid);
    EXPECT_EQ(fs::path(pw->pw_dir), a.home);
    EXPECT_EQ(std::string(pw->pw_shell), "/bin/bash");
    EXPECT_EQ(std::string(::getpwnam(b.name.c_str())->pw_shell), "/bin/sh");
    EXPECT_EQ(a.home.parent_path().parent_path(), accounts.folder());

    struct stat st {};
    ASSERT_EQ(::stat(a.home.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, a.uid);
    // The account itself can reach and write its home.
    ToolResult touch =
        run_tool({"setpriv", "--reuid", std::to_string(a.uid), "--regid", std::to_string(a.gid),
                  "--clear-groups", "touch", (a.home / "mine").string()});
    EXPECT_TRUE(touch.ok()) << touch.describe();
  }
  EXPECT_FALSE(account_exists(name));
  EXPECT_FALSE(fs::exists(home));
}

TEST(TestAccounts, RemovingAnAccountEndsItsProcesses) {
  TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
  auto accounts = std::make_unique<TestAccounts>();
  const TestAccount& a = accounts->create();
  ChildProcess lingering({"setpriv", "--reuid", std::to_string(a.uid), "--regid",
                          std::to_string(a.gid), "--clear-groups", "sleep", "30"});
  // Until setpriv has changed its user, the process is root's and no end of
  // the account's processes would find it.
  ASSERT_TRUE(eventually([&] {
    auto e = process_entry(lingering.pid());
    return e && e->uid == a.uid;
  }));
  const std::string name = a.name;
  accounts.reset();
  EXPECT_TRUE(lingering.wait_for(std::chrono::seconds(5))) << "the account's process lives on";
  EXPECT_FALSE(account_exists(name));
}

// Run on its own by the next test: makes an account, then dies as a crash
// would, without removing it. It does nothing unless that test asked for it.
TEST(TestAccountsCrash, DISABLED_MakesAnAccountAndDies) {
  if (!std::getenv("TESSALY_TEST_CRASH_AFTER_ACCOUNT")) GTEST_SKIP() << "a helper of another test";
  auto* accounts = new TestAccounts;  // never deleted: no clean-up may run
  std::printf("account=%s\n", accounts->create().name.c_str());
  std::fflush(stdout);
  std::_Exit(3);
}

TEST(TestAccounts, AccountsOfACrashedProcessAreSweptAndNeighboursKept) {
  TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
  TestAccounts mine;
  const TestAccount& kept = mine.create();
  // Neighbours starting meanwhile would sweep the crashed process's account first.
  TestAccounts::SweepsHeld held;

  ProcessOptions crash;
  crash.env["TESSALY_TEST_CRASH_AFTER_ACCOUNT"] = "1";
  ToolResult crashed =
      run_tool({fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                "--gtest_filter=TestAccountsCrash.DISABLED_MakesAnAccountAndDies"},
               crash);
  ASSERT_EQ(crashed.status, 3) << crashed.describe();
  auto at = crashed.out.find("account=");
  ASSERT_NE(at, std::string::npos) << crashed.describe();
  const std::string left = crashed.out.substr(at + 8, crashed.out.find('\n', at) - at - 8);
  ASSERT_TRUE(account_exists(left)) << "the crashed process left no account behind";

  auto swept = TestAccounts::remove_stale(held);
  EXPECT_NE(std::find(swept.begin(), swept.end(), left), swept.end());
  EXPECT_FALSE(account_exists(left));
  EXPECT_TRUE(account_exists(kept.name)) << "a live process's account was swept";
}

}  // namespace
}  // namespace tessaly::testing
