// The core's calls that reach a server, against the real sshd of the test
// support: connection tests with their questions, public keys installed,
// and a saved connection told to the windows of its open session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/core.h"
#include "runtime/cancellation.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/session_bed.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/text_count.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using asker::Question;
using testing::TempDir;

constexpr const char* PASSPHRASE = "open sesame";

// One server and its accounts serve the whole suite, while SetUp opens a core for each test. What
// a test leaves in an account's home is seen by the tests after it, so those that add a key to
// authorized_keys delete the ".ssh" folder both before and after.
class CoreServer : public ::testing::Test, protected testing::SessionBed {
 protected:
  // Without test accounts the macro leaves before the server is made, and SetUp takes the missing
  // server as its sign to skip. The accounts come first because the server's configuration names
  // one of them and the keys are written to their folder.
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    own_accounts_ = std::make_unique<testing::TestAccounts>();
    // The three accounts stay owned by own_accounts_; only their addresses are kept here, so they
    // must stay where they are while further accounts are created.
    account_ = &own_accounts_->create({.password = PASSWORD});
    sftp_only_ = &own_accounts_->create({.password = PASSWORD});
    shut_home_ = &own_accounts_->create({.password = PASSWORD});
    // A home the account may read but not change: no ".ssh" can be made.
    ASSERT_EQ(::chown(shut_home_->home.c_str(), 0, 0), 0);
    // The home now belongs to root, so the account falls under the last digit of 0755: it may list
    // and enter the folder but not write to it.
    fs::permissions(shut_home_->home, fs::perms(0755));
    testing::SshServerOptions options;
    // A Match block runs to the next Match or to the end of the configuration, so the forced
    // command holds for this one account and the others keep their shell.
    options.extra_config = {"Match User " + sftp_only_->name, "  ForceCommand internal-sftp"};
    own_server_ = std::make_unique<testing::SshServer>(options);
    plain_key_ = testing::make_key(own_accounts_->folder() / "plain", testing::KeyType::Ed25519);
    locked_key_ = testing::make_key(own_accounts_->folder() / "locked", testing::KeyType::Ed25519,
                                    PASSPHRASE);
    own_server_->authorize(account_->name, plain_key_);
    own_server_->authorize(account_->name, locked_key_);
    accounts_ = own_accounts_.get();
    server_ = own_server_.get();
  }
  static void TearDownTestSuite() {
    // These two pointers only borrow, so they are cleared before their owners go.
    accounts_ = nullptr;
    server_ = nullptr;
    own_server_.reset();  // before the accounts it serves
    own_accounts_.reset();
  }
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so the tests may use own_server_ and the
    // accounts without checking them.
    if (!own_server_) GTEST_SKIP() << "no test accounts on this machine";
    ASSERT_TRUE(open_core());
  }

  // Port 0 stands for the suite's own server. Every record bears the name "Test server", so a test
  // that saves two of them must rename one. The default Auth is the one that signs in with a
  // password.
  static Connection record(const testing::TestAccount& account, Auth auth = {},
                           std::uint16_t port = 0) {
    Connection c = connection_for(account, "Test server", port ? port : own_server_->port());
    c.auth = std::move(auth);
    return c;
  }
  static Auth key_file(const testing::KeyFiles& key) {
    return {Auth::KeyFile{key.private_key.string()}};
  }
  // Records the server's key straight in the store, as though the user had accepted it before.
  // Tests that start with this expect no question about the key, and several then pass no asker at
  // all; tests about that question leave it out.
  void trust(std::uint16_t port = 0) {
    auto fingerprint = *own_server_->host_key_fingerprint(testing::KeyType::Ed25519);
    auto trusted = run<void>([&] {
      return core_->store()->trust_host_key("127.0.0.1", port ? port : own_server_->port(),
                                            "ssh-ed25519", fingerprint);
    });
    ASSERT_TRUE(trusted) << trusted.error().fmt();
  }
  static std::shared_ptr<testing::ScriptedAsker> answering(testing::ScriptedAsker::Script script) {
    return std::make_shared<testing::ScriptedAsker>(std::move(script), 10ms);
  }
  // Gives the same answer to each question, however many come. With cancel() it works as a
  // tripwire: an unexpected question ends the try and also shows in the asker's list.
  static std::shared_ptr<testing::ScriptedAsker> answering(asker::Answer answer) {
    return answering([answer](const Question&, std::size_t) { return answer; });
  }

  // The lambda moves the arguments out of this function's parameters, so it must be run once only.
  Result<TestReport> test(Connection c, std::optional<std::string> secret,
                          std::shared_ptr<asker::Asker> asker) {
    return call<TestReport>([&](auto done) {
      core_->test_connection(std::move(c), std::move(secret), std::move(asker), std::move(done));
    });
  }
  // Signs in with an unsaved record and passes no asker, so the server's key has to be trusted
  // beforehand.
  Result<void> install(const testing::TestAccount& account, std::string line) {
    return call<void>([&](auto done) {
      core_->install_public_key(record(account), std::string(PASSWORD), nullptr, std::move(line),
                                std::move(done));
    });
  }

  // Root made it: the account is to own it.
  static void give(const fs::path& path, const testing::TestAccount& account) {
    // lchown changes a link itself and not what it points to. Giving a file away takes root's
    // rights, as does the chown in the suite's setup.
    ASSERT_EQ(::lchown(path.c_str(), account.uid, account.gid), 0) << path;
  }

  static inline std::unique_ptr<testing::TestAccounts> own_accounts_;
  static inline std::unique_ptr<testing::SshServer> own_server_;
  static inline const testing::TestAccount* account_ = nullptr;
  static inline const testing::TestAccount* sftp_only_ = nullptr;
  static inline const testing::TestAccount* shut_home_ = nullptr;
  static inline testing::KeyFiles plain_key_;
  static inline testing::KeyFiles locked_key_;
};

// The server's key is not trusted beforehand and the password comes with the call, so exactly one
// question is due, the one about the key. Accepting it records the key for good, even though the
// connection is only being tested.
TEST_F(CoreServer, APasswordTestReportsTheServerTheHomeAndTheToolsAndTrustsTheNewKey) {
  auto asker = answering(testing::trust_key());
  auto report = test(record(*account_), std::string(PASSWORD), asker);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_EQ(report->signed_in_by, SignedInBy::Password);
  EXPECT_TRUE(report->server.software.starts_with("SSH-2.0-OpenSSH")) << report->server.software;
  EXPECT_EQ(report->server.fingerprint,
            own_server_->host_key_fingerprint(testing::KeyType::Ed25519));
  EXPECT_FALSE(report->server.kex.empty());
  EXPECT_EQ(report->home, Bytes(account_->real_home.string()));
  // This account has a full shell, so the commands are found; the account held to SFTP below shows
  // the opposite. The system's name ties the test to a Linux server.
  EXPECT_TRUE(report->tools.commands);
  EXPECT_TRUE(report->tools.find);
  EXPECT_EQ(report->tools.system, "Linux");

  ASSERT_EQ(asker->questions().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Question::HostKey>(asker->questions()[0].value));
  ASSERT_EQ(core_->known_hosts().size(), 1u);
  EXPECT_EQ(core_->known_hosts()[0].fingerprint, report->server.fingerprint);
  // A test keeps nothing of the secret, and saves nothing.
  EXPECT_TRUE(platform_->secrets().empty());
  EXPECT_TRUE(core_->connections().empty());
  EXPECT_TRUE(core_->diagnostics().empty());

  // The next connection to that server asks nothing about its key.
  auto quiet = answering(testing::cancel());
  // This asker would cancel at the first question, so a successful report already shows that the
  // recorded key was enough.
  EXPECT_TRUE(test(record(*account_), std::string(PASSWORD), quiet));
  EXPECT_TRUE(quiet->questions().empty());
}

// The editor's Stop while the server's key is being asked about: the try
// asks nothing more (here the password it would ask next) and ends.
TEST_F(CoreServer, AStoppedTestAsksNothingMoreAndEndsAsCancelled) {
  auto stop = Cancellation::make();
  // The stop comes while the question is open, yet the answer still accepts the key. A refusal
  // therefore cannot be what ends the try: only the stop can.
  auto asker = answering([stop](const Question&, std::size_t) {
    stop->cancel();
    return testing::trust_key();
  });
  auto report = call<TestReport>([&](auto done) {
    core_->test_connection(record(*account_), std::nullopt, asker, std::move(done), stop);
  });
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), Problem(Problem::Cancelled{}));
  ASSERT_EQ(asker->questions().size(), 1u) << "a question came after the stop";
  EXPECT_TRUE(std::holds_alternative<Question::HostKey>(asker->questions()[0].value));
  // Stopped before it began, it asks nothing at all.
  auto never = answering(testing::trust_key());
  // The same stop is passed again, already cancelled, with a fresh asker whose empty list shows
  // that the call ended before its first question.
  auto stopped = call<TestReport>([&](auto done) {
    core_->test_connection(record(*account_), std::nullopt, never, std::move(done), stop);
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), Problem(Problem::Cancelled{}));
  EXPECT_TRUE(never->questions().empty());
}

// Cancelling the question about the server's key gives HostKeyRefused, while cancelling the
// question for a password gives Cancelled, as a later test shows. The failed test is noted in the
// journal, where a successful one leaves nothing.
TEST_F(CoreServer, ARefusedServerKeyEndsTheTestAndRecordsNothing) {
  auto report = test(record(*account_), std::string(PASSWORD), answering(testing::cancel()));
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().is<Problem::HostKeyRefused>()) << report.error().fmt();
  EXPECT_TRUE(core_->known_hosts().empty());
  EXPECT_FALSE(core_->diagnostics().empty());
}

TEST_F(CoreServer, AKeyFileSignsInAloneOrWithThePassphraseTheFormHolds) {
  trust();
  // Another connection bearing the name is no fault for a test.
  ASSERT_TRUE(call<Connection>([&](auto done) { core_->save_connection(record(*account_), done); }));
  const struct {
    const char* name;
    // The one secret handed to a test is read by the kind of sign-in: with a key file it is the
    // pass phrase, with a password sign-in it is the password.
    const testing::KeyFiles* key;
    std::optional<std::string> secret;
  } cases[] = {
      {"a key without a pass phrase", &plain_key_, std::nullopt},
      {"a key and the form's pass phrase", &locked_key_, std::string(PASSPHRASE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto asker = answering(testing::cancel());
    auto report = test(record(*account_, key_file(*c.key)), c.secret, asker);
    ASSERT_TRUE(report) << report.error().fmt();
    EXPECT_EQ(report->signed_in_by, SignedInBy::Key);
    EXPECT_TRUE(asker->questions().empty());
  }
}

TEST_F(CoreServer, AWrongPasswordIsAskedAgainAndWhatIsTypedStaysOutOfTheKeychain) {
  trust();
  // A saved connection whose keychain holds the right password: the test
  // uses the form's, never the keychain's.
  auto saved = save_trusted(record(*account_), *own_server_, own_server_->port());
  ASSERT_TRUE(saved) << saved.error().fmt();
  // Both are copied before the cases run, so that each case can be held against the state from
  // before any password was typed.
  const auto keychain = platform_->secrets();
  const auto stored = core_->connection(saved->id);
  const struct {
    const char* name;
    std::string typed;
    bool signs_in;
  } cases[] = {{"the right one typed", PASSWORD, true},
               {"a wrong one typed too", "also wrong", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto asker = answering(testing::typed_secret(c.typed, true));
    // The form's "wrong" is tried and refused first, which brings one question marked as refused
    // before. A typed right password then signs in; a typed "also wrong" ends in LoginRefused with
    // no second question. Had the keychain's password been used, no question would have come.
    auto report = test(*saved, std::string("wrong"), asker);
    EXPECT_EQ(report.has_value(), c.signs_in) << (report ? "" : report.error().fmt());
    if (!c.signs_in) {
      EXPECT_EQ(report.error(),
                (Problem::LoginRefused{account_->name, SignedInBy::Password, false}));
    }
    const auto asked = asker->questions();
    ASSERT_EQ(asked.size(), 1u);
    const auto* question = std::get_if<Question::Secret>(&asked[0].value);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->kind, Store::SecretKind::Password);
    EXPECT_TRUE(question->refused_before);
    EXPECT_EQ(platform_->secrets(), keychain);
    EXPECT_EQ(core_->connection(saved->id), stored);
  }
}

// The forced command replaces whatever the client asks to run, so looking for tools finds none.
// That is no failure: the report still comes, with the home read over SFTP and the tools at their
// default values.
TEST_F(CoreServer, AnAccountHeldToSftpHasNoTools) {
  trust();
  auto report = test(record(*sftp_only_), std::string(PASSWORD), nullptr);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_EQ(report->tools, ServerTools{});
  EXPECT_EQ(report->home, Bytes(sftp_only_->real_home.string()));
}

TEST_F(CoreServer, AServerWithoutSftpFailsTheTestAfterAGoodbye) {
  testing::SshServerOptions options;
  options.sftp = testing::SshServerOptions::Sftp::None;
  testing::SshServer bare(options);
  auto fingerprint = *bare.host_key_fingerprint(testing::KeyType::Ed25519);
  // Known keys are recorded by address and port, so the entry for the suite's server would not
  // cover this one. The helper reads the suite server's fingerprint, so this server's is recorded
  // here directly.
  auto trusted = run<void>([&] {
    return core_->store()->trust_host_key("127.0.0.1", bare.port(), "ssh-ed25519", fingerprint);
  });
  ASSERT_TRUE(trusted);
  auto report = test(record(*account_, {}, bare.port()), std::string(PASSWORD), nullptr);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), Problem{Problem::NoSftp{}});
  // sshd writes the goodbye's reason once it has read it.
  bool said = false;
  // Up to 100 turns of 50 ms, 5 s in all, ending once the line appears.
  for (int i = 0; i < 100 && !said; ++i) {
    said = bare.log().find("Received disconnect from") != std::string::npos;
    if (!said) std::this_thread::sleep_for(50ms);
  }
  const std::string log = bare.log();
  const auto at = log.find("Received disconnect from");
  ASSERT_NE(at, std::string::npos) << log;
  // The search starts at the disconnect line, so the same characters earlier in the log do not
  // count.
  EXPECT_NE(log.find(":11:", at), std::string::npos) << log;
}

TEST_F(CoreServer, AKeyIsAddedOnceAfterWhatTheFileHolds) {
  trust();
  const testing::KeyFiles key = testing::make_key(dir_ / "id_new", testing::KeyType::Ed25519);
  const std::string line = key.public_line();
  // Cuts the line at its last space, which drops the comment and leaves the key's type and data.
  // The third case puts another comment behind these and expects the file unchanged: a key is
  // recognised by itself, not by its whole line.
  const std::string key_only = line.substr(0, line.rfind(' '));
  const testing::KeyFiles other = testing::make_key(dir_ / "id_other", testing::KeyType::Ed25519);
  const fs::path ssh = account_->home / ".ssh";
  const fs::path file = ssh / "authorized_keys";
  const struct {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"no .ssh folder", std::nullopt, line + "\n"},
      {"a last line without its line feed", other.public_line(),
       other.public_line() + "\n" + line + "\n"},
      {"the key there under another comment", key_only + " someone@elsewhere\n",
       key_only + " someone@elsewhere\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ssh);
    if (c.before) {
      fs::create_directories(ssh);
      TempDir::write(file, *c.before);
      // Folder and file were just made by root; unless they are handed over, the account could not
      // write to them and the installation would be refused.
      give(ssh, *account_);
      give(file, *account_);
    }
    auto installed = install(*account_, line);
    ASSERT_TRUE(installed) << installed.error().fmt();
    EXPECT_EQ(TempDir::read(file), c.after);
    // The rights are checked in all three cases, including the one where the file's text stays as
    // it was.
    EXPECT_EQ(fs::status(ssh).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  }
  fs::remove_all(ssh);
}

// A saved connection whose form holds no password signs in with the one its
// keychain keeps, for a test and for a key's installation; the kept one
// never goes where the saved connection does not send it.
TEST_F(CoreServer, ASavedConnectionsTestAndKeyInstallationReadTheKeptPassword) {
  // This saves the connection with its password in the keychain and the server's key trusted, so
  // the calls below can go through without a question.
  auto saved = save_trusted(record(*account_), *own_server_, own_server_->port());
  ASSERT_TRUE(saved) << saved.error().fmt();
  const auto keychain = platform_->secrets();

  auto quiet = answering(testing::cancel());
  // No secret at all stands for a form left empty, and only then is the kept password read. A
  // wrong one given by the form, as in the earlier test, is used as it is.
  auto report = test(*saved, std::nullopt, quiet);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_EQ(report->signed_in_by, SignedInBy::Password);
  EXPECT_TRUE(quiet->questions().empty());

  const fs::path ssh = account_->home / ".ssh";
  fs::remove_all(ssh);
  const testing::KeyFiles key = testing::make_key(dir_ / "id_new", testing::KeyType::Ed25519);
  auto installed = call<void>([&](auto done) {
    core_->install_public_key(*saved, std::nullopt, quiet, key.public_line(), std::move(done));
  });
  ASSERT_TRUE(installed) << installed.error().fmt();
  EXPECT_EQ(TempDir::read(ssh / "authorized_keys"), key.public_line() + "\n");
  EXPECT_TRUE(quiet->questions().empty());
  fs::remove_all(ssh);

  // The form names another account: its password is asked for.
  Connection other = *saved;
  // Only the user changes; the id still names the saved connection. Both accounts have the same
  // password, so if the kept one were looked up by id alone, this test would sign in without a
  // question instead of stopping at one.
  other.user = sftp_only_->name;
  auto asker = answering(testing::cancel());
  auto refused = test(other, std::nullopt, asker);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Problem{Problem::Cancelled{}});
  ASSERT_EQ(asker->questions().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Question::Secret>(asker->questions()[0].value));
  EXPECT_EQ(platform_->secrets(), keychain);
}

TEST_F(CoreServer, AHomeThatCannotBeWrittenRefusesTheKey) {
  trust();
  const testing::KeyFiles key = testing::make_key(dir_ / "id_new", testing::KeyType::Ed25519);
  auto installed = install(*shut_home_, key.public_line());
  ASSERT_FALSE(installed);
  // Signing in works, since the home can be read; the refusal comes from the write. The problem
  // names the file relative to the home.
  EXPECT_EQ(installed.error(), Problem{Problem::Denied{Bytes(".ssh/authorized_keys")}});
  EXPECT_FALSE(fs::exists(shut_home_->home / ".ssh"));
}

TEST_F(CoreServer, ASavedConnectionIsToldToTheWindowsOfItsOpenSessionOnly) {
  auto stored = save_trusted(record(*account_), *own_server_, own_server_->port());
  ASSERT_TRUE(stored) << stored.error().fmt();
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto window = open_window(stored->id, observer);
  ASSERT_TRUE(window) << window.error().fmt();

  // This one is saved before the rename, so if the window were told of it, it would come first in
  // the list heard below. It needs a name of its own because "Test server" is taken.
  Connection other = record(*account_);
  other.name = "Another server";
  ASSERT_TRUE(call<Connection>([&](auto done) { core_->save_connection(other, done); }));
  Connection renamed = *stored;
  renamed.name = "  Renamed server ";
  auto saved = call<Connection>([&](auto done) { core_->save_connection(renamed, done); });
  ASSERT_TRUE(saved) << saved.error().fmt();
  EXPECT_EQ(saved->name, "Renamed server");

  std::vector<Connection> heard;
  // The news arrives on its own after the save has answered, so it is waited for, up to 200 turns
  // of 10 ms, or 2 s.
  for (int i = 0; i < 200 && heard.empty(); ++i) {
    heard = observer->connections();
    if (heard.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(heard.size(), 1u);
  // Compared with what the save gave back and not with what was sent: the window hears the stored
  // form, its name already trimmed.
  EXPECT_EQ(heard[0], *saved);
  (*window)->close();
}

}  // namespace
}  // namespace tessaly
