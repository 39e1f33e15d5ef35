#include "support/server_bed.h"

#include <deque>
#include <iostream>
#include <memory>
#include <string>

namespace tessaly::testing {

namespace {

struct Suite {
  // Declared first so that they go last: the server stops before the
  // accounts it serves are removed.
  TestAccounts accounts;
  SshServer server;
  // In the accounts' folder, which goes with them.
  std::deque<KeyFiles> keys;
};

std::unique_ptr<Suite> suite;

// A listener rather than each fixture's TearDown, so that fixtures which
// have one of their own print the log too.
class PrintLogOfFailedTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (suite && test.result()->Failed())
      std::cerr << "--- sshd's log ---\n" << suite->server.log();
  }
};

[[maybe_unused]] const bool listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PrintLogOfFailedTest);
  return true;
}();

}  // namespace

void ServerBed::start_suite() {
  suite = std::make_unique<Suite>();
  accounts_ = &suite->accounts;
  server_ = &suite->server;
}

void ServerBed::end_suite() {
  accounts_ = nullptr;
  server_ = nullptr;
  suite.reset();
}

const TestAccount& ServerBed::new_account(const AccountOptions& options,
                                          std::initializer_list<const KeyFiles*> keys) {
  const TestAccount& account = suite->accounts.create(options);
  for (const KeyFiles* key : keys) suite->server.authorize(account.name, *key);
  return account;
}

const KeyFiles& ServerBed::new_key(std::string_view name, std::string_view passphrase) {
  return suite->keys.emplace_back(
      make_key(suite->accounts.folder() / name, KeyType::Ed25519, passphrase));
}

}  // namespace tessaly::testing
