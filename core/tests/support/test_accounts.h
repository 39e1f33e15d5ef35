// Unprivileged accounts that server tests sign in as, made with useradd under
// names no real account uses, and removed with everything they own.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace tessaly::testing {

// Every test account's name starts so; the server lets only these sign in.
inline constexpr std::string_view TEST_ACCOUNT_PREFIX = "tsyt";

// What a noisy .bashrc prints before it returns for a non-interactive shell,
// as many servers' start files do.
inline constexpr std::string_view NOISY_BASHRC_STDOUT =
    "Welcome to the noisy test server\n\x1b[1mLast backup: never\x1b[0m\n";
inline constexpr std::string_view NOISY_BASHRC_STDERR = "bashrc: a warning on stderr\n";

struct TestAccount {
  std::string name;
  std::string password;
  uid_t uid = 0;
  gid_t gid = 0;
  std::filesystem::path home;
  // Where the home really lies: the home itself, unless it is a link.
  std::filesystem::path real_home;
  std::string shell;
};

struct AccountOptions {
  // Empty: a random password. It is always set, since an account without one
  // is locked, and sshd then refuses even its keys.
  std::string password;
  std::string shell = "/bin/bash";
  bool noisy_bashrc = false;
  // The home as the account's record names it is a link to a folder
  // elsewhere, as on hosts that moved their homes.
  bool linked_home = false;
  // Appended to the .bashrc.
  std::string bashrc;
};

class TestAccounts {
 public:
  // Why accounts cannot be made on this machine (not root, no useradd), or
  // nullopt when they can.
  static std::optional<std::string> unavailable();

  // Throws std::runtime_error when unavailable(). The first one made in a
  // process removes the accounts that crashed test processes left behind,
  // unless another process holds the sweeps.
  TestAccounts();
  // Ends the accounts' processes, then removes the accounts and their homes.
  // Declare it before the server that serves them, so the server stops first.
  ~TestAccounts();
  TestAccounts(const TestAccounts&) = delete;
  TestAccounts& operator=(const TestAccounts&) = delete;

  // A new account with its home (owned by it, mode 0755) under folder().
  const TestAccount& create(const AccountOptions& options = {});
  // Sets the account's password (chpasswd).
  void set_password(const TestAccount& account, const std::string& password);
  const std::deque<TestAccount>& accounts() const { return accounts_; }
  // Reachable by every account (0711); the homes live in it.
  const std::filesystem::path& folder() const { return folder_.path(); }

  // While one lives, no other process sweeps: its holder can look at what a
  // crashed process left before a neighbour starting meanwhile removes it.
  class SweepsHeld {
   public:
    SweepsHeld();
    ~SweepsHeld();
    SweepsHeld(const SweepsHeld&) = delete;
    SweepsHeld& operator=(const SweepsHeld&) = delete;

   private:
    int fd_;
  };

  // Removes the test accounts whose making process has gone; returns their
  // names. Removes nothing while another process holds the sweeps.
  static std::vector<std::string> remove_stale();
  static std::vector<std::string> remove_stale(const SweepsHeld&);

 private:
  TempDir folder_;
  std::deque<TestAccount> accounts_;
};

}  // namespace tessaly::testing

// Skips the current test (or the suite, from SetUpTestSuite) where test
// accounts cannot be made, saying why.
#define TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS()                                \
  do {                                                                      \
    if (auto tessaly_why = ::tessaly::testing::TestAccounts::unavailable()) \
      GTEST_SKIP() << *tessaly_why;                                         \
  } while (0)
