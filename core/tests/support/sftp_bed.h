// The test bed of the SFTP tests, shared by every test of a program: an
// unprivileged account that both sftp-server over pipes and the real sshd
// serve (so that rights are enforced), the sshd itself, started on first
// use, and a fresh folder per test.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/sftp_streams.h"
#include "support/sshd.h"
#include "support/test_accounts.h"

namespace tessaly::testing {

class SftpBed {
 public:
  // Made on first use, from the test's own thread; gone after the last test.
  static SftpBed& get();

  // The account the servers act as; null when the tests do not run as root
  // (sftp-server then runs as the test process's own user).
  const TestAccount* account() const { return account_; }
  // An account whose .bashrc prints before the SFTP server starts.
  const TestAccount* noisy_account() const { return noisy_; }
  // Why the sshd tests cannot run here; nullopt when they can.
  std::optional<std::string> ssh_unavailable() const;
  // Started on first use.
  SshServer& server();
  // The key both accounts sign in with, and its private half as text.
  const KeyFiles& key() const { return *key_; }
  const std::string& key_text() const { return key_text_; }

  SftpServerOptions pipe_options() const;
  // A new empty folder owned by the account.
  std::filesystem::path new_folder();
  // Hands a file, folder or link made by the test to the account.
  void give(const std::filesystem::path& path) const;

  SftpBed(const SftpBed&) = delete;
  SftpBed& operator=(const SftpBed&) = delete;
  ~SftpBed();

 private:
  SftpBed();
  friend struct SftpBedEnvironment;

  std::unique_ptr<TestAccounts> accounts_;
  const TestAccount* account_ = nullptr;
  const TestAccount* noisy_ = nullptr;
  std::unique_ptr<KeyFiles> key_;
  std::string key_text_;
  std::unique_ptr<SshServer> server_;
  std::unique_ptr<TempDir> own_;  // folders when there is no account
  int folders_ = 0;
};

}  // namespace tessaly::testing
