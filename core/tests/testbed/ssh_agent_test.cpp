// The test agent, certificates and dead agent sockets, against ssh-add and ssh.
#include "support/ssh_agent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sshd.h"
#include "support/test_accounts.h"
#include "testbed/bed.h"

namespace tessaly::testing {
namespace {

namespace fs = std::filesystem;

// True when part occurs anywhere inside at least one line, so callers need not know the listing's
// full format; an empty list gives false.
bool holds(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(SshAgent, ServesTheKeysAddedToIt) {
  TempDir temp;
  SshAgent agent;
  EXPECT_TRUE(agent.fingerprints().empty());

  KeyFiles ed = make_key(temp / "ed", KeyType::Ed25519);
  KeyFiles rsa = make_key(temp / "rsa", KeyType::Rsa);
  agent.add(ed);
  agent.add(rsa);
  // Vectors compare in order, so the agent must list its keys in the order they were added:
  // Ed25519 first, then RSA.
  EXPECT_EQ(agent.fingerprints(), (std::vector<std::string>{fingerprint(ed.public_key()),
                                                            fingerprint(rsa.public_key())}));

  agent.remove_all();
  EXPECT_TRUE(agent.fingerprints().empty());
}

TEST(SshAgent, CertificateBesideItsKeyGoesInWithIt) {
  TempDir temp;
  SshAgent agent;
  KeyFiles ca = make_key(temp / "ca", KeyType::Ed25519);
  KeyFiles key = make_key(temp / "key", KeyType::Ed25519);
  EXPECT_EQ(certify_key(ca, key, "test-id", {"alice", "bob"}), temp / "key-cert.pub");

  std::string shown = run_tool_or_throw({"ssh-keygen", "-L", "-f", key.certificate().string()});
  EXPECT_NE(shown.find("Key ID: \"test-id\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("alice"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Signing CA: ED25519 " + fingerprint(ca.public_key())), std::string::npos)
      << shown;

  agent.add(key);
  auto listing = agent.listing();
  // A single add must leave two entries, the plain key and its certificate. ssh-add marks the
  // second with a type ending in -CERT, which the next check looks for.
  EXPECT_EQ(listing.size(), 2u);
  EXPECT_TRUE(holds(listing, "(ED25519-CERT)")) << ::testing::PrintToString(listing);
}

TEST(SshAgent, DeadSocketRefusesClients) {
  TempDir temp;
  fs::path dead = make_dead_agent_socket(temp / "dead.sock");
  struct stat st {};
  // lstat does not follow a symlink, so the path itself has to be a socket. A missing path would
  // give clients "No such file" rather than the refusal checked below.
  ASSERT_EQ(::lstat(dead.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  ProcessOptions env;
  env.env["SSH_AUTH_SOCK"] = dead.string();
  ToolResult r = run_tool({"ssh-add", "-l"}, env);
  // ssh-add exits with 2 when it cannot contact an agent. Status 1 would mean that an agent
  // answered but the command failed, for example because it holds no keys.
  EXPECT_EQ(r.status, 2) << r.describe();
  EXPECT_NE(r.err.find("Connection refused"), std::string::npos) << r.describe();
}

TEST(SshAgent, StoppingEndsTheAgent) {
  auto agent = std::make_unique<SshAgent>();
  // The pid and the socket path are copied out first, because the object that knows them is gone
  // after the reset.
  const pid_t pid = agent->pid();
  const fs::path socket = agent->socket();
  agent.reset();
  EXPECT_FALSE(process_entry(pid));
  EXPECT_FALSE(fs::exists(socket));
}

// --- Signing in through the agent: needs test accounts ---

class AgentSignIn : public BedSuite {};

TEST_F(AgentSignIn, SshSignsInWithTheAgentsKeyAlone) {
  SshAgent agent;
  agent.add(bed().key);
  OpenSshClient client = bed().client(*bed().plain, temp_);
  // With no identity file the agent is the client's one source of a key, so the sign-in below
  // proves that the agent's key was used.
  client.identity.reset();
  client.agent_socket = agent.socket();
  ToolResult r = run_tool(client.ssh({"echo hi"}));
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(r.out, "hi\n");

  // The same client without the agent has no key to offer.
  client.agent_socket.reset();
  // ssh uses 255 for its own failures and otherwise passes on the remote command's status, so 255
  // here means that true never ran.
  EXPECT_EQ(run_tool(client.ssh({"true"})).status, 255);
}

TEST(AgentCertificates, CertificateSignedByATrustedCaSignsIn) {
  TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
  TestAccounts accounts;
  const TestAccount& account = accounts.create();
  TempDir temp;
  KeyFiles ca = make_key(temp / "ca", KeyType::Ed25519);
  KeyFiles key = make_key(temp / "key", KeyType::Ecdsa);
  KeyFiles stranger = make_key(temp / "stranger", KeyType::Ed25519);
  certify_key(ca, key, "cert-for-test", {account.name});
  // The same trusted CA signs this one too, so its refusal at the end can only come from the
  // principal, which is not the account's name.
  certify_key(ca, stranger, "cert-for-someone-else", {"someone-else"});
  // No authorized_keys line for either key: only the certificate lets one in.
  SshServer server({.trusted_user_ca_keys = ca.public_key()});

  SshAgent agent;
  agent.add(key);
  OpenSshClient client = OpenSshClient::for_server(server, account.name, temp / "known_hosts");
  client.agent_socket = agent.socket();
  ToolResult r = run_tool(client.ssh({"echo hi"}));
  EXPECT_TRUE(r.ok()) << r.describe() << server.log();
  // sshd logs the ID of the certificate it accepts, which ties the sign-in to this certificate and
  // not just to some key.
  EXPECT_NE(server.log().find("ID \"cert-for-test\""), std::string::npos) << server.log();

  client.agent_socket.reset();
  // Only the private key is named here; ssh looks for the matching -cert.pub file beside it.
  client.identity = stranger.private_key;
  EXPECT_EQ(run_tool(client.ssh({"true"})).status, 255) << "a certificate for another principal";
}

}  // namespace
}  // namespace tessaly::testing
