// The connect flow against a real sshd: test accounts, key files, a store on a
// fresh app folder with an in-memory keychain, and askers that answer late.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "runtime/runtime.h"
#include "connect/connect.h"
#include "store/store.h"
#include "support/memory_platform.h"
#include "support/scripted_asker.h"
#include "support/server_bed.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/text_count.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly::connect {

using namespace std::chrono_literals;
using SecretKind = Store::SecretKind;

// The suite's account is created with this password, so a test that should log in by password has
// to answer with the same text.
inline constexpr const char* PASSWORD = "s3cret-Pass";
inline constexpr const char* PASSPHRASE = "open sesame";

using testing::count_of;

// Keys and account are made once per suite and held in statics, while the runtime, folder,
// platform and store are members, so each test gets new ones.
class ConnectFixture : public testing::ServerSuite {
 protected:
  // Without a server this returns early and makes no keys or account. The keys come first because
  // the account takes pointers to both.
  static void SetUpTestSuite() {
    ServerSuite::SetUpTestSuite();
    if (!server_) return;
    plain_key_ = &new_key("plain_key");
    locked_key_ = &new_key("locked_key", PASSPHRASE);
    account_ = &new_account({.password = PASSWORD}, {plain_key_, locked_key_});
  }
  // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
  // checked here before going on.
  void SetUp() override {
    ServerSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = testing::run_call<std::shared_ptr<Store>>(
        rt_, [this]() -> asio::awaitable<Result<std::shared_ptr<Store>>> {
          co_return co_await Store::open(rt_, dir_.path() / "app", dir_.path() / "Downloads",
                                         dir_.path() / ".ssh", platform_);
        });
    // The result has two layers: the outer one says whether the call finished, the inner one
    // whether the store opened. Only the inner one has an error to print; otherwise the message is
    // "stopped".
    ASSERT_TRUE(opened && *opened) << (opened && !*opened ? opened->error().fmt() : "stopped");
    store_ = **opened;
  }

  // A record for the test account on the fixture's server (or on port).
  Connection record(Auth auth = {}, std::uint16_t port = 0) const {
    // Port 0 stands for the server's own port, so record() points at the running sshd and
    // record({}, 2222) at port 2222. The user name is read through account_, so the suite setup
    // must have made the account.
    Connection c;
    c.name = "Test server";
    c.host = "127.0.0.1";
    c.port = port ? port : server_->port();
    c.user = account_->name;
    c.auth = std::move(auth);
    return c;
  }
  static Auth key_file(const testing::KeyFiles& key) {
    return {Auth::KeyFile{key.private_key.string()}};
  }

  // Runs one coroutine on the fixture's runtime and gives its result.
  template <class T, class F>
  Result<T> run(F body, std::chrono::milliseconds limit = testing::CALL_LIMIT) {
    auto outcome = testing::run_call<T>(
        rt_, [&]() -> asio::awaitable<Result<T>> { co_return co_await body(); }, limit);
    // Flattens the two layers: a call that did not finish becomes a lost Problem, and otherwise
    // the body's own Result is passed on, error or not.
    if (!outcome) return fail(Problem::lost(outcome.error().message));
    return std::move(*outcome);
  }

  Connection saved(Connection c) {
    auto stored = run<Connection>([&] { return store_->save_connection(c); });
    EXPECT_TRUE(stored) << stored.error().fmt();
    return *stored;
  }
  void keep_secret(const std::string& id, SecretKind kind, std::string secret) {
    auto kept = run<void>([&] { return store_->set_secret(id, kind, secret); });
    ASSERT_TRUE(kept) << kept.error().fmt();
  }
  void trust_server_key() {
    // Host and port match what record() fills in by default, so change them together.
    auto fp = *server_->host_key_fingerprint(testing::KeyType::Ed25519);
    auto trusted = run<void>(
        [&] { return store_->trust_host_key("127.0.0.1", server_->port(), "ssh-ed25519", fp); });
    ASSERT_TRUE(trusted) << trusted.error().fmt();
  }

  Result<std::shared_ptr<ssh::SshConnection>> connect(
      Connector& connector, std::shared_ptr<asker::Questions> questions,
      std::chrono::milliseconds limit = testing::CALL_LIMIT) {
    return run<std::shared_ptr<ssh::SshConnection>>(
        [&] { return connector.connect(questions); }, limit);
  }

  // Members are destroyed in reverse order, so store_ lets go of its Store before the platform,
  // folder and runtime it was opened with go away.
  api::Runtime rt_;
  testing::TempDir dir_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Store> store_;
  ssh::Timings timings_;

  static inline const testing::TestAccount* account_ = nullptr;
  static inline const testing::KeyFiles* plain_key_ = nullptr;
  static inline const testing::KeyFiles* locked_key_ = nullptr;
};

}  // namespace tessaly::connect
