/*
 * Signs in to test ssh servers through a Connector and checks which way got in, what was asked on
 * the way, and which Problem a failed attempt ends with. The key-file tests build or save a
 * connection record, attach a scripted asker where a question is expected, and connect to the
 * fixture's server. The agent tests do their checks in a child run whose SSH_AUTH_SOCK is fixed at
 * its start, then link that place to the agent they want. HeldAgent can stand in between as a
 * relay that notices a blocked runtime worker.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "connect/connect_fixture.h"
#include "ssh/sign_in.h"
#include "support/child_run.h"
#include "support/ssh_agent.h"

namespace tessaly::connect {
namespace {

using asker::Question;

class SignInTest : public ConnectFixture {
 protected:
  void SetUp() override {
    ConnectFixture::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so it has to be looked for
    // here, or the next step would run on a fixture that was not set up.
    if (IsSkipped()) return;
    // With the server's key trusted beforehand, a test can connect without an asker, and the
    // question counts below hold passphrase questions alone.
    trust_server_key();
  }
  // The returned handle goes to connect, while the asker itself comes back through the
  // out-parameter, so that a test can look at the questions after the sign-in has ended.
  std::shared_ptr<asker::Questions> answering(testing::ScriptedAsker::Script script,
                                              std::shared_ptr<testing::ScriptedAsker>* asker) {
    return testing::ScriptedAsker::handle(std::move(script), 20ms, asker);
  }
};

TEST_F(SignInTest, AKeyFileWithoutPassphrase) {
  Connector connector(store_, timings_, record(key_file(*plain_key_)));
  // No asker is passed, so the key has to work without anything being asked.
  auto outcome = connect(connector, nullptr);
  ASSERT_TRUE(outcome) << outcome.error().fmt() << server_->log();
  EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::Key);
  // Running a command shows that the connection can be used, which signed_in_by alone would not.
  auto out = run<ssh::ShellOutput>([&] {
    return (*outcome)->run_shell("echo signed-in", signals::CancelNode::make());
  });
  ASSERT_TRUE(out) << out.error().fmt();
  EXPECT_EQ(out->out, "signed-in\n");
}

TEST_F(SignInTest, ALockedKeyIsTriedBareThenItsPassphraseAsked) {
  // The connection is saved and opened by its id because a remembered passphrase is filed under
  // that id, as the last check shows.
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
  // The question names the key by its bare file name, while Problem::KeyPassphrase, in the wrong
  // passphrase test, carries the path.
  EXPECT_EQ(secret.key_file, std::optional<std::string>("locked_key"));
  EXPECT_FALSE(secret.refused_before);  // it was missing, not wrong
  // Remembered: in the keychain, under the connection's passphrase account.
  EXPECT_EQ(platform_->secrets().at(Store::account_of(c.id, SecretKind::Passphrase)), PASSPHRASE);
}

// Without a keychain that answers (none on the desktop, or one that fails),
// a key is still tried bare first: only a key that needs its pass phrase
// asks for it.
TEST_F(SignInTest, WithoutAKeychainOnlyALockedKeyAsksItsPassphrase) {
  struct Case {
    const char* name;
    testing::MemoryPlatform::Mode keychain;
    const testing::KeyFiles* key;
    std::size_t questions;
  };
  // The last column is the expected number of questions: 0 for the plain key in either keychain
  // mode, since the bare try succeeds, and 1 for the locked key, whose bare try cannot.
  const Case cases[] = {
      {"plain_key_keychain_fails", testing::MemoryPlatform::Mode::Fails, plain_key_, 0},
      {"plain_key_keychain_refuses", testing::MemoryPlatform::Mode::Refuses, plain_key_, 0},
      {"locked_key_keychain_fails", testing::MemoryPlatform::Mode::Fails, locked_key_, 1},
  };
  for (const Case& c : cases) {
    // The cases share one platform, so each sets its keychain mode before it saves and connects.
    platform_->set_keychain(c.keychain);
    Connection named = record(key_file(*c.key));
    named.name = c.name;
    Connection saved_key = saved(named);
    Connector connector(store_, timings_, saved_key.id);
    std::shared_ptr<testing::ScriptedAsker> asker;
    auto questions = answering(
        [](const Question&, std::size_t) { return testing::typed_secret(PASSPHRASE, false); }, &asker);
    auto outcome = connect(connector, questions);
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().fmt();
    EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::Key) << c.name;
    const auto asked = asker->questions();
    ASSERT_EQ(asked.size(), c.questions) << c.name;
    if (!asked.empty()) {
      const auto& secret = std::get<Question::Secret>(asked[0].value);
      EXPECT_EQ(secret.kind, SecretKind::Passphrase) << c.name;
      EXPECT_FALSE(secret.refused_before) << c.name;  // missing, not wrong
    }
  }
}

TEST_F(SignInTest, AWrongPassphraseIsAskedAgainOnceAsRefused) {
  Connection c = saved(record(key_file(*locked_key_)));
  // The keychain holds a wrong passphrase before the sign-in starts. That one is refused, the
  // single question says so through refused_before, and the typed "still wrong" then ends the
  // attempt with KeyPassphrase instead of a second question.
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
  // puttygen reads the new passphrase from a file, hence the pass file written first. The plain
  // key goes in and a locked copy in PuTTY's own format comes out.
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
  // Each kind of bad file has its own KeyIssue, so a path with nothing there, a public key and
  // plain text must stay distinguishable. The reported file has to equal the path in the record.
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
  // This key is made on the spot and was not authorized on the server. The error names Key as the
  // way that was refused, so going on to another way would show as a different value.
  auto stranger = testing::make_key(dir_.path() / "stranger", testing::KeyType::Ed25519);
  Connector connector(store_, timings_, record(key_file(stranger)));
  auto outcome = connect(connector, nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (Problem::LoginRefused{account_->name, SignedInBy::Key, false}));
}

// An agent in front of a real one that holds each of its answers until the
// core's runtime has run a task posted once the answer was ready: an agent
// exchange that keeps a core worker waiting shows as a task that could not
// run in time.
class HeldAgent {
 public:
  // This is a limit, not a fixed delay: an answer is passed on as soon as the posted task has run.
  static constexpr auto HOLD = 3s;

  // Binds and listens before the thread starts, so a client can connect once the constructor
  // returns; the backlog holds it until serve accepts. The socket path must not exist yet, because
  // bind refuses a name that is taken. The runtime is held by reference and must outlive this
  // object.
  HeldAgent(api::Runtime& rt, std::filesystem::path agent, std::filesystem::path socket)
      : rt_(rt), agent_(std::move(agent)), socket_(std::move(socket)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = address_of(socket_);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0)
      throw std::runtime_error("the held agent cannot listen: " + std::string(strerror(errno)));
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the polling loops, the join waits for serve and through it
  // for the relays, and the listener is closed last. Closing it earlier would leave the thread
  // polling a descriptor that is gone or reused. A relay waiting for its posted task can hold the
  // join for up to HOLD.
  ~HeldAgent() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  const std::filesystem::path& socket() const { return socket_; }
  int answered() const { return answered_; }
  // Answers whose task did not run within HOLD.
  int stalls() const { return stalls_; }

 private:
  static sockaddr_un address_of(const std::filesystem::path& path) {
    // Zeroing the struct and copying one byte less than the field holds keeps sun_path terminated.
    // The path has to fit in that field.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }
  // Waits in short slices, so that a stop is seen soon; at most a minute.
  bool ready(int fd, short events) const {
    for (int slice = 0; slice < 600 && !stop_; ++slice) {
      pollfd p{fd, events, 0};
      // A result above zero also covers a hang-up or an error on the descriptor; the recv or
      // accept that follows then reports it.
      if (::poll(&p, 1, 100) > 0) return true;
    }
    return false;
  }
  bool read_exact(int fd, char* into, std::size_t count) const {
    for (std::size_t got = 0; got < count;) {
      if (!ready(fd, POLLIN)) return false;
      // A stream may deliver a message in pieces, so the loop goes on until count bytes are in.
      // Zero, the end of the stream, and a negative result, an error, both give up.
      const ssize_t n = ::recv(fd, into + got, count - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  // One message whole, its length prefix included.
  bool read_message(int fd, std::string& message) const {
    char head[4];
    if (!read_exact(fd, head, 4)) return false;
    // The length is big-endian: the bytes 0, 0, 1, 2 give 258. Each char goes through uint8_t
    // first, since a signed char of 0x80 or more would otherwise be widened with its sign bits and
    // spoil the higher bytes.
    const std::uint32_t length = (std::uint32_t(std::uint8_t(head[0])) << 24) |
                                 (std::uint32_t(std::uint8_t(head[1])) << 16) |
                                 (std::uint32_t(std::uint8_t(head[2])) << 8) |
                                 std::uint32_t(std::uint8_t(head[3]));
    // An agent message has at least its type byte, so zero is not a message. The upper limit,
    // 262144 bytes, keeps a garbled prefix from causing a huge allocation.
    if (length == 0 || length > 256 * 1024) return false;
    // The prefix stays in front of the body, so that write_all can forward the message unchanged.
    message.assign(head, 4);
    message.resize(4 + length);
    return read_exact(fd, message.data() + 4, length);
  }
  static bool write_all(int fd, const std::string& data) {
    // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of a SIGPIPE that
    // would end the test process. A partial send counts as failure too.
    return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }

  void serve() {
    std::vector<std::thread> clients;
    // Accepting ends on a stop, after a minute without a new client, or after 16 clients. Each
    // client has its own thread, so that one held answer does not delay another connection.
    while (ready(listener_, POLLIN) && clients.size() < 16) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) clients.emplace_back([this, client] { relay(client); });
    }
    for (auto& c : clients) c.join();
  }

  // Opens a separate connection to the real agent for this client and passes one request and one
  // answer at a time. It owns the client descriptor and closes it on the way out, so a client
  // whose agent cannot be reached sees the connection end.
  void relay(int client) {
    const int agent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = address_of(agent_);
    if (agent >= 0 &&
        ::connect(agent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::string request, answer;
      for (int n = 0; n < 1000 && read_message(client, request); ++n) {
        if (!write_all(agent, request) || !read_message(agent, answer)) break;
        // The promise is shared with the task because the task may run after the wait below has
        // given up and this round is over; a local promise would be gone by then.
        auto ran = std::make_shared<std::promise<void>>();
        auto running = ran->get_future();
        // The task is posted once the real answer is in hand but not yet sent. If the client waits
        // for it on the sole free worker, the task cannot run until the answer goes out, so the
        // wait reaches HOLD and counts a stall.
        asio::post(rt_.executor(), [ran] { ran->set_value(); });
        if (running.wait_for(HOLD) != std::future_status::ready) ++stalls_;
        // Counted before the answer is sent, so a test that has seen its sign-in finish finds that
        // answer included.
        ++answered_;
        if (!write_all(client, answer)) break;
      }
    }
    if (agent >= 0) ::close(agent);
    ::close(client);
  }

  api::Runtime& rt_;
  const std::filesystem::path agent_;
  const std::filesystem::path socket_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> stalls_{0};
  std::thread thread_;
};

// The agent is found through the process's environment: each test runs in
// a child run whose SSH_AUTH_SOCK names a place in a folder of this run's,
// set before it starts, and the agent it uses is reached through a link at
// that place.
class AgentSignIn : public SignInTest {
 protected:
  // Whether the test's checks run here: in its child run (`name` a case of
  // it, SSH_AUTH_SOCK set or not).
  bool in_child(const std::string& name = "agent", bool agent_named = true) {
    // The nullopt leaves the variable unset in the child, for the case where no agent is named at
    // all.
    return testing::in_child_with(
        name, {{"SSH_AUTH_SOCK", agent_named ? std::optional((places_ / "agent.sock").string()) : std::nullopt}});
  }
  void use_agent(const std::filesystem::path& socket) {
    // The place is taken from the environment and not from places_, which in the child belongs to
    // the child's own fixture, while the variable was set by the run that started it.
    const char* place = std::getenv("SSH_AUTH_SOCK");
    ASSERT_TRUE(place && *place) << "SSH_AUTH_SOCK names no place for the agent";
    std::error_code ignored;
    // create_symlink fails if the name is taken, so an earlier link is removed first.
    std::filesystem::remove(place, ignored);
    std::filesystem::create_symlink(socket, place);
  }
  // Meant for the fixture's server, whose key is already trusted. Tests that start their own
  // server pass an asker that answers trust_key instead.
  Result<std::shared_ptr<ssh::SshConnection>> connect_by_agent() {
    Connector connector(store_, timings_, record({Auth::Agent{}}));
    return connect(connector, nullptr);
  }

  testing::TempDir places_;
};

TEST_F(AgentSignIn, ThreeKeysTheServerTakingTheThird) {
  if (!in_child()) return;
  testing::SshAgent agent;
  // Three different key types let the server's log tell the keys apart. Only the third is
  // authorized, so reaching it means that two refusals did not end the sign-in.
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

TEST_F(AgentSignIn, TheAgentsAnswersAreAwaitedOffTheCoreWorkers) {
  if (!in_child()) return;
  testing::SshAgent agent;
  agent.add(*plain_key_);
  HeldAgent held(rt_, agent.socket(), dir_.path() / "held.sock");
  use_agent(held.socket());
  // One of the runtime's two workers is kept busy: the sign-in has the other.
  std::promise<void> release;
  // Frees the busy worker on every way out of the test, a failed ASSERT included; otherwise it
  // would stay blocked for up to 30 seconds.
  struct Releases {
    std::promise<void>& release;
    ~Releases() { release.set_value(); }
  } releases{release};
  std::promise<void> busy;
  auto kept_busy = busy.get_future();
  asio::post(rt_.executor(), [&busy, released = release.get_future()] {
    busy.set_value();
    released.wait_for(30s);
  });
  // The sign-in may start only once the worker is really taken. With both free, a blocked one
  // could go unnoticed, as the other would run the posted tasks.
  ASSERT_EQ(kept_busy.wait_for(5s), std::future_status::ready);

  auto outcome = connect_by_agent();
  ASSERT_TRUE(outcome) << outcome.error().fmt() << server_->log();
  EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::Agent);
  EXPECT_GE(held.answered(), 2);  // the identities, then a signature
  EXPECT_EQ(held.stalls(), 0);
}

TEST_F(AgentSignIn, ACertificateIsNeverOffered) {
  if (!in_child()) return;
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
  // The OpenSSH client's login is already in this log and mentions the certificate, so the checks
  // below look only at what is added from here on.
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
  // The one failure is the plain key, offered and refused, which shows that the agent was used and
  // that just its certificate was left out.
  EXPECT_EQ(count_of(ours, "Failed publickey"), 1u) << ours;
}

TEST_F(AgentSignIn, AnAgentWithNoKeysIsARefusal) {
  if (!in_child()) return;
  testing::SshAgent agent;
  use_agent(agent.socket());
  auto outcome = connect_by_agent();
  ASSERT_FALSE(outcome);
  // An agent that answers with an empty list counts as a refused login, unlike one that cannot be
  // reached, which gives AgentUnavailable in the next test.
  EXPECT_EQ(outcome.error(), (Problem::LoginRefused{account_->name, SignedInBy::Agent, false}));
}

TEST_F(AgentSignIn, NoAgentToReach) {
  // Both cases are blocks rather than early returns, since the outer run has to get past the first
  // to start the second, and each child run enters its own block.
  if (in_child("a socket nobody serves")) {
    auto dead = testing::make_dead_agent_socket(dir_.path() / "dead.sock");
    use_agent(dead);
    auto outcome = connect_by_agent();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is<Problem::AgentUnavailable>()) << outcome.error().fmt();
    EXPECT_EQ(outcome.error().code(), "keyNoAgent");
  }
  if (in_child("SSH_AUTH_SOCK unset", false)) {
    auto unset = connect_by_agent();
    ASSERT_FALSE(unset);
    EXPECT_TRUE(unset.error().is<Problem::AgentUnavailable>()) << unset.error().fmt();
  }
}

TEST_F(AgentSignIn, AConnectionEndedMidWayEndsTheSignInWithItsProblem) {
  if (!in_child()) return;
  // After one refused key this server hangs up: the keys left untried must
  // not turn that into a refusal of every key.
  testing::SshServer server({.extra_config = {"MaxAuthTries 1"}});
  testing::SshAgent agent;
  // Neither key is authorized, so if both were judged the result would be LoginRefused. The server
  // hangs up after the first, and Lost is the expected result.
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
