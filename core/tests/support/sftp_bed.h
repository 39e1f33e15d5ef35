// The test bed of the SFTP tests, one per suite: an unprivileged account
// that both sftp-server over pipes and the suite's sshd serve (so that
// rights are enforced), and a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/server_bed.h"
#include "support/sftp_streams.h"
#include "support/sshd.h"
#include "support/test_accounts.h"

namespace tessaly::testing {

class SftpBed : public ServerBed {
 public:
  // The running suite's; throws when its fixture made none.
  static SftpBed& get();
  // From SetUpTestSuite: over the suite's server bed where test accounts can
  // be made, else sftp-server over pipes alone, as the test process's own
  // user. Throws when sshd cannot be started.
  static void start_suite();
  static void end_suite();

  // The account the servers act as; null when the tests do not run as root
  // (sftp-server then runs as the test process's own user).
  const TestAccount* account() const { return account_; }
  // An account whose .bashrc prints before the SFTP server starts.
  const TestAccount* noisy_account() const { return noisy_; }
  // Why the sshd tests cannot run here; nullopt when they can.
  std::optional<std::string> ssh_unavailable() const;
  SshServer& server() { return *server_; }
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

 private:
  SftpBed() = default;

  const TestAccount* account_ = nullptr;
  const TestAccount* noisy_ = nullptr;
  const KeyFiles* key_ = nullptr;
  std::string key_text_;
  std::unique_ptr<TempDir> own_;  // folders when there is no account
  int folders_ = 0;
};

// A fixture over Base whose suite has an SftpBed.
template <class Base = ::testing::Test>
class SftpSuite : public Base {
 protected:
  static void SetUpTestSuite() { SftpBed::start_suite(); }
  static void TearDownTestSuite() { SftpBed::end_suite(); }
};

}  // namespace tessaly::testing
