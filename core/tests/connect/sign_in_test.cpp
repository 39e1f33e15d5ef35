#include <gtest/gtest.h>

#include <cstdlib>

#include "connect/connect_fixture.h"
#include "ssh/sign_in.h"
#include "support/ssh_agent.h"

namespace tessaly::connect {
namespace {

using asker::Question;

class SignInTest : public ConnectFixture {
 protected:
  void SetUp() override {
    ConnectFixture::SetUp();
    if (IsSkipped()) return;
    trust_server_key();
  }
  std::shared_ptr<asker::Questions> answering(testing::ScriptedAsker::Script script,
                                              std::shared_ptr<testing::ScriptedAsker>* asker) {
    return testing::ScriptedAsker::handle(std::move(script), 20ms, asker);
  }
};

TEST_F(SignInTest, AKeyFileWithoutPassphrase) {
  Connector connector(store_, timings_, record(key_file(*plain_key_)));
  auto outcome = connect(connector, nullptr);
  ASSERT_TRUE(outcome) << outcome.error().fmt() << server_->log();
  EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::Key);
  auto out = run<ssh::ShellOutput>([&] {
    return (*outcome)->run_shell("echo signed-in", signals::CancelNode::make());
  });
  ASSERT_TRUE(out) << out.error().fmt();
  EXPECT_EQ(out->out, "signed-in\n");
}

TEST_F(SignInTest, ALockedKeyIsTriedBareThenItsPassphraseAsked) {
  Connection c = saved(record(key_file(*locked_key_)));
  Connector connector(store_, timings_, c.id);
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto questions = answering(
      [](const Question&, std::size_t) { return testing::typed_secret(PASSPHRASE, true); }, &asker);
  auto outcome = connect(connector, questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt() << server_->log();
  EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::Key);
  auto asked = asker->questions();
  ASSERT_EQ(asked.size(), 1u);
  const auto& secret = std::get<Question::Secret>(asked[0].value);
  EXPECT_EQ(secret.kind, SecretKind::Passphrase);
  EXPECT_EQ(secret.key_file, std::optional<std::string>("locked_key"));
  EXPECT_FALSE(secret.refused_before);  // it was missing, not wrong
  // Remembered: in the keychain, under the connection's passphrase account.
  EXPECT_EQ(platform_->secrets().at(Store::account_of(c.id, SecretKind::Passphrase)), PASSPHRASE);
}

TEST_F(SignInTest, AWrongPassphraseIsAskedAgainOnceAsRefused) {
  Connection c = saved(record(key_file(*locked_key_)));
  keep_secret(c.id, SecretKind::Passphrase, "not it");
  Connector connector(store_, timings_, c.id);
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto questions = answering(
      [](const Question&, std::size_t) { return testing::typed_secret("still wrong"); }, &asker);
  auto outcome = connect(connector, questions);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Problem::KeyPassphrase{locked_key_->private_key.string()});
  ASSERT_EQ(asker->questions().size(), 1u);
  EXPECT_TRUE(std::get<Question::Secret>(asker->questions()[0].value).refused_before);
}

TEST_F(SignInTest, APuttyKeyFileWithItsPassphrase) {
  const auto pass_file = dir_.path() / "pass";
  testing::TempDir::write(pass_file, PASSPHRASE);
  const auto ppk = dir_.path() / "key.ppk";
  testing::run_tool_or_throw({"puttygen", plain_key_->private_key.string(), "-O", "private", "-o",
                              ppk.string(), "--new-passphrase", pass_file.string()});
  Connection c = saved(record({Auth::KeyFile{ppk.string()}}));
  Connector connector(store_, timings_, c.id);
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto questions = answering(
      [](const Question&, std::size_t) { return testing::typed_secret(PASSPHRASE); }, &asker);
  auto outcome = connect(connector, questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt() << server_->log();
  EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::Key);
  EXPECT_EQ(asker->questions().size(), 1u);  // tried bare first, then asked
}

TEST_F(SignInTest, KeyFilesThatAreNoKeys) {
  const auto folder = dir_.path();
  testing::TempDir::write(folder / "garbage", "this is not a key\n");
  struct Case {
    const char* name;
    std::string file;
    KeyIssue issue;
  } cases[] = {
      {"missing", (folder / "nowhere").string(), KeyIssue::Missing},
      {"public_half", plain_key_->public_key().string(), KeyIssue::PublicHalf},
      {"garbage", (folder / "garbage").string(), KeyIssue::NotAKey},
  };
  for (const auto& k : cases) {
    Connector connector(store_, timings_, record({Auth::KeyFile{k.file}}));
    auto outcome = connect(connector, nullptr);
    ASSERT_FALSE(outcome) << k.name;
    auto* unreadable = outcome.error().as<Problem::KeyUnreadable>();
    ASSERT_NE(unreadable, nullptr) << k.name << ": " << outcome.error().fmt();
    EXPECT_EQ(unreadable->reason, k.issue) << k.name;
    EXPECT_EQ(unreadable->file, k.file) << k.name;
  }
}

TEST_F(SignInTest, ARefusedKeyNeverFallsBackToThePassword) {
  auto stranger = testing::make_key(dir_.path() / "stranger", testing::KeyType::Ed25519);
  Connector connector(store_, timings_, record(key_file(stranger)));
  auto outcome = connect(connector, nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (Problem::LoginRefused{account_->name, SignedInBy::Key, false}));
}

// The agent is found through the process's environment.
class AgentSignIn : public SignInTest {
 protected:
  void TearDown() override { ::unsetenv("SSH_AUTH_SOCK"); }
  void use_agent(const std::filesystem::path& socket) {
    ::setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
  }
  Result<std::shared_ptr<ssh::SshConnection>> connect_by_agent() {
    Connector connector(store_, timings_, record({Auth::Agent{}}));
    return connect(connector, nullptr);
  }
};

TEST_F(AgentSignIn, ThreeKeysTheServerTakingTheThird) {
  testing::SshAgent agent;
  auto keys = testing::make_keys({{dir_.path() / "a1", testing::KeyType::Ed25519},
                                  {dir_.path() / "a2", testing::KeyType::Ecdsa},
                                  {dir_.path() / "a3", testing::KeyType::Rsa}});
  for (auto& k : keys) agent.add(k);
  testing::SshServer server;
  server.authorize(account_->name, keys[2]);
  Connector connector(store_, timings_, record({Auth::Agent{}}, server.port()));
  use_agent(agent.socket());
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::trust_key(); });
  auto outcome = connect(connector, questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt() << server.log();
  EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::Agent);
  // Two refusals before the third key: sshd saw each key offered in order.
  const std::string log = server.log();
  EXPECT_EQ(count_of(log, "Failed publickey"), 2u) << log;
  EXPECT_LT(log.find("ED25519"), log.find("ECDSA")) << log;
  EXPECT_NE(log.find("Accepted publickey for " + account_->name), std::string::npos) << log;
}

TEST_F(AgentSignIn, ACertificateIsNeverOffered) {
  // The server trusts the certificate's authority but not the plain key:
  // only the certificate could sign in, and it is not used.
  auto ca = testing::make_key(dir_.path() / "ca", testing::KeyType::Ed25519);
  auto key = testing::make_key(dir_.path() / "certified", testing::KeyType::Ed25519);
  testing::certify_key(ca, key, "test", {account_->name});
  testing::SshServer server({.trusted_user_ca_keys = ca.public_key()});
  testing::SshAgent agent;
  agent.add(key);
  ASSERT_EQ(agent.fingerprints().size(), 2u);  // the key and its certificate
  // OpenSSH's own client signs in with that certificate: it is the only way in.
  auto ssh = testing::OpenSshClient::for_server(server, account_->name, dir_.path() / "kh");
  ssh.agent_socket = agent.socket();
  ASSERT_TRUE(testing::run_tool(ssh.ssh({"true"})).ok()) << server.log();
  const std::size_t before = server.log().size();
  Connector connector(store_, timings_, record({Auth::Agent{}}, server.port()));
  use_agent(agent.socket());
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::trust_key(); });
  auto outcome = connect(connector, questions);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (Problem::LoginRefused{account_->name, SignedInBy::Agent, false}));
  const std::string ours = server.log().substr(before);
  EXPECT_EQ(ours.find("CERT"), std::string::npos) << ours;
  EXPECT_EQ(count_of(ours, "Failed publickey"), 1u) << ours;
}

TEST_F(AgentSignIn, AnAgentWithNoKeysIsARefusal) {
  testing::SshAgent agent;
  use_agent(agent.socket());
  auto outcome = connect_by_agent();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (Problem::LoginRefused{account_->name, SignedInBy::Agent, false}));
}

TEST_F(AgentSignIn, NoAgentToReach) {
  auto dead = testing::make_dead_agent_socket(dir_.path() / "dead.sock");
  use_agent(dead);
  auto outcome = connect_by_agent();
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is<Problem::AgentUnavailable>()) << outcome.error().fmt();
  EXPECT_EQ(outcome.error().code(), "keyNoAgent");

  ::unsetenv("SSH_AUTH_SOCK");
  auto unset = connect_by_agent();
  ASSERT_FALSE(unset);
  EXPECT_TRUE(unset.error().is<Problem::AgentUnavailable>()) << unset.error().fmt();
}

TEST_F(AgentSignIn, AConnectionEndedMidWayEndsTheSignInWithItsProblem) {
  // After one refused key this server hangs up: the keys left untried must
  // not turn that into a refusal of every key.
  testing::SshServer server({.extra_config = {"MaxAuthTries 1"}});
  testing::SshAgent agent;
  auto keys = testing::make_keys({{dir_.path() / "b1", testing::KeyType::Ed25519},
                                  {dir_.path() / "b2", testing::KeyType::Ed25519}});
  for (auto& k : keys) agent.add(k);
  use_agent(agent.socket());
  Connector connector(store_, timings_, record({Auth::Agent{}}, server.port()));
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::trust_key(); });
  auto outcome = connect(connector, questions);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is<Problem::Lost>()) << outcome.error().fmt();
}

}  // namespace
}  // namespace tessaly::connect
