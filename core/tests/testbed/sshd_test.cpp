// The test server against OpenSSH's own clients and libssh's client API.
#include "support/sshd.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/test_accounts.h"
#include "testbed/bed.h"

namespace tessaly::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tells whether something listens on the port of 127.0.0.1. The kernel completes the handshake for
// a listening socket, so this can be true before the server has accepted the connection, which is
// closed again at once without a byte sent.
bool accepts_on(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Tries to bind a socket to ::1. The port stays zero, so the kernel picks a free one and a busy
// port cannot cause a false no. A machine that cannot even make an IPv6 socket also gives false.
bool ipv6_loopback() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// The host keys a client is offered, as ssh-keyscan sees them, by fingerprint.
std::vector<std::string> scanned_fingerprints(const SshServer& server, const TempDir& temp) {
  // ssh-keyscan prints one known_hosts line for each of the named key types that the server has,
  // and waits at most five seconds for an answer.
  ToolResult scan = run_tool({"ssh-keyscan", "-T", "5", "-p", std::to_string(server.port()), "-t",
                              "ed25519,ecdsa,rsa", server.address()});
  EXPECT_EQ(scan.status, 0) << scan.describe();
  TempDir::write(temp / "scanned", scan.out);
  auto found = fingerprints(temp / "scanned");
  // The scan's order is not fixed, so the result is sorted; whatever it is compared with must be
  // sorted too, as sorted_values does.
  std::sort(found.begin(), found.end());
  return found;
}

// The map walks in order of key type, not of fingerprint text, so the values are sorted again to
// line up with scanned_fingerprints.
std::vector<std::string> sorted_values(const std::map<KeyType, std::string>& m) {
  std::vector<std::string> v;
  for (const auto& [type, value] : m) v.push_back(value);
  std::sort(v.begin(), v.end());
  return v;
}

// A libssh client session to the server, blocking, reading no config file.
struct Libssh {
  using Session = std::unique_ptr<ssh_session_struct, void (*)(ssh_session)>;

  static Session connect(const SshServer& server, const std::string& user) {
    // The deleter disconnects before it frees, and it runs for a session whose connect failed as
    // well. It captures nothing, which lets it convert to the plain function pointer in Session.
    Session s(ssh_new(), [](ssh_session s) {
      ssh_disconnect(s);
      ssh_free(s);
    });
    // libssh reads these three through untyped pointers, so each variable's type has to match what
    // its option expects; changing one compiles but makes libssh read the wrong bytes. The timeout
    // is in seconds.
    int port = server.port();
    long timeout = 10;
    bool no = false;
    ssh_options_set(s.get(), SSH_OPTIONS_HOST, server.address().c_str());
    ssh_options_set(s.get(), SSH_OPTIONS_PORT, &port);
    ssh_options_set(s.get(), SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(s.get(), SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(s.get(), SSH_OPTIONS_PROCESS_CONFIG, &no);
    // A failed connect is recorded but the session is still returned, so the caller runs on and
    // its own checks fail as well.
    EXPECT_EQ(ssh_connect(s.get()), SSH_OK) << ssh_get_error(s.get());
    return s;
  }

  // The SHA256 fingerprint of the host key the server showed.
  static std::string host_key_fingerprint(ssh_session s) {
    ssh_key key = nullptr;
    // Every failure here gives an empty string, which equals no real fingerprint, so a caller's
    // comparison fails instead of passing by accident.
    if (ssh_get_server_publickey(s, &key) != SSH_OK) return "";
    unsigned char* hash = nullptr;
    size_t length = 0;
    std::string text;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
      char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
      text = fp;
      // The key, the hash and the text each have their own libssh release call. The text is copied
      // into a std::string before it is freed.
      ssh_string_free_char(fp);
      ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    return text;
  }

  // Signs in by keyboard-interactive, giving the same answer to every prompt. The first call
  // starts the exchange; each later one sends the answers set since and fetches the server's next
  // word.
  static int kbdint(ssh_session s, const std::string& answer) {
    int rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    // SSH_AUTH_INFO means the server has sent another round. A round may hold no prompts; then no
    // answer is set and the next call simply moves on. After ten rounds the loop gives up and
    // returns SSH_AUTH_INFO, which callers see as not signed in.
    for (int round = 0; rc == SSH_AUTH_INFO && round < 10; ++round) {
      for (int i = 0; i < ssh_userauth_kbdint_getnprompts(s); ++i)
        ssh_userauth_kbdint_setanswer(s, i, answer.c_str());
      rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    }
    return rc;
  }

  // Runs command on a new session channel; what it printed, or nullopt when
  // the server gave no channel.
  static std::optional<std::string> run(ssh_session s, const std::string& command) {
    ssh_channel channel = ssh_channel_new(s);
    // Only a channel that fails to open gives nullopt. A command the server refuses to run gives
    // an empty string, so the two cases stay apart.
    if (ssh_channel_open_session(channel) != SSH_OK) {
      ssh_channel_free(channel);
      return std::nullopt;
    }
    std::string out;
    if (ssh_channel_request_exec(channel, command.c_str()) == SSH_OK) {
      char buffer[4096];
      for (int round = 0; round < 1000; ++round) {
        // Reads standard output only, waiting up to ten seconds a time. End of output, an error
        // and a timeout all end the loop, so a command silent for longer returns what it had
        // printed so far. The round limit caps the output at 1000 * 4096 = 4,096,000 bytes.
        int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 10000);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
      }
    }
    ssh_channel_send_eof(channel);
    ssh_channel_close(channel);
    ssh_channel_free(channel);
    return out;
  }
};

// --- Starting and stopping: no account needed ---

TEST(SshServerStart, ListensOnItsOwnPortUntilStopped) {
  SshServer a;
  SshServer b;
  EXPECT_NE(a.port(), b.port());
  EXPECT_NE(a.log().find("Server listening on 127.0.0.1 port " + std::to_string(a.port())),
            std::string::npos);
  // A connection that sshd has not yet taken when it is stopped must not
  // live on in a child of it.
  EXPECT_TRUE(accepts_on(a.port())) << a.log();
  // Taken while the server runs, since the process table is asked about this pid after the stop.
  const pid_t pid = *a.pid();

  a.stop();
  EXPECT_FALSE(a.running());
  EXPECT_FALSE(process_entry(pid));
  EXPECT_FALSE(accepts_on(a.port()));
  // Stopping one server must leave its neighbour listening.
  EXPECT_TRUE(accepts_on(b.port()));
}

TEST(SshServerStart, ShowsAllThreeHostKeysByDefault) {
  TempDir temp;
  SshServer server;
  EXPECT_EQ(server.host_key_types(),
            (std::vector<KeyType>{KeyType::Ed25519, KeyType::Ecdsa, KeyType::Rsa}));
  EXPECT_EQ(scanned_fingerprints(server, temp), sorted_values(server.host_key_fingerprints()));
}

TEST(SshServerStart, RsaOnlyServerShowsOneRsaHostKey) {
  TempDir temp;
  SshServer server({.rsa_host_key_only = true});
  // An assertion and not an expectation, because the optional is dereferenced below.
  ASSERT_TRUE(server.host_key_fingerprint(KeyType::Rsa));
  EXPECT_FALSE(server.host_key_fingerprint(KeyType::Ed25519));
  EXPECT_EQ(scanned_fingerprints(server, temp),
            std::vector<std::string>{*server.host_key_fingerprint(KeyType::Rsa)});
  // rfind with position 0 can only match at the start, so this checks that the key line begins
  // with its type.
  EXPECT_EQ(server.host_public_key(KeyType::Rsa)->rfind("ssh-rsa ", 0), 0u);
}

TEST(SshServerStart, RestartKeepsItsPortAndHostKeys) {
  TempDir temp;
  SshServer server({.rsa_host_key_only = true});
  const auto before = scanned_fingerprints(server, temp);
  const auto port = server.port();
  server.restart();
  // Clients tie a recorded host key to address and port, so both must survive a restart for an
  // existing known_hosts file to stay valid.
  EXPECT_EQ(server.port(), port);
  EXPECT_EQ(scanned_fingerprints(server, temp), before);
}

TEST(SshServerStart, BadExtraConfigFailsWithSshdsReason) {
  try {
    // The constructor itself has to throw, and the message must carry sshd's own complaint, which
    // names the bad keyword. An exception that is not a std::runtime_error escapes the catch and
    // fails the test.
    SshServer server({.extra_config = {"NoSuchKeyword yes"}});
    FAIL() << "sshd started with a bad config";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchKeyword"), std::string::npos) << e.what();
  }
}

// --- Signing in: needs test accounts ---

class SignIn : public BedSuite {};

TEST_F(SignIn, KeySignsInAndTheClientRecordsTheServersHostKey) {
  ToolResult r = run_tool(bed().client(*bed().plain, temp_).ssh({"true"}));
  ASSERT_TRUE(r.ok()) << r.describe();

  auto recorded = fingerprints(temp_ / "known_hosts");
  // Although the server has three host keys, the client records just the one used for the
  // connection. The assertion also guards the index on the next line.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0], bed().server->host_key_fingerprint(KeyType::Ed25519));
}

TEST_F(SignIn, KeyThatIsNotAuthorizedIsRefused) {
  KeyFiles other = make_key(temp_ / "other", KeyType::Ed25519);
  OpenSshClient client = bed().client(*bed().plain, temp_);
  client.identity = other.private_key;
  ToolResult r = run_tool(client.ssh({"true"}));
  // Status 255 comes from ssh itself, so the command never ran; the message then tells a refused
  // key from, say, a failed connection.
  EXPECT_EQ(r.status, 255) << r.describe();
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.describe();
}

TEST_F(SignIn, CommandRunsInTheAccountsHome) {
  ToolResult r = run_tool(bed().client(*bed().plain, temp_).ssh({"id -un; pwd"}));
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(r.out, bed().plain->name + "\n" + bed().plain->home.string() + "\n");
}

TEST_F(SignIn, NoisyBashrcPrintsItsNoiseAndStillRunsTheCommand) {
  ToolResult noisy = run_tool(bed().client(*bed().noisy, temp_).ssh({"echo hi"}));
  ASSERT_TRUE(noisy.ok()) << noisy.describe();
  // The noise comes before the command's output because bash reads .bashrc before it runs the
  // command sshd hands it. Both streams are compared whole, so ssh must not add a warning of its
  // own to stderr either.
  EXPECT_EQ(noisy.out, std::string(NOISY_BASHRC_STDOUT) + "hi\n");
  EXPECT_EQ(noisy.err, NOISY_BASHRC_STDERR);

  ToolResult plain = run_tool(bed().client(*bed().plain, temp_).ssh({"echo hi"}));
  EXPECT_EQ(plain.out, "hi\n") << plain.describe();
}

TEST_F(SignIn, PasswordSignsInThroughLibssh) {
  auto session = Libssh::connect(*bed().server, bed().plain->name);
  auto shown = Libssh::host_key_fingerprint(session.get());
  EXPECT_EQ(shown, bed().server->host_key_fingerprint(KeyType::Ed25519));

  // A wrong password must not end the connection: the right one is tried next on the same session.
  EXPECT_EQ(ssh_userauth_password(session.get(), nullptr, "not the password"), SSH_AUTH_DENIED);
  ASSERT_EQ(ssh_userauth_password(session.get(), nullptr, bed().plain->password.c_str()),
            SSH_AUTH_SUCCESS)
      << ssh_get_error(session.get());
  EXPECT_EQ(Libssh::run(session.get(), "id -un"), bed().plain->name + "\n");
}

TEST_F(SignIn, SftpServerServesTheHome) {
  // The batch file uploads itself. The target is a relative name, so it lands in the directory
  // where the SFTP session starts, which must be the account's home.
  TempDir::write(temp_ / "batch", "pwd\nput " + (temp_ / "batch").string() + " uploaded\n");
  ToolResult r = run_tool(bed().client(*bed().plain, temp_).sftp(temp_ / "batch"));
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_NE(r.out.find("Remote working directory: " + bed().plain->home.string()),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(bed().plain->home / "uploaded"));
}

TEST_F(SignIn, DroppingConnectionsEndsSessionsAndKeepsListening) {
  // The command sleeps far longer than the five-second waits below, so an early end must come from
  // the dropped connection.
  ChildProcess running(bed().client(*bed().plain, temp_).ssh({"sleep 30"}));
  const uid_t uid = bed().plain->uid;
  auto has_sleep = [&] {
    // Matches by user alone, not by command, so any live process of the account counts. Zombies
    // are passed over, as they have ended and only await their parent.
    for (const auto& p : process_table())
      if (p.uid == uid && p.state != 'Z') return true;
    return false;
  };
  // Without this wait the drop could come before the session exists, and the test would prove
  // nothing.
  ASSERT_TRUE(eventually(has_sleep)) << bed().server->log();

  bed().server->drop_connections();
  EXPECT_TRUE(running.wait_for(5s)) << "ssh still runs after its connection was dropped";
  EXPECT_TRUE(eventually([&] { return !has_sleep(); }, 5s)) << "the account's command lives on";

  // The drop may end sessions only; the listening server must still take a new one.
  ToolResult again = run_tool(bed().client(*bed().plain, temp_).ssh({"true"}));
  EXPECT_TRUE(again.ok()) << again.describe();
}

// --- Servers set up otherwise ---

class OtherServers : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    accounts_ = std::make_unique<TestAccounts>();
    // Points into accounts_, so it is valid only until TearDown resets that.
    account_ = &accounts_->create();
    key_ = make_key(temp_ / "id_ed25519", KeyType::Ed25519);
  }
  void TearDown() override {
    // The log has to be read before the server is reset. server_ is null when the test was skipped
    // or never called start.
    if (HasFailure() && server_) std::cerr << "--- sshd's log ---\n" << server_->log();
    // The server goes before the accounts, because its sessions run as those accounts.
    server_.reset();
    accounts_.reset();
  }

  // Starts the test's server and authorizes the account's key on it. A test has to call this
  // before client(), which dereferences server_.
  SshServer& start(SshServerOptions options) {
    server_ = std::make_unique<SshServer>(std::move(options));
    server_->authorize(account_->name, key_);
    return *server_;
  }
  OpenSshClient client() const {
    OpenSshClient c = OpenSshClient::for_server(*server_, account_->name, temp_ / "known_hosts");
    c.identity = key_.private_key;
    return c;
  }

  TempDir temp_;
  std::unique_ptr<TestAccounts> accounts_;
  const TestAccount* account_ = nullptr;
  KeyFiles key_;
  std::unique_ptr<SshServer> server_;
};

TEST_F(OtherServers, KeyboardInteractiveOnlyRefusesThePasswordMethod) {
  SshServer& server = start({.keyboard_interactive_only = true});
  auto refused = Libssh::connect(server, account_->name);
  // Any result but success passes, as the code libssh reports for a method the server does not
  // offer is not the point here.
  EXPECT_NE(ssh_userauth_password(refused.get(), nullptr, account_->password.c_str()),
            SSH_AUTH_SUCCESS);

  // A fresh connection keeps the refused attempt from affecting this one.
  auto session = Libssh::connect(server, account_->name);
  ASSERT_EQ(Libssh::kbdint(session.get(), account_->password), SSH_AUTH_SUCCESS)
      << ssh_get_error(session.get());
  EXPECT_EQ(Libssh::run(session.get(), "echo hi"), "hi\n");
}

TEST_F(OtherServers, MaxSessionsRefusesTheChannelBeyondIt) {
  SshServer& server = start({.max_sessions = 1});
  auto session = Libssh::connect(server, account_->name);
  ASSERT_EQ(ssh_userauth_password(session.get(), nullptr, account_->password.c_str()),
            SSH_AUTH_SUCCESS);
  ssh_channel first = ssh_channel_new(session.get());
  ASSERT_EQ(ssh_channel_open_session(first), SSH_OK);
  // The first channel is still open here, so run asks for a second and must get nullopt. An empty
  // string would mean that the channel opened and the command printed nothing.
  EXPECT_EQ(Libssh::run(session.get(), "true"), std::nullopt)
      << "a second session opened beyond MaxSessions 1";
  ssh_channel_close(first);
  ssh_channel_free(first);
}

TEST_F(OtherServers, ForcedInternalSftpServesSftpButRunsNoCommand) {
  start({.sftp = SshServerOptions::Sftp::Internal, .force_internal_sftp = true});
  ToolResult command = run_tool(client().ssh({"echo hi"}));
  // Status 1 together with the text below shows that the sign-in worked and the forced command
  // answered in place of echo; a failed sign-in would give 255.
  EXPECT_EQ(command.status, 1) << command.describe();
  EXPECT_EQ(command.out, "This service allows sftp connections only.\n") << command.describe();

  TempDir::write(temp_ / "batch", "pwd\n");
  ToolResult sftp = run_tool(client().sftp(temp_ / "batch"));
  ASSERT_TRUE(sftp.ok()) << sftp.describe();
  EXPECT_NE(sftp.out.find("Remote working directory: " + account_->home.string()),
            std::string::npos)
      << sftp.out;
}

TEST_F(OtherServers, WithoutSftpSubsystemSftpFails) {
  start({.sftp = SshServerOptions::Sftp::None});
  TempDir::write(temp_ / "batch", "pwd\n");
  ToolResult sftp = run_tool(client().sftp(temp_ / "batch"));
  // Any failure will do; neither the status nor the message is fixed.
  EXPECT_FALSE(sftp.ok()) << sftp.describe();
}

TEST_F(OtherServers, ListensOnIpv6Loopback) {
  // Checked before start, since sshd could not listen on ::1 without that address.
  if (!ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  SshServer& server = start({.address = "::1", .rsa_host_key_only = true});
  ToolResult r = run_tool(client().ssh({"echo hi"}));
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(r.out, "hi\n");
  // ssh writes a host on a port other than 22 as [host]:port, so port 2222 would be recorded as
  // [::1]:2222.
  EXPECT_NE(TempDir::read(temp_ / "known_hosts").find("[::1]:" + std::to_string(server.port())),
            std::string::npos);
}

}  // namespace
}  // namespace tessaly::testing
