// The probe of the server's tools and batched command runs against a real
// sshd: dash and bash login shells, a noisy .bashrc, a PATH without zip, a
// du that refuses -b, and an account held to SFTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <thread>

#include "operations/commands/commands.h"
#include "operations/info/info.h"
#include "paths/paths.h"
#include "ssh/client.h"
#include "ssh/connection.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using operations::CommandRun;

// A folder of every program of /usr/bin but those left out, with others
// added, for a PATH of its own.
fs::path tool_folder(const fs::path& folder, const std::vector<std::string>& left_out) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator("/usr/bin")) {
    const std::string name = entry.path().filename();
    if (std::find(left_out.begin(), left_out.end(), name) == left_out.end())
      fs::create_symlink(entry.path(), folder / name);
  }
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return folder;
}

class ServerCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    accounts_ = new testing::TestAccounts();
    const fs::path no_zip = tool_folder(accounts_->folder() / "no-zip", {"zip"});
    const fs::path bsd = tool_folder(accounts_->folder() / "bsd-du", {"du"});
    // A du that counts kibibytes only, as BSD's does.
    testing::TempDir::write(bsd / "du",
                            "#!/bin/sh\n"
                            "for a; do case $a in -*b*) echo \"du: illegal option -- b\" >&2; "
                            "exit 1;; esac; done\nexec /usr/bin/du \"$@\"\n");
    fs::permissions(bsd / "du", fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    bash_ = &accounts_->create({.noisy_bashrc = true});
    dash_ = &accounts_->create({.shell = "/bin/dash"});
    no_zip_ = &accounts_->create({.bashrc = "PATH=" + no_zip.string() + "\n"});
    bsd_du_ = &accounts_->create({.bashrc = "PATH=" + bsd.string() + "\n"});
    sftp_only_ = &accounts_->create();
    testing::SshServerOptions options;
    options.extra_config = {"Match User " + sftp_only_->name, "  ForceCommand internal-sftp"};
    server_ = new testing::SshServer(options);
    key_ = new testing::KeyFiles(
        testing::make_key(accounts_->folder() / "client_key", testing::KeyType::Ed25519));
    for (const auto* account : {bash_, dash_, no_zip_, bsd_du_, sftp_only_})
      server_->authorize(account->name, *key_);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete key_;
    delete accounts_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no test accounts on this machine";
  }

  std::shared_ptr<ssh::SshConnection> connect(const testing::TestAccount& account) {
    std::string key = testing::TempDir::read(key_->private_key);
    const std::string user = account.name;
    const std::uint16_t port = server_->port();
    auto made = *testing::run_call<std::shared_ptr<ssh::SshConnection>>(
        rt_, [user, key, port]() -> asio::awaitable<Result<std::shared_ptr<ssh::SshConnection>>> {
          auto ex = co_await asio::this_coro::executor;
          asio::ip::tcp::socket socket(ex);
          asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), port);
          co_await socket.async_connect(where, asio::use_awaitable);
          ssh::ClientSettings settings;
          auto client = co_await ssh::Client::handshake(
              std::move(socket), "127.0.0.1", port, std::move(settings), ssh::Clock::now() + 15s);
          if (!client) co_return fail(client.error());
          auto in = co_await (*client)->auth_key(user, key, std::nullopt, ssh::Clock::now() + 15s);
          if (!in || *in != ssh::AuthAnswer::Success) co_return fail(Problem::lost("sign-in"));
          co_return std::make_shared<ssh::SshConnection>(*client, ssh::ServerInfo{},
                                                         SignedInBy::Key);
        });
    EXPECT_TRUE(made) << made.error().fmt() << server_->log();
    return made ? *made : nullptr;
  }

  Result<ServerTools> probe(const testing::TestAccount& account) {
    auto connection = connect(account);
    if (!connection) return fail(Problem::lost("no connection"));
    return *testing::run_call<ServerTools>(
        rt_, [connection]() { return commands::probe_server(connection); });
  }

  CommandRun run(const testing::TestAccount& account, std::vector<std::string> tools,
                 std::vector<Bytes> commands, signals::Node cancel = signals::CancelNode::make()) {
    auto connection = connect(account);
    if (!connection) return CommandRun{Problem::lost("no connection"), {}};
    auto ran = testing::run_call<CommandRun>(
        rt_, [connection, tools, commands, cancel]() -> asio::awaitable<Result<CommandRun>> {
          co_return co_await operations::run_command(connection, cancel, tools, commands);
        });
    return **ran;
  }

  // The exec channels sshd has started for an account so far.
  std::size_t channels_of(const testing::TestAccount& account) const {
    const std::string log = server_->log();
    const std::string line = "Starting session: command for " + account.name + " ";
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++count;
    return count;
  }

  // A fresh folder in the account's home that the account owns.
  fs::path folder_of(const testing::TestAccount& account) {
    const fs::path folder =
        account.home / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    give(account, folder);
    return folder;
  }
  static void give(const testing::TestAccount& account, const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), account.uid, account.gid), 0) << path;
  }

  api::Runtime rt_;
  static inline testing::TestAccounts* accounts_ = nullptr;
  static inline const testing::TestAccount* bash_ = nullptr;
  static inline const testing::TestAccount* dash_ = nullptr;
  static inline const testing::TestAccount* no_zip_ = nullptr;
  static inline const testing::TestAccount* bsd_du_ = nullptr;
  static inline const testing::TestAccount* sftp_only_ = nullptr;
  static inline testing::SshServer* server_ = nullptr;
  static inline testing::KeyFiles* key_ = nullptr;
};

TEST_F(ServerCommands, TheProbeReadsWhatEachAccountOffers) {
  ServerTools full;
  full.commands = full.tar = full.gzip = full.find = full.du = full.du_bytes = true;
  full.zip = fs::exists("/usr/bin/zip");
  full.unzip = fs::exists("/usr/bin/unzip");
  full.system = "Linux";
  ServerTools no_zip = full;
  no_zip.zip = false;
  ServerTools bsd = full;
  bsd.du_bytes = false;
  struct Case {
    const testing::TestAccount* account;
    const char* what;
    ServerTools tools;
  } cases[] = {
      {bash_, "bash with a noisy .bashrc", full}, {dash_, "dash", full},
      {no_zip_, "a PATH without zip", no_zip},    {bsd_du_, "a du that refuses -b", bsd},
      {sftp_only_, "SFTP only", ServerTools{}},
  };
  for (const auto& c : cases) {
    auto tools = probe(*c.account);
    ASSERT_TRUE(tools) << c.what << ": " << tools.error().fmt();
    // The machine's rsync, if any, is the runner's own affair; so is the
    // umask sshd gives, which only an account that runs commands tells.
    tools->rsync = std::nullopt;
    EXPECT_EQ(tools->umask.has_value(), c.tools.commands) << c.what;
    tools->umask = std::nullopt;
    EXPECT_EQ(*tools, c.tools) << c.what;
  }
}

TEST_F(ServerCommands, ADuWithoutBytesCountsTheRoomOnTheDisk) {
  const fs::path folder = folder_of(*bsd_du_);
  fs::create_directories(folder / "sub");
  testing::TempDir::write(folder / "sub" / "a", std::string(5000, 'a'));
  testing::TempDir::write(folder / "b", "b");
  auto connection = connect(*bsd_du_);
  ASSERT_TRUE(connection);
  const Bytes path = folder.string();
  auto counted = *testing::run_call<FolderSize>(rt_, [connection, path]() {
    return info::folder_size(connection, path, signals::CancelNode::make());
  });
  ASSERT_TRUE(counted) << counted.error().fmt();
  EXPECT_TRUE(counted->on_disk);
  EXPECT_EQ(counted->bytes % 1024, 0u);
  EXPECT_GE(counted->bytes, 5u * 1024);
  EXPECT_EQ(counted->files, 2u);
  EXPECT_EQ(counted->folders, 1u);
}

TEST_F(ServerCommands, ManyCommandsGoInBatchesOfUnderTheLimitOneChannelEach) {
  std::vector<Bytes> commands;
  for (int i = 0; i < 300; ++i)
    commands.push_back(": " + Bytes(990, 'x') + "; echo " + std::to_string(i) +
                       (i % 100 == 7 ? "; false" : ""));
  const auto batches = operations::command_batches({"sh"}, commands);
  ASSERT_EQ(batches.size(), 4u);
  for (const auto* account : {bash_, dash_}) {
    const std::size_t before = channels_of(*account);
    CommandRun ran = run(*account, {"sh"}, commands);
    EXPECT_FALSE(ran.stopped) << ran.stopped->fmt();
    ASSERT_EQ(ran.results.size(), commands.size());
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(ran.results[i].output, std::to_string(i) + "\n") << i;
      EXPECT_EQ(ran.results[i].status, i % 100 == 7 ? 1u : 0u) << i;
    }
    // The login shell's noise is no command's output.
    EXPECT_EQ(channels_of(*account) - before, batches.size()) << server_->log();
  }
}

TEST_F(ServerCommands, ACommandThatKillsItsShellStopsTheRunWithWhatCameBefore) {
  CommandRun ran = run(*dash_, {}, {"echo one", "kill -9 $$", "echo three"});
  ASSERT_EQ(ran.results.size(), 1u);
  EXPECT_EQ(ran.results[0], (operations::CommandResult{"one\n", 0}));
  ASSERT_TRUE(ran.stopped);
  const auto* failed = ran.stopped->as<Problem::CommandFailed>();
  ASSERT_TRUE(failed) << ran.stopped->fmt();
  EXPECT_EQ(failed->tool, "sh");
  EXPECT_EQ(failed->code, std::nullopt);
}

TEST_F(ServerCommands, AMissingToolsGuardRunsNoCommandOfTheBatch) {
  const fs::path folder = folder_of(*no_zip_);
  const Bytes marker = (folder / "ran").string();
  Bytes touch("touch ");
  paths::command_arg(touch, marker);
  CommandRun ran = run(*no_zip_, {"zip"}, {touch});
  EXPECT_TRUE(ran.results.empty());
  EXPECT_EQ(ran.stopped, Problem{Problem::ToolMissing{"zip"}});
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ServerCommands, AStatusTextThatIsNoNumberReadsAsNoStatus) {
  CommandRun ran = run(*bash_, {}, {"printf 'x\\000'"});
  EXPECT_FALSE(ran.stopped);
  ASSERT_EQ(ran.results.size(), 1u);
  EXPECT_EQ(ran.results[0], (operations::CommandResult{"x", operations::NO_STATUS}));
}

// Names go to the server as their own bytes: a removal of a name that is
// not UTF-8, read as text on the way, would remove nothing and exit 0.
TEST_F(ServerCommands, CommandLinesAreBytesToTheEnd) {
  const fs::path folder = folder_of(*dash_);
  const std::vector<std::string> names = {"h\xE9l", "-it's a name", "line\nbreak", "caf\xC3\xA9"};
  std::vector<Bytes> commands;
  for (const auto& name : names) {
    fs::create_directories(folder / name / "inner");
    testing::TempDir::write(folder / name / "inner" / "file", "x");
    commands.push_back(remove_command(paths::join(folder.string(), name)));
  }
  // A path relative to the home, beginning with a dash.
  fs::create_directories(dash_->home / "-relative");
  commands.push_back(remove_command("-relative"));
  // Root made them; the account may remove them from its own folder.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) give(*dash_, entry.path());
  give(*dash_, dash_->home / "-relative");
  CommandRun ran = run(*dash_, {"rm"}, commands);
  EXPECT_FALSE(ran.stopped) << ran.stopped->fmt();
  ASSERT_EQ(ran.results.size(), commands.size());
  for (const auto& result : ran.results) EXPECT_EQ(result, (operations::CommandResult{"", 0}));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(fs::exists(dash_->home / "-relative"));
}

TEST_F(ServerCommands, AnAccountHeldToSftpRunsNothing) {
  CommandRun ran = run(*sftp_only_, {}, {"echo one"});
  EXPECT_TRUE(ran.results.empty());
  EXPECT_EQ(ran.stopped, Problem{Problem::NoCommand{}});
  EXPECT_EQ(run(*bash_, {}, {}), CommandRun{});
}

TEST_F(ServerCommands, CancellingKeepsTheResultsThatCame) {
  auto cancel = signals::CancelNode::make();
  std::thread later([cancel] {
    std::this_thread::sleep_for(800ms);
    cancel->cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  CommandRun ran = run(*dash_, {}, {"echo done", "sleep 30", "echo never"}, cancel);
  later.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(ran.stopped, Problem{Problem::Cancelled{}});
  ASSERT_EQ(ran.results.size(), 1u);
  EXPECT_EQ(ran.results[0], (operations::CommandResult{"done\n", 0}));
}

}  // namespace
}  // namespace tessaly
