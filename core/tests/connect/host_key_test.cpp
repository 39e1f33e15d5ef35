/*
 * Runs connection attempts in which the server's host key still has to be judged, and checks
 * whether the user is asked, what the store keeps and which Problem results. A key of an algorithm
 * not yet kept for the host and port leads to a question, while a different key of a kept
 * algorithm is refused without one. For an imported connection that was never used, the user's own
 * known_hosts can take the place of the question. The number of questions seen by the scripted
 * asker tells these paths apart.
 */
#include <gtest/gtest.h>

#include "connect/connect_fixture.h"

namespace tessaly::connect {
namespace {

using asker::Question;

// Trusts the host key and answers anything else with the right password, so one handler can serve
// a whole attempt in whatever order the questions come.
asker::Answer by_kind(const Question& q, std::size_t) {
  if (std::holds_alternative<Question::HostKey>(q.value)) return testing::trust_key();
  return testing::typed_secret(PASSWORD);
}

// Adds no setup of its own, so unlike in the flow tests the server's key is not trusted
// beforehand.
class HostKeyTest : public ConnectFixture {};

TEST_F(HostKeyTest, ANewKeyIsAskedAboutOnceThenKnown) {
  Connection c = saved(record());
  keep_secret(c.id, SecretKind::Password, PASSWORD);
  Connector connector(store_, timings_, c.id);
  std::shared_ptr<testing::ScriptedAsker> asker;
  // Both attempts share this asker, so its list of questions grows across them and the final count
  // covers the two together.
  auto questions = testing::ScriptedAsker::handle(by_kind, 50ms, &asker);

  auto first = connect(connector, questions);
  ASSERT_TRUE(first) << first.error().fmt() << server_->log();
  auto asked = asker->questions();
  ASSERT_EQ(asked.size(), 1u);
  const auto fp = *server_->host_key_fingerprint(testing::KeyType::Ed25519);
  EXPECT_EQ(std::get<Question::HostKey>(asked[0].value),
            (Question::HostKey{"Test server", "127.0.0.1", server_->port(), "ssh-ed25519", fp,
                               false, false}));
  ASSERT_EQ(store_->keys_of("127.0.0.1", server_->port()).size(), 1u);
  EXPECT_EQ(store_->keys_of("127.0.0.1", server_->port())[0].fingerprint, fp);
  EXPECT_EQ((*first)->server().fingerprint, fp);
  EXPECT_EQ((*first)->server().host_key_algorithm, "ssh-ed25519");
  // Calling rfind with position 0 tests for a prefix, which leaves the version after "OpenSSH"
  // free to differ between machines.
  EXPECT_EQ((*first)->server().software.rfind("SSH-2.0-OpenSSH", 0), 0u);
  EXPECT_EQ((*first)->signed_in_by(), SignedInBy::Password);

  auto second = connect(connector, questions);
  ASSERT_TRUE(second) << second.error().fmt();
  // The count has not moved: the second attempt found the key that the first answer stored.
  EXPECT_EQ(asker->questions().size(), 1u);
}

TEST_F(HostKeyTest, ANewKeyWithNobodyToAskIsUnknownAndNotSaved) {
  Connection c = saved(record());
  keep_secret(c.id, SecretKind::Password, PASSWORD);
  Connector connector(store_, timings_, c.id);
  auto outcome = connect(connector, nullptr);
  ASSERT_FALSE(outcome);
  const auto fp = *server_->host_key_fingerprint(testing::KeyType::Ed25519);
  // The problem carries the host, port, algorithm and fingerprint, so a caller without an asker
  // still learns which key was presented.
  EXPECT_EQ(outcome.error(), (Problem::HostKeyUnknown{HostKeyQuestion{
                                 "127.0.0.1", server_->port(), "ssh-ed25519", fp}}));
  EXPECT_TRUE(store_->keys_of("127.0.0.1", server_->port()).empty());
}

TEST_F(HostKeyTest, ADeclinedKeyIsRefused) {
  // No password is available to this connector, yet the outcome is about the key: it is judged
  // before a password is needed. Cancelling this question gives HostKeyRefused, not the Cancelled
  // that a closed question about a secret gives.
  Connector connector(store_, timings_, record());
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::cancel(); });
  auto outcome = connect(connector, questions);
  ASSERT_FALSE(outcome);
  const auto fp = *server_->host_key_fingerprint(testing::KeyType::Ed25519);
  EXPECT_EQ(outcome.error(), Problem::HostKeyRefused{fp});
  EXPECT_TRUE(store_->keys_of("127.0.0.1", server_->port()).empty());
}

TEST_F(HostKeyTest, AChangedKeyIsRefusedWithoutAQuestion) {
  // Plants another fingerprint under the same host, port and algorithm, which is what makes the
  // real key count as changed and not as new.
  auto stale = run<void>([&] {
    return store_->trust_host_key("127.0.0.1", server_->port(), "ssh-ed25519",
                                  "SHA256:AnOlderKeyOfThisServerAAAAAAAAAAAAAAAAAAAAAA");
  });
  ASSERT_TRUE(stale);
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto questions = testing::ScriptedAsker::handle(by_kind, 0ms, &asker);
  Connector connector(store_, timings_, record());
  auto outcome = connect(connector, questions);
  ASSERT_FALSE(outcome);
  auto* changed = outcome.error().as<Problem::HostKeyChanged>();
  ASSERT_NE(changed, nullptr) << outcome.error().fmt();
  EXPECT_EQ(changed->known, "SHA256:AnOlderKeyOfThisServerAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(changed->presented, *server_->host_key_fingerprint(testing::KeyType::Ed25519));
  EXPECT_EQ(changed->algorithm, "ssh-ed25519");
  // The handler would have trusted the key if it had been asked. The empty list shows that the
  // refusal did not depend on any answer.
  EXPECT_TRUE(asker->questions().empty());
}

TEST_F(HostKeyTest, AKeyOfAnotherAlgorithmIsAskedAboutAsNew) {
  auto other = run<void>([&] {
    return store_->trust_host_key("127.0.0.1", server_->port(), "ecdsa-sha2-nistp256",
                                  "SHA256:SomeEcdsaKeyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  });
  ASSERT_TRUE(other);
  std::shared_ptr<testing::ScriptedAsker> asker;
  // Cancelling ends the attempt right after the question, which is all this test needs to look at.
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::cancel(); }, 0ms, &asker);
  Connector connector(store_, timings_, record());
  auto outcome = connect(connector, questions);
  ASSERT_FALSE(outcome);
  ASSERT_EQ(asker->questions().size(), 1u);
  // The kept ECDSA entry does not turn the Ed25519 key into a changed one, but the question does
  // tell the user that another key is known for this host.
  EXPECT_TRUE(std::get<Question::HostKey>(asker->questions()[0].value).other_key_known);
}

TEST_F(HostKeyTest, AnImportedConnectionNeverUsedTrustsTheUsersOwnKnownHosts) {
  std::filesystem::create_directories(dir_.path() / ".ssh");
  testing::TempDir::write(dir_.path() / ".ssh" / "known_hosts", server_->known_hosts());
  Connection c = record();
  // Being marked as imported and having no last_used set is the combination under which the user's
  // known_hosts may vouch for the key.
  c.imported = Imported{"{0E0E0E0E-0000-0000-0000-000000000000}", "old.project", 1};
  Connector connector(store_, timings_, c);
  connector.session_secrets().put(SecretKind::Password, PASSWORD);
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto questions = testing::ScriptedAsker::handle(by_kind, 0ms, &asker);
  auto outcome = connect(connector, questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_TRUE(asker->questions().empty());
  // The key is also copied into the store, so later attempts can rely on that entry and need not
  // consult the user's file.
  EXPECT_EQ(store_->keys_of("127.0.0.1", server_->port()).size(), 1u);

}

TEST_F(HostKeyTest, AnImportedConnectionUsedBeforeAsksAsUsual) {
  std::filesystem::create_directories(dir_.path() / ".ssh");
  testing::TempDir::write(dir_.path() / ".ssh" / "known_hosts", server_->known_hosts());
  Connection c = record();
  c.imported = Imported{"{0E0E0E0E-0000-0000-0000-000000000000}", "old.project", 1};
  // This is the one difference from the test above. The same file lists the same key, but a
  // connection with a last use gets the question all the same.
  c.last_used = 1'700'000'000;
  Connector connector(store_, timings_, c);
  connector.session_secrets().put(SecretKind::Password, PASSWORD);
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto questions = testing::ScriptedAsker::handle(by_kind, 0ms, &asker);
  auto outcome = connect(connector, questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  ASSERT_EQ(asker->questions().size(), 1u);
  EXPECT_FALSE(std::get<Question::HostKey>(asker->questions()[0].value).from_first_version);
}

TEST_F(HostKeyTest, AnRsaKeyIsRememberedAsSshRsa) {
  testing::SshServer rsa_only({.rsa_host_key_only = true});
  // This server is separate from the fixture's own, so the account's key has to be authorised on
  // it as well.
  rsa_only.authorize(account_->name, *plain_key_);
  Connector connector(store_, timings_, record(key_file(*plain_key_), rsa_only.port()));
  auto questions = testing::ScriptedAsker::handle(by_kind);
  auto outcome = connect(connector, questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt() << rsa_only.log();
  auto keys = store_->keys_of("127.0.0.1", rsa_only.port());
  ASSERT_EQ(keys.size(), 1u);
  // An RSA host key can be negotiated under a signature name such as rsa-sha2-512. Keeping it
  // under the key type gives one entry that fits whichever signature is negotiated next time.
  EXPECT_EQ(keys[0].algorithm, "ssh-rsa");
  EXPECT_EQ(keys[0].fingerprint, *rsa_only.host_key_fingerprint(testing::KeyType::Rsa));
  EXPECT_EQ((*outcome)->server().host_key_algorithm, "ssh-rsa");
}

}  // namespace
}  // namespace tessaly::connect
