// What every suite against the real sshd stands on: the suite's test
// accounts and its sshd, made once per suite and gone with it, and the key
// pairs its accounts sign in with. When a test fails, sshd's log is printed
// after it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "support/sshd.h"
#include "support/sshd_tools.h"
#include "support/test_accounts.h"

namespace tessaly::testing {

class ServerBed {
 protected:
  // Makes the suite's accounts and its sshd; from SetUpTestSuite, after
  // TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS. Throws when sshd cannot be started.
  static void start_suite();
  // Stops the server, then removes the accounts it served.
  static void end_suite();

  // A new account that each of keys signs in as.
  static const TestAccount& new_account(const AccountOptions& options = {},
                                        std::initializer_list<const KeyFiles*> keys = {});
  // An Ed25519 key pair kept until the suite ends.
  static const KeyFiles& new_key(std::string_view name, std::string_view passphrase = {});

  // The suite's, while it runs; null otherwise.
  static inline TestAccounts* accounts_ = nullptr;
  static inline SshServer* server_ = nullptr;
};

// A fixture over the suite's ServerBed: the suite is skipped where test
// accounts cannot be made.
class ServerSuite : public ::testing::Test, public ServerBed {
 protected:
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    start_suite();
  }
  static void TearDownTestSuite() { end_suite(); }

  void SetUp() override {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    ASSERT_NE(server_, nullptr) << "the suite's server did not start";
  }
};

}  // namespace tessaly::testing
