/*
 * Runs whole connection attempts through a Connector against a local SSH server and checks whether
 * a live connection or a particular Problem comes out. FlowTest trusts the fixture server's host
 * key during setup, so against that server the scripted asker is left with questions about
 * secrets; a test that starts its own server has to settle that server's key itself. Secrets come
 * from the keychain, from the connector's session secrets or from an answer, and the tests check
 * which source was used and where a typed secret ends up. BrokenPath starts from an established
 * connection and then cuts or stalls the path under a shell command.
 */
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include "connect/connect_fixture.h"
#include "support/fault_proxy.h"

namespace tessaly::connect {
namespace {

using asker::Question;

class FlowTest : public ConnectFixture {
 protected:
  void SetUp() override {
    ConnectFixture::SetUp();
    // A skip raised in the base setup returns from that function alone. Without this check the
    // setup would go on and try to trust the key of a server that may not have been started.
    if (IsSkipped()) return;
    trust_server_key();
  }
  // Answers every question with the same value after 20 ms. The asker itself is handed back
  // through the out parameter, because the returned interface gives the test no way to count the
  // questions or look at them. The answer is captured by value since the handler runs long after
  // this call has returned.
  std::shared_ptr<asker::Questions> answering(asker::Answer answer,
                                              std::shared_ptr<testing::ScriptedAsker>* asker) {
    return testing::ScriptedAsker::handle(
        [answer](const Question&, std::size_t) { return answer; }, 20ms, asker);
  }
};

TEST_F(FlowTest, APasswordFromTheKeychain) {
  Connection c = saved(record());
  keep_secret(c.id, SecretKind::Password, PASSWORD);
  Connector connector(store_, timings_, c.id);
  // With the password in the keychain and the host key trusted in SetUp there is nothing left to
  // ask, so the attempt must succeed without an asker.
  auto outcome = connect(connector, nullptr);
  ASSERT_TRUE(outcome) << outcome.error().fmt() << server_->log();
  EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::Password);
  EXPECT_EQ((*outcome)->timings(), timings_.connection());
  EXPECT_TRUE((*outcome)->alive());
  auto pinged = run<bool>([&]() -> asio::awaitable<Result<bool>> {
    co_return co_await (*outcome)->ping();
  });
  // A Result<bool> can hold an error or a value, so both the presence of the value and the value
  // itself are checked.
  EXPECT_TRUE(pinged && *pinged);
}

TEST_F(FlowTest, AStoredPasswordChangedOnTheServerIsAskedOnceAndRemembered) {
  Connection c = saved(record());
  keep_secret(c.id, SecretKind::Password, "the old one");
  Connector connector(store_, timings_, c.id);
  std::shared_ptr<testing::ScriptedAsker> asker;
  // The second argument asks for the typed secret to be remembered. The stored password is tried
  // first and refused, which leads to the one question.
  auto outcome = connect(connector, answering(testing::typed_secret(PASSWORD, true), &asker));
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  auto asked = asker->questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(std::get<Question::Secret>(asked[0].value),
            (Question::Secret{"Test server", account_->name, "127.0.0.1", SecretKind::Password,
                              std::nullopt, true}));
  // The new password replaces the refused one under the same keychain account, which is derived
  // from the connection's id and the kind of secret. A later attempt therefore finds the working
  // password.
  EXPECT_EQ(platform_->secrets().at(Store::account_of(c.id, SecretKind::Password)), PASSWORD);
}

TEST_F(FlowTest, ASecondRefusalEndsTheFlow) {
  Connection c = saved(record());
  keep_secret(c.id, SecretKind::Password, "the old one");
  Connector connector(store_, timings_, c.id);
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto outcome = connect(connector, answering(testing::typed_secret("also wrong"), &asker));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            (Problem::LoginRefused{account_->name, SignedInBy::Password, false}));
  // Two passwords are refused here, the stored one and the typed one, but there is one question. A
  // refused typed password ends the attempt instead of opening a second question.
  EXPECT_EQ(asker->questions().size(), 1u);
}

TEST_F(FlowTest, NobodyToAskMeansNoSecondAttempt) {
  // A server of its own gives this test a log in which its attempts alone are counted.
  testing::SshServer server;
  Connection c = saved(record({}, server.port()));
  keep_secret(c.id, SecretKind::Password, "the old one");
  // SetUp trusted a key for the fixture server's port. This server listens on another port, and
  // with nobody to ask an untrusted key would end the attempt before any password was tried.
  auto trusted = run<void>([&] {
    return store_->trust_host_key("127.0.0.1", server.port(), "ssh-ed25519",
                                  *server.host_key_fingerprint(testing::KeyType::Ed25519));
  });
  ASSERT_TRUE(trusted);
  Connector connector(store_, timings_, c.id);
  auto outcome = connect(connector, nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is<Problem::LoginRefused>()) << outcome.error().fmt();
  // A single connection in the log shows that the refused password was not sent again on a new
  // connection once there was nobody to supply another.
  EXPECT_EQ(count_of(server.log(), "Connection from"), 1u) << server.log();
}

TEST_F(FlowTest, AnUnsavedConnectionKeepsATypedPasswordForItsOwnLife) {
  // The connector is given a record instead of the id of a saved connection. Although the answer
  // asks to be remembered, the password goes to this connector's session secrets and the keychain
  // stays empty.
  Connector connector(store_, timings_, record());
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto first = connect(connector, answering(testing::typed_secret(PASSWORD, true), &asker));
  ASSERT_TRUE(first) << first.error().fmt();
  EXPECT_TRUE(platform_->secrets().empty());
  EXPECT_EQ(connector.session_secrets().get(SecretKind::Password), PASSWORD);
  auto again = connect(connector, nullptr);  // no question needed now
  ASSERT_TRUE(again) << again.error().fmt();
  // The count is still one after the second attempt, which had no asker at all and signed in with
  // the password kept from the first.
  EXPECT_EQ(asker->questions().size(), 1u);
}

TEST_F(FlowTest, ASecretForTheSessionOnlyStaysOutOfTheKeychain) {
  Connection c = saved(record());
  Connector connector(store_, timings_, c.id);
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto outcome = connect(connector, answering(testing::typed_secret(PASSWORD, false), &asker));
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  // Even a saved connection leaves the keychain alone when the answer says not to remember. The
  // password is then found in the session secrets only.
  EXPECT_TRUE(platform_->secrets().empty());
  EXPECT_EQ(connector.session_secrets().get(SecretKind::Password), PASSWORD);
}

TEST_F(FlowTest, NoSecretToBeHad) {
  Connection c = saved(record());
  struct Case {
    const char* name;
    testing::MemoryPlatform::Mode keychain;
    bool ask;
    Problem expected;
  } cases[] = {
      {"keychain_fails_nobody_to_ask", testing::MemoryPlatform::Mode::Fails, false,
       Problem::SecretUnavailable{}},
      {"keychain_empty_nobody_to_ask", testing::MemoryPlatform::Mode::Works, false,
       Problem::SecretUnavailable{}},
      {"question_closed", testing::MemoryPlatform::Mode::Works, true, Problem::Cancelled{}},
  };
  for (const auto& k : cases) {
    // The platform is shared by all the cases, so the keychain mode is set anew in each round. The
    // connector is new each time as well, so no session secret carries over from an earlier case.
    platform_->set_keychain(k.keychain);
    Connector connector(store_, timings_, c.id);
    std::shared_ptr<testing::ScriptedAsker> asker;
    auto questions = k.ask ? answering(testing::trust_key(), &asker) : nullptr;  // a misfit answer
    auto outcome = connect(connector, questions);
    ASSERT_FALSE(outcome) << k.name;
    // A failing keychain and an empty one give the same problem when nobody can be asked. An
    // answer of the wrong kind counts as closing the question, hence Cancelled and not
    // SecretUnavailable.
    EXPECT_EQ(outcome.error(), k.expected) << k.name << ": " << outcome.error().fmt();
  }
}

TEST_F(FlowTest, AnUnknownIdIsNoConnection) {
  Connector connector(store_, timings_, std::string("no-such-id"));
  auto outcome = connect(connector, nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Problem::ConnectionUnknown{"no-such-id"});
}

TEST_F(FlowTest, AServerThatNeverSpeaksTimesTheHandshakeOut) {
  // The kernel completes the TCP connection; nobody ever answers on it.
  asio::io_context io;
  // Port 0 lets the system pick a free port. The acceptor must stay open for the whole attempt;
  // once it closed, the attempt would fail at once instead of waiting.
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  ssh::Timings quick;
  quick.connect = 1s;
  Connector connector(store_, quick, record({}, silent.local_endpoint().port()));
  // With the password at hand, a missing secret cannot be what ends the attempt.
  connector.session_secrets().put(SecretKind::Password, PASSWORD);
  const auto start = std::chrono::steady_clock::now();
  auto outcome = connect(connector, nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Problem::TimedOut{});
  // The lower bound shows that the attempt really waited for its one-second limit, with 100 ms of
  // slack for timer differences. The upper bound leaves room for a slow machine while still
  // catching a limit that is not applied.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 5s);
}

TEST_F(FlowTest, AClosedPortIsUnreachable) {
  asio::io_context io;
  std::uint16_t port;
  {
    // The acceptor is opened just to learn a port number the system considers free. It closes at
    // the end of the block, so nothing of this test listens there when the connector tries it.
    asio::ip::tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), 0});
    port = taken.local_endpoint().port();
  }
  Connector connector(store_, timings_, record({}, port));
  auto outcome = connect(connector, nullptr);
  ASSERT_FALSE(outcome);
  // No password is available here and nobody can be asked, yet the problem is Unreachable. The
  // missing secret must not hide the failure to reach the port.
  auto* unreachable = outcome.error().as<Problem::Unreachable>();
  ASSERT_NE(unreachable, nullptr) << outcome.error().fmt();
  EXPECT_EQ(unreachable->port, port);
}

TEST_F(FlowTest, ALostConnectionWhileTheUserTrustsANewKeyIsTriedAgain) {
  // This server hangs up one second into a sign-in; the user takes two to
  // trust the key. The next attempt knows the key and asks nothing.
  testing::SshServer server({.extra_config = {"LoginGraceTime 1"}});
  Connector connector(store_, timings_, record({}, server.port()));
  connector.session_secrets().put(SecretKind::Password, PASSWORD);
  std::shared_ptr<testing::ScriptedAsker> asker;
  // The two-second delay has to stay longer than the server's one-second grace time, or the first
  // connection would survive the question and no second attempt would be needed.
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::trust_key(); }, 2s, &asker);
  auto outcome = connect(connector, questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt() << server.log();
  EXPECT_EQ(asker->questions().size(), 1u);
  // The first connection is lost while the question is open and the second one signs in. The
  // answer is kept although the connection that raised the question has gone.
  EXPECT_EQ(count_of(server.log(), "Connection from"), 2u) << server.log();
}

TEST_F(FlowTest, KeyboardInteractiveAnsweredWithThePassword) {
  testing::SshServer server({.keyboard_interactive_only = true});
  Connection c = record({}, server.port());
  Connector connector(store_, timings_, c);
  connector.session_secrets().put(SecretKind::Password, PASSWORD);
  std::shared_ptr<testing::ScriptedAsker> asker;
  // Each question gets the answer that trusts a key. A question about the password would thus
  // receive a misfit answer and the attempt would fail, so success already shows that the session
  // password was used.
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::trust_key(); }, 0ms, &asker);
  auto outcome = connect(connector, questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt() << server.log();
  EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::KeyboardInteractive);
  EXPECT_EQ(asker->questions().size(), 1u);  // the host key only; never the password
}

// Failures of a connection that is up, through the fault proxy.
class BrokenPath : public FlowTest {
 protected:
  // Signs in through the proxy's port. Trusted keys are kept by host and port, so the proxy's port
  // needs its own entry, and this holds the real server's fingerprint because that is the server
  // answering the handshake behind the proxy.
  Result<std::shared_ptr<ssh::SshConnection>> through_proxy(testing::FaultProxy& proxy,
                                                            const ssh::Timings& timings) {
    Connection c = record({}, proxy.port());
    auto trusted = run<void>([&] {
      return store_->trust_host_key("127.0.0.1", proxy.port(), "ssh-ed25519",
                                    *server_->host_key_fingerprint(testing::KeyType::Ed25519));
    });
    // ASSERT macros return without a value and cannot be used in a function that returns a Result.
    // A failure is recorded here and the attempt goes on.
    EXPECT_TRUE(trusted);
    // The connector is kept in the fixture so that it outlives this call, since the tests go on
    // using the connection it returns.
    connector_ = std::make_unique<Connector>(store_, timings, c);
    connector_->session_secrets().put(SecretKind::Password, PASSWORD);
    return connect(*connector_, nullptr);
  }
  Result<ssh::ShellOutput> shell(std::shared_ptr<ssh::SshConnection> c, std::string command) {
    return run<ssh::ShellOutput>([&] { return c->run_shell(command, signals::CancelNode::make()); });
  }
  std::unique_ptr<Connector> connector_;
};

TEST_F(BrokenPath, ACutIsALostConnection) {
  testing::FaultProxy proxy(server_->port());
  auto connection = through_proxy(proxy, timings_);
  ASSERT_TRUE(connection) << connection.error().fmt();
  // The shell call blocks the test's thread, so the cut has to come from another one. The 300 ms
  // give the ten-second command time to get under way.
  std::thread cutter([&] {
    std::this_thread::sleep_for(300ms);
    proxy.cut();
  });
  auto out = shell(*connection, "sleep 10");
  // The thread is joined before the first assertion that can return early. Destroying a thread
  // that is still joinable would end the whole test program.
  cutter.join();
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is<Problem::Lost>()) << out.error().fmt();
  EXPECT_FALSE((*connection)->alive()) << out.error().fmt();
  auto pinged = run<bool>([&]() -> asio::awaitable<Result<bool>> {
    co_return co_await (*connection)->ping();
  });
  // Pinging a dead connection is not an error: the result holds a value, and that value is false.
  EXPECT_TRUE(pinged && !*pinged);
}

TEST_F(BrokenPath, AStallIsFoundByTheKeepalive) {
  testing::FaultProxy proxy(server_->port());
  ssh::Timings quick;
  quick.keepalive = 1s;
  quick.keepalive_max = 2;
  auto connection = through_proxy(proxy, quick);
  ASSERT_TRUE(connection) << connection.error().fmt();
  // The stall comes after sign-in, so the handshake is not affected. The sockets stay open and
  // nothing reports a failure, which leaves the unanswered keepalives to reveal it.
  proxy.stall();
  const auto start = std::chrono::steady_clock::now();
  auto out = shell(*connection, "echo never");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out);
  // A silent path is reported as TimedOut, whereas the cut in the test above is reported as Lost.
  EXPECT_EQ(out.error(), Problem::TimedOut{});
  // Two unanswered keepalives a second apart, then one more quiet second.
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 6s);
  proxy.resume();
}

}  // namespace
}  // namespace tessaly::connect
