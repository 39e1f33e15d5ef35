// A window's Session on the server and its account, against a real sshd:
// the tools probed once, a public key installed, items made and renamed
// with the views following, what an item is, and plans by the path alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "api/session.h"
#include "browse/browser.h"
#include "browse/folder_view.h"
#include "paths/paths.h"
#include "session/shared.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SessionServer : public ::testing::Test, protected testing::SessionBed {
 protected:
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    accounts_ = new testing::TestAccounts();
    account_ = &accounts_->create({.password = PASSWORD});
    sftp_only_ = &accounts_->create({.password = PASSWORD});
    testing::SshServerOptions options;
    options.extra_config = {"Match User " + sftp_only_->name, "  ForceCommand internal-sftp"};
    server_ = new testing::SshServer(options);
  }
  static void TearDownTestSuite() { end_suite(); }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no test accounts on this machine";
    ASSERT_TRUE(open_core());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    top_ = account_->home / info->name();
    fs::remove_all(top_);
    fs::create_directories(top_);
    give(top_);
    id_ = save(*account_);
    ASSERT_FALSE(id_.empty());
    session_ = open(id_);
    ASSERT_TRUE(session_);
  }
  void TearDown() override {
    session_ = nullptr;
    core_ = nullptr;
    if (server_) fs::remove_all(top_);
  }

  std::string save(const testing::TestAccount& account) {
    Connection c;
    c.name = std::string("Server ") + account.name;
    c.host = "127.0.0.1";
    c.port = server_->port();
    c.user = account.name;
    auto stored = save_trusted(c, *server_, server_->port());
    EXPECT_TRUE(stored) << stored.error().fmt();
    return stored ? stored->id : std::string();
  }
  std::shared_ptr<Session> open(const std::string& id) {
    auto window = open_window(id, observer_);
    EXPECT_TRUE(window) << window.error().fmt();
    return window ? *window : nullptr;
  }
  void set_read_only(bool read_only) {
    auto change = [id = id_, read_only](std::vector<Connection>& list) -> Result<void> {
      for (auto& c : list)
        if (c.id == id) c.read_only = read_only;
      return {};
    };
    ASSERT_TRUE(run<void>([&] { return core_->store()->change_connections(change); }));
  }

  // Root made it: the account is to own it.
  void give(const fs::path& path) const {
    ASSERT_EQ(::lchown(path.c_str(), account_->uid, account_->gid), 0) << path;
  }
  Bytes at(const std::string& rest) const { return (top_ / rest).string(); }

  // The exec channels sshd started for the account so far.
  std::size_t commands_run() const {
    const std::string log = server_->log();
    const std::string line = "Starting session: command for " + account_->name + " ";
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++count;
    return count;
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::shared_ptr<Session> session_;
  std::string id_;
  fs::path top_;
  static inline const testing::TestAccount* account_ = nullptr;
  static inline const testing::TestAccount* sftp_only_ = nullptr;
};

TEST_F(SessionServer, FiveCallsAtOnceProbeOnceAndLaterCallsAskNothing) {
  const std::size_t before = commands_run();
  std::vector<std::future<api::Outcome<ServerTools>>> calls;
  for (int i = 0; i < 5; ++i) {
    auto promise = std::make_shared<std::promise<api::Outcome<ServerTools>>>();
    calls.push_back(promise->get_future());
    session_->tools(
        [promise](api::Outcome<ServerTools> outcome) { promise->set_value(std::move(outcome)); });
  }
  std::vector<ServerTools> answers;
  for (auto& call : calls) {
    ASSERT_EQ(call.wait_for(WAIT), std::future_status::ready);
    auto outcome = call.get();
    ASSERT_TRUE(outcome && *outcome) << (outcome ? (*outcome).error().fmt() : "");
    answers.push_back(**outcome);
  }
  EXPECT_TRUE(answers.front().commands);
  EXPECT_TRUE(answers.front().du_bytes);
  EXPECT_EQ(answers.front().system, "Linux");
  for (const auto& answer : answers) EXPECT_EQ(answer, answers.front());
  EXPECT_EQ(commands_run() - before, 1u) << server_->log();

  // A second window of the session shares the cell.
  auto second = open(id_);
  ASSERT_TRUE(second);
  auto again = run<ServerTools>([&] { return second->tools(); });
  ASSERT_TRUE(again) << again.error().fmt();
  EXPECT_EQ(*again, answers.front());
  EXPECT_EQ(commands_run() - before, 1u);

  // The connection is taken first: reconnecting, a filled cell gives nothing.
  auto shared = session_->shared();
  auto live = shared->take_connection();
  ASSERT_TRUE(live);
  auto reconnecting = run<ServerTools>([&] { return session_->tools(); });
  ASSERT_FALSE(reconnecting);
  EXPECT_EQ(reconnecting.error(), Problem::reconnecting());
  shared->install_connection(std::move(live));
  second->close();
}

TEST_F(SessionServer, AnAccountHeldToSftpOffersNoTools) {
  const std::string id = save(*sftp_only_);
  auto window = open(id);
  ASSERT_TRUE(window);
  auto tools = run<ServerTools>([&] { return window->tools(); });
  ASSERT_TRUE(tools) << tools.error().fmt();
  EXPECT_EQ(*tools, ServerTools{});
  EXPECT_EQ(window->shared()->tools().filled(), ServerTools{});
  window->close();
}

TEST_F(SessionServer, AKeyInstalledTwiceGivesOneLineEvenReadOnly) {
  const testing::KeyFiles key =
      testing::make_key(dir_.path() / "id_install", testing::KeyType::Ed25519);
  std::string line = testing::TempDir::read(key.public_key());
  while (!line.empty() && line.back() == '\n') line.pop_back();
  const fs::path keys = account_->home / ".ssh" / "authorized_keys";
  fs::remove_all(account_->home / ".ssh");
  set_read_only(true);
  for (int i = 0; i < 2; ++i) {
    auto installed = run<void>([&] { return session_->install_public_key(line); });
    ASSERT_TRUE(installed) << installed.error().fmt();
  }
  EXPECT_EQ(testing::TempDir::read(keys), line + "\n");

  const std::size_t before = commands_run();
  auto two_lines = run<void>([&] { return session_->install_public_key(line + "\n" + line); });
  ASSERT_FALSE(two_lines);
  EXPECT_TRUE(two_lines.error().is<Problem::KeyUnreadable>()) << two_lines.error().fmt();
  EXPECT_EQ(commands_run(), before);
  set_read_only(false);
}

}  // namespace
}  // namespace tessaly
