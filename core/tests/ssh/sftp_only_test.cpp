// Commands on an account that the server holds to SFTP: the exec is
// accepted, but our line never runs.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <memory>

#include "runtime/runtime.h"
#include "ssh/client.h"
#include "ssh/connection.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly::ssh {
namespace {

using namespace std::chrono_literals;

// Two accounts on one server, with the same key, differ only in the server's rule for held_.
// Whatever differs between their results therefore comes from that rule.
class SftpOnly : public ::testing::Test {
 protected:
  // gtest makes a new fixture object for each test, so the costly server and accounts are built
  // once and kept in statics.
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    accounts_ = new testing::TestAccounts();
    held_ = &accounts_->create();
    free_ = &accounts_->create();
    testing::SshServerOptions options;
    // A Match block reaches to the next Match or the end of the configuration, so ForceCommand
    // binds held_ and leaves free_ alone.
    options.extra_config = {"Match User " + held_->name, "  ForceCommand internal-sftp"};
    server_ = new testing::SshServer(options);
    key_ = new testing::KeyFiles(
        testing::make_key(accounts_->folder() / "client_key", testing::KeyType::Ed25519));
    server_->authorize(held_->name, *key_);
    server_->authorize(free_->name, *key_);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete key_;
    // Last of the three, because the client key was made inside the accounts' folder and the
    // server signs users in to these accounts.
    delete accounts_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A null server_ is the sign that the suite was not set up.
    if (!server_) GTEST_SKIP() << "no test accounts on this machine";
  }

  // Each call connects, shakes hands and signs in anew, so the user can change from call to call.
  // A failed handshake or sign-in comes back as the Result's error.
  Result<ShellOutput> run(const std::string& user, std::string command) {
    std::string key = testing::TempDir::read(key_->private_key);
    const std::uint16_t port = server_->port();
    auto body = [user, key, command, port]() -> asio::awaitable<Result<ShellOutput>> {
      auto ex = co_await asio::this_coro::executor;
      asio::ip::tcp::socket socket(ex);
      asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), port);
      co_await socket.async_connect(where, asio::use_awaitable);
      ClientSettings settings;
      auto client = co_await Client::handshake(std::move(socket), "127.0.0.1", port,
                                               std::move(settings), Clock::now() + 15s);
      if (!client) co_return fail(client.error());
      auto in = co_await (*client)->auth_key(user, key, std::nullopt, Clock::now() + 15s);
      if (!in || *in != AuthAnswer::Success) co_return fail(Problem::lost("sign-in"));
      auto connection = std::make_shared<SshConnection>(*client, ServerInfo{}, SignedInBy::Key);
      co_return co_await connection->run_shell(command, signals::CancelNode::make());
    };
    return *testing::run_call<ShellOutput>(rt_, std::move(body));
  }

  api::Runtime rt_;
  static inline testing::TestAccounts* accounts_ = nullptr;
  static inline const testing::TestAccount* held_ = nullptr;
  static inline const testing::TestAccount* free_ = nullptr;
  static inline testing::SshServer* server_ = nullptr;
  static inline testing::KeyFiles* key_ = nullptr;
};

TEST_F(SftpOnly, ALineThatNeverRanIsNoCommandNotItsRefusalAsOutput) {
  auto held = run(held_->name, "echo ran");
  // The message is built only when the assertion fails, that is when held has a value, so reading
  // its output here is in order.
  ASSERT_FALSE(held) << "out: " << held->out << " err: " << held->err;
  EXPECT_EQ(held.error(), Problem{Problem::NoCommand{}});

  // The same line on an account that may run commands.
  auto ran = run(free_->name, "echo ran");
  // Server, key and line are the same as above, so this success shows that NoCommand came from the
  // forced command and not from a broken setup.
  ASSERT_TRUE(ran) << ran.error().fmt();
  EXPECT_EQ(ran->out, "ran\n");
  EXPECT_EQ(ran->status, 0u);
}

}  // namespace
}  // namespace tessaly::ssh
