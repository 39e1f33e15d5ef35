// Commands and folder counts against a real sshd and the server's own du,
// find and sh.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "operations/commands/commands.h"
#include "operations/info/info.h"
#include "ssh/connection.h"
#include "ssh/ssh_fixture.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Takes its arguments by value, so the coroutine keeps its own copies while suspended. Any outcome
// but Success within 15 seconds, a refused key included, comes back as the same lost "sign-in"
// problem.
asio::awaitable<Result<std::shared_ptr<ssh::SshConnection>>> sign_in(
    std::shared_ptr<ssh::Client> client, std::string user, std::string key) {
  auto in = co_await client->auth_key(user, key, std::nullopt, ssh::Clock::now() + 15s);
  if (!in || *in != ssh::AuthAnswer::Success) co_return fail(Problem::lost("sign-in"));
  co_return std::make_shared<ssh::SshConnection>(client, ssh::ServerInfo{}, SignedInBy::Key);
}

// What du -sb counts: the apparent sizes of the folder and of everything
// in it, links not followed.
std::uint64_t apparent_size(const fs::path& folder) {
  struct stat st {};
  ::lstat(folder.c_str(), &st);
  // The folder's own entry counts too, so an empty folder does not weigh 0.
  std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
  // The iterator does not enter linked folders, but it throws on a folder it may not open. The
  // test process must therefore be able to read even what lock() closes to the account.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ::lstat(entry.path().c_str(), &st);
    total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

class CommandsOnServer : public ssh::SshFixture {
 protected:
  static void SetUpTestSuite() {
    ssh::SshFixture::SetUpTestSuite();
    // Without a server slow_ stays null; SetUp and TearDown check for that case themselves.
    if (!server_) return;
    // An account whose login shell takes its time before every command.
    slow_ = &accounts_->create({.bashrc = "sleep 30\n"});
    // Both accounts accept the one key, so connect() needs only a user name.
    server_->authorize(slow_->name, *key_);
  }

  void SetUp() override {
    SshFixture::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked again
    // here.
    if (IsSkipped()) return;
    connection_ = connect(account_->name);
    ASSERT_TRUE(connection_);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A name that needs quoting and would read as an option.
    relative_ = "-" + name + " it's";
    // The same folder twice: top_ is absolute, relative_ starts from the account's home, where its
    // commands run.
    top_ = account_->home / relative_;
    fs::remove_all(top_);
    fs::create_directories(top_);
  }
  void TearDown() override {
    if (server_) fs::remove_all(top_);
  }

  std::shared_ptr<ssh::SshConnection> connect(const std::string& user) {
    std::string key = testing::TempDir::read(key_->private_key);
    auto made = with_client<std::shared_ptr<ssh::SshConnection>>(
        [user, key](std::shared_ptr<ssh::Client> client) { return sign_in(client, user, key); });
    // The streamed text is evaluated only when the check fails, so error() is never asked of a
    // success.
    EXPECT_TRUE(made) << made.error().fmt() << server_->log();
    return made ? *made : nullptr;
  }

  Result<ssh::ShellOutput> run(commands::ShellCommand command) {
    auto c = connection_;
    return *testing::run_call<ssh::ShellOutput>(
        rt_, [c, command]() -> asio::awaitable<Result<ssh::ShellOutput>> {
          signals::Node cancel = signals::CancelNode::make();
          co_return co_await commands::run(c, command, cancel);
        });
  }

  Result<FolderWeight> weight(Bytes path) {
    auto c = connection_;
    return *testing::run_call<FolderWeight>(
        rt_, [c, path]() -> asio::awaitable<Result<FolderWeight>> {
          co_return co_await info::folder_weight(c, path, signals::CancelNode::make());
        });
  }

  Result<FolderSize> size(Bytes path, signals::Node cancel = signals::CancelNode::make(),
                          std::shared_ptr<ssh::SshConnection> on = nullptr) {
    // A member cannot be a default argument, so null stands for the fixture's own connection.
    auto c = on ? on : connection_;
    return *testing::run_call<FolderSize>(
        rt_, [c, path, cancel]() -> asio::awaitable<Result<FolderSize>> {
          co_return co_await info::folder_size(c, path, cancel);
        });
  }

  // A folder of root's that the account may not enter.
  void lock(const fs::path& folder) {
    fs::create_directories(folder);
    testing::TempDir::write(folder / "hidden", "not counted");
    // This replaces the whole mode with 0700. The account can still see the folder from its
    // parent, and so count it, but cannot list it.
    fs::permissions(folder, fs::perms::owner_all);
  }

  std::shared_ptr<ssh::SshConnection> connection_;
  std::string relative_;
  fs::path top_;
  static inline const testing::TestAccount* slow_ = nullptr;
};

TEST_F(CommandsOnServer, RunGuardsItsToolsAndLeavesTheStatusToTheCaller) {
  auto missing = run(commands::ShellCommand({"sh", "no-such-tool-tsy"}).push("echo ran"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Problem{Problem::ToolMissing{"no-such-tool-tsy"}});

  // No tool is listed to look for beforehand, yet the missing command has to give the same
  // problem.
  auto not_found = run(commands::ShellCommand({}).push("no-such-command-tsy"));
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(), Problem{Problem::ToolMissing{"no-such-command-tsy"}});

  // Status 3 is a result, not an error. LC_ALL=C keeps the tools' messages in the wording that
  // other tests here match.
  auto ran = run(commands::ShellCommand({"sh"}).push("printf '%s' \"$LC_ALL\"; exit 3"));
  ASSERT_TRUE(ran) << ran.error().fmt();
  EXPECT_EQ(ran->out, "C");
  EXPECT_EQ(ran->status, 3u);
}

TEST_F(CommandsOnServer, CountsWhatAFolderHoldsAtAnyDepthHoweverItIsNamed) {
  testing::TempDir::write(top_ / "a", std::string(10, 'a'));
  fs::create_directories(top_ / "sub" / "inner");
  testing::TempDir::write(top_ / "sub" / "b", std::string(20, 'b'));
  testing::TempDir::write(top_ / "sub" / "inner" / "c", std::string(5, 'c'));
  // What may not be read inside leaves the totals of what was reached.
  lock(top_ / "locked");
  // apparent_size also reaches "hidden", which the account cannot, so its 11 bytes come off. The
  // locked folder's own size stays in.
  const std::uint64_t bytes = apparent_size(top_) - std::string("not counted").size();
  // The link lies beside top_, not in it, so it adds nothing to the count and TearDown does not
  // remove it.
  const fs::path link = account_->home / (relative_ + " link");
  // A link left by a run that stopped early would make the creation below throw.
  fs::remove(link);
  fs::create_directory_symlink(top_, link);

  // Three files (a, b, c) and three folders (sub, inner, locked); top_ itself is not among them.
  const FolderSize expected{bytes, false, 3, 3};
  // Absolute, relative with a leading dash, with a trailing slash, and through a link: a link
  // given as the path is followed, unlike links found inside.
  for (const Bytes& path : {top_.string(), relative_, relative_ + "/", link.string()}) {
    auto counted = size(path);
    ASSERT_TRUE(counted) << path << ": " << counted.error().fmt();
    EXPECT_EQ(*counted, expected) << path;
  }
  fs::remove(link);

  // Made only after the counts above, which would otherwise find a fourth folder.
  fs::create_directories(top_ / "empty");
  auto empty = size((top_ / "empty").string());
  ASSERT_TRUE(empty) << empty.error().fmt();
  EXPECT_EQ(*empty, (FolderSize{apparent_size(top_ / "empty"), false, 0, 0}));
}

// du prints the path after its total: a line break in the path would start
// a line that reads as one of find's counts.
TEST_F(CommandsOnServer, OnlyDusTotalIsReadNotThePathItPrints) {
  // Read as counts, the path's second and third lines would give 99 files and 7 folders instead of
  // 1 and 0.
  const fs::path odd = top_ / "odd\nf 99 files\nd 7";
  fs::create_directories(odd);
  testing::TempDir::write(odd / "one", "1");
  auto counted = size(odd.string());
  ASSERT_TRUE(counted) << counted.error().fmt();
  EXPECT_EQ(*counted, (FolderSize{apparent_size(odd), false, 1, 0}));
}

TEST_F(CommandsOnServer, AFolderThatCannotBeCountedGivesTheProblemItsWordsName) {
  testing::TempDir::write(top_ / "file", "x");
  lock(top_ / "locked");
  const Bytes nowhere = (top_ / "nowhere").string();
  const Bytes locked = (top_ / "locked").string();
  EXPECT_EQ(size(nowhere).error(), Problem{Problem::Missing{nowhere}});
  // As the folder asked for, a locked one is an error; inside another it only leaves its contents
  // out of the totals.
  EXPECT_EQ(size(locked).error(), Problem{Problem::Denied{locked}});

  auto file = size((top_ / "file").string());
  ASSERT_FALSE(file);
  const auto* failed = file.error().as<Problem::CommandFailed>();
  ASSERT_TRUE(failed) << file.error().fmt();
  EXPECT_EQ(failed->tool, "du");
  EXPECT_EQ(failed->code, 1u);
  EXPECT_NE(failed->message.find("Not a directory"), std::string::npos) << failed->message;
}

// What a deletion takes: the sizes of what is not a folder, however named.
TEST_F(CommandsOnServer, WeighsWhatAFolderHoldsButTheFoldersOwnSizes) {
  testing::TempDir::write(top_ / "a", std::string(10, 'a'));
  fs::create_directories(top_ / "sub" / "odd\nname");
  testing::TempDir::write(top_ / "sub" / "odd\nname" / "b c", std::string(20, 'b'));
  // The link counts as a file of 1 byte, the length of its target "a", whether or not that target
  // exists.
  fs::create_symlink("a", top_ / "sub" / "link");
  lock(top_ / "locked");
  for (const Bytes& path : {top_.string(), relative_ + "/"}) {
    auto weighed = weight(path);
    ASSERT_TRUE(weighed) << path << ": " << weighed.error().fmt();
    // What the locked folder holds is not reached; the folder is.
    EXPECT_EQ(*weighed, (FolderWeight{3, 3, 10 + 20 + 1})) << path;
  }
  const Bytes nowhere = (top_ / "nowhere").string();
  EXPECT_EQ(weight(nowhere).error(), Problem{Problem::Missing{nowhere}});
  const Bytes locked = (top_ / "locked").string();
  EXPECT_EQ(weight(locked).error(), Problem{Problem::Denied{locked}});
}

TEST_F(CommandsOnServer, CancellingEndsACountThatIsWaitedFor) {
  // Signed in before the thread starts: a failed assertion that returned past an unjoined thread
  // would end the whole program.
  auto slow = connect(slow_->name);
  ASSERT_TRUE(slow);
  auto cancel = signals::CancelNode::make();
  std::thread later([cancel] {
    // Long enough for the count to be under way, and well inside the login shell's 30 second
    // sleep.
    std::this_thread::sleep_for(300ms);
    cancel->cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  auto counted = size(top_.string(), cancel, slow);
  // Joined before any assertion can return from the test.
  later.join();
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error(), Problem{Problem::Cancelled{}});
  // Below the 30 seconds of sleep, so a count that waited for the shell would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace tessaly
