/*
 * Carries the live-session tests from a saved connection to an open window. Store calls go through
 * run, which runs a coroutine on the bed's runtime, while opening a session goes through call,
 * which waits for a completion. open_core must succeed before save_trusted or open_window, since
 * both use core_. SessionSuite adds one account per suite, and a session and folder per test.
 */
#include "support/session_bed.h"

#include "support/scripted_asker.h"

namespace tessaly::testing {

bool SessionBed::open_core(ssh::Timings timings) {
  auto opened = run<std::shared_ptr<Core>>([&]() {
    return Core::open(rt_, dir_.path() / "app", dir_.path() / "Downloads", platform_, timings);
  });
  // Fails both when the call itself failed or timed out and when it gave a null core; core_ then
  // stays as it was.
  if (!opened || !*opened) return false;
  core_ = *opened;
  return true;
}

bool SessionBed::open_core() { return open_core(ssh::Timings{}); }

Connection SessionBed::connection_for(const TestAccount& account, std::string name,
                                      std::uint16_t port) {
  Connection c;
  c.name = std::move(name);
  c.host = "127.0.0.1";
  c.port = port;
  c.user = account.name;
  return c;
}

// Stops at the first failure, so a later step can leave the connection saved without its password
// or trusted key. The password is filed under the id the store returned, so saving comes first.
Result<Connection> SessionBed::save_trusted(Connection connection, const SshServer& server,
                                            std::uint16_t port) {
  auto stored = run<Connection>([&] { return core_->store()->save_connection(connection); });
  if (!stored) return stored;
  auto kept = run<void>([&] {
    return core_->store()->set_secret(stored->id, Store::SecretKind::Password,
                                      std::string(PASSWORD));
  });
  if (!kept) return fail(kept.error());
  auto fingerprint = server.host_key_fingerprint(KeyType::Ed25519);
  if (!fingerprint) return fail(Problem::lost("the server has no Ed25519 key"));
  auto trusted = run<void>([&] {
    return core_->store()->trust_host_key("127.0.0.1", port, "ssh-ed25519", *fingerprint);
  });
  if (!trusted) return fail(trusted.error());
  return stored;
}

Result<std::shared_ptr<Session>> SessionBed::open_window(const std::string& id,
                                                         std::shared_ptr<SessionObserver> observer,
                                                         std::shared_ptr<asker::Asker> asker) {
  if (!asker)
    asker = std::make_shared<ScriptedAsker>(
        [](const asker::Question&, std::size_t) { return cancel(); });
  auto outcome = call<std::shared_ptr<Session>>([&](auto done) {
    core_->open_session(id, std::move(asker), std::move(observer), std::move(done));
  });
  if (!outcome) return fail(outcome.error());
  return std::move(*outcome);
}

void SessionSuite::SetUpTestSuite() {
  TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
  start_suite();
  account_ = &accounts_->create({.password = PASSWORD});
}

void SessionSuite::TearDownTestSuite() {
  end_suite();
  account_ = nullptr;
}

// SetUpTestSuite returns before start_suite where accounts cannot be made, which leaves server_
// null.
void SessionSuite::SetUp() {
  if (!server_) GTEST_SKIP() << "no test accounts on this machine";
}

void SessionSuite::TearDown() {
  session_ = nullptr;
  core_ = nullptr;
  // Empty when the test never called own_folder.
  if (!own_folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(own_folder_, ignored);
  }
}

// Needs account_, so only a running suite can use it. A second call in one test empties the same
// folder again.
std::filesystem::path SessionSuite::own_folder(bool open_to_everyone) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  own_folder_ = account_->home / info->name();
  std::filesystem::remove_all(own_folder_);
  std::filesystem::create_directories(own_folder_);
  if (open_to_everyone) std::filesystem::permissions(own_folder_, std::filesystem::perms::all);
  return own_folder_;
}

}  // namespace tessaly::testing
