// What the test bed's own tests share: one server with two accounts that sign
// in with one key, made once per suite, and a wait with a bound.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/sshd.h"
#include "support/sshd_tools.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"

namespace tessaly::testing {

struct Bed {
  explicit Bed(SshServerOptions options = {}) {
    plain = &accounts.create();
    noisy = &accounts.create({.noisy_bashrc = true});
    key = make_key(keys / "id_ed25519", KeyType::Ed25519);
    server = std::make_unique<SshServer>(std::move(options));
    server->authorize(plain->name, key);
    server->authorize(noisy->name, key);
  }

  // OpenSSH's ssh as account, with the bed's key and a known-hosts file of
  // its own in folder.
  OpenSshClient client(const TestAccount& account, const TempDir& folder) const {
    OpenSshClient c = OpenSshClient::for_server(*server, account.name, folder / "known_hosts");
    c.identity = key.private_key;
    return c;
  }

  // Declared first so that it goes last: the server stops before the
  // accounts it serves are removed.
  TestAccounts accounts;
  TempDir keys;
  KeyFiles key;
  const TestAccount* plain = nullptr;
  const TestAccount* noisy = nullptr;
  std::unique_ptr<SshServer> server;
};

// A suite over one Bed: skipped where test accounts cannot be made, failed
// when the bed cannot be set up.
class BedSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (TestAccounts::unavailable()) return;
    bed_ = std::make_unique<Bed>();
  }
  static void TearDownTestSuite() { bed_.reset(); }

  void SetUp() override {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    ASSERT_NE(bed_, nullptr) << "the suite's server did not start";
  }
  void TearDown() override {
    if (HasFailure() && bed_) std::cerr << "--- sshd's log ---\n" << bed_->server->log();
  }

  static Bed& bed() { return *bed_; }

  TempDir temp_;

 private:
  inline static std::unique_ptr<Bed> bed_;
};

// Polls until done() holds or the limit passes; returns done().
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tessaly::testing
