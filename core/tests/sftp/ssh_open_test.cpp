// Opening SFTP on a signed-in SSH connection of a real sshd: the login
// noise of the account's start files, and a server that has no SFTP.
#include "sftp_fixture.h"
#include "ssh/commands.h"

namespace tessaly::sftp {
namespace {

// These tests call open() on a connection directly, with no tap and no folder, because they check
// what opening leaves on the connection and which problem it gives.
class SshOpenTest : public testing::SftpSuite<> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no body starts without the SSH
    // backend.
    if (auto why = SshBackend::unavailable()) GTEST_SKIP() << *why;
  }
  api::Runtime rt_;
};

TEST_F(SshOpenTest, TheLoginNoiseBeforeTheVersionIsKeptAsShellTalk) {
  // Lives outside the coroutine because the shell talk is read, and the connection ended, after
  // the body has finished.
  std::shared_ptr<ssh::SshConnection> connection;
  auto body = [&]() -> asio::awaitable<Result<Bytes>> {
    auto made = co_await ssh_connect(testing::SftpBed::get().noisy_account()->name);
    if (!made) co_return fail(made.error());
    connection = *made;
    auto client = co_await open(*connection);
    if (!client) co_return fail(client.error());
    // A request answered after the noise shows that the client found where the packets begin, not
    // just that it collected the text before them.
    auto home = co_await (*client)->realpath(".");
    if (!home) co_return fail(home.error());
    co_return (*client)->login_noise();
  };
  auto noise = *testing::run_call<Bytes>(rt_, std::move(body));
  ASSERT_TRUE(noise) << why(noise);
  EXPECT_EQ(*noise, testing::NOISY_BASHRC_STDOUT);
  // The client keeps the noise byte for byte, while the connection holds the tidied form of the
  // same text.
  EXPECT_EQ(connection->shell_talk(), ssh::tidy_talk(testing::NOISY_BASHRC_STDOUT));
  end_from_server(testing::SftpBed::get().server(), *connection);
}

TEST_F(SshOpenTest, AServerWithoutSftpGivesNoSftp) {
  testing::SshServerOptions options;
  options.sftp = testing::SshServerOptions::Sftp::None;
  testing::SshServer bare(options);
  auto& bed = testing::SftpBed::get();
  bare.authorize(bed.account()->name, bed.key());
  // Declared after the server, so that it is destroyed before it.
  std::shared_ptr<ssh::SshConnection> connection;
  auto body = [&]() -> asio::awaitable<Result<void>> {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(ex);
    asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), bare.port());
    // Unlike in ssh_connect, a failed connect throws here instead of coming back as an error code.
    co_await socket.async_connect(where, asio::use_awaitable);
    ssh::ClientSettings settings;
    auto client = co_await ssh::Client::handshake(std::move(socket), "127.0.0.1", bare.port(),
                                                  std::move(settings), ssh::Clock::now() + 15s);
    if (!client) co_return fail(client.error());
    std::string key = bed.key_text();
    auto in = co_await (*client)->auth_key(bed.account()->name, key, std::nullopt,
                                           ssh::Clock::now() + 15s);
    // A lost problem equals neither outcome the test accepts, so a failed sign-in cannot pass for
    // a missing subsystem.
    if (!in || *in != ssh::AuthAnswer::Success) co_return fail(Problem::lost("not signed in"));
    ssh::ServerInfo info;
    connection = std::make_shared<ssh::SshConnection>(*client, info, SignedInBy::Key);
    auto sftp = co_await open(*connection, 5s);
    // An open that works returns plain success, which ASSERT_FALSE below then reports as the
    // failure.
    if (sftp) co_return Result<void>{};
    co_return fail(sftp.error());
  };
  auto opened = *testing::run_call<void>(rt_, std::move(body));
  // Runs ahead of the assertions, since a failed ASSERT leaves the test at once. The connection is
  // null if the handshake or sign-in failed.
  if (connection) end_from_server(bare, *connection);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), Problem::NoSftp{}) << opened.error().fmt();
}

TEST_F(SshOpenTest, AChannelTheServerWillNotOpenIsARefusalOnALiveConnection) {
  testing::SshServerOptions options;
  // With one session allowed per connection, the exec channel uses up the limit and the channel
  // that open() asks for is turned down.
  options.max_sessions = 1;
  testing::SshServer one_session(options);
  auto& bed = testing::SftpBed::get();
  one_session.authorize(bed.account()->name, bed.key());
  std::shared_ptr<ssh::SshConnection> connection;
  std::shared_ptr<ssh::Channel> busy;
  auto body = [&]() -> asio::awaitable<Result<void>> {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(ex);
    asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), one_session.port());
    co_await socket.async_connect(where, asio::use_awaitable);
    ssh::ClientSettings settings;
    auto client = co_await ssh::Client::handshake(std::move(socket), "127.0.0.1",
                                                  one_session.port(), std::move(settings),
                                                  ssh::Clock::now() + 15s);
    if (!client) co_return fail(client.error());
    std::string key = bed.key_text();
    auto in = co_await (*client)->auth_key(bed.account()->name, key, std::nullopt,
                                           ssh::Clock::now() + 15s);
    if (!in || *in != ssh::AuthAnswer::Success) co_return fail(Problem::lost("not signed in"));
    ssh::ServerInfo info;
    connection = std::make_shared<ssh::SshConnection>(*client, info, SignedInBy::Key);
    // The server's one session is taken.
    auto opened = co_await connection->open_exec("sleep 30");
    if (!opened) co_return fail(opened.error());
    // Keeps the channel past the coroutine's end. The command sleeps for 30 s and open() gets 5 s,
    // so the session is still taken throughout the attempt.
    busy = *opened;
    auto sftp = co_await open(*connection, 5s);
    if (sftp) co_return Result<void>{};
    co_return fail(sftp.error());
  };
  auto opened = *testing::run_call<void>(rt_, std::move(body));
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().is<Problem::Refused>()) << opened.error().fmt();
  ASSERT_TRUE(connection);
  // The refusal concerns one channel only; the connection that carries it must stay usable.
  EXPECT_TRUE(connection->alive());
  // The test drops its channel while the connection is still up. Then end_from_server polls
  // alive() up to 1000 times, 5 ms apart, so it waits about 5 s at most.
  busy.reset();
  end_from_server(one_session, *connection);
}

}  // namespace
}  // namespace tessaly::sftp
