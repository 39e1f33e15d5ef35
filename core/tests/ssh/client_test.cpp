#include "ssh/client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "runtime/runtime.h"
#include "ssh/ssh_fixture.h"
#include "support/fault_proxy.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly::ssh {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ClientTest : public SshFixture {};

TEST_F(ClientTest, HandshakeLearnsTheServersKeyAndAlgorithms) {
  auto info = with_client<Handshake>(
      [](std::shared_ptr<Client> c) -> asio::awaitable<Result<Handshake>> { co_return c->info(); });
  ASSERT_TRUE(info) << info.error().fmt() << server_->log();
  EXPECT_EQ(info->software.rfind("SSH-2.0-OpenSSH", 0), 0u) << info->software;
  EXPECT_EQ(info->host_key_type, "ssh-ed25519");
  EXPECT_EQ(info->fingerprint, *server_->host_key_fingerprint(testing::KeyType::Ed25519));
  EXPECT_EQ(info->kex, "curve25519-sha256");  // the first of our lists that sshd knows
  EXPECT_EQ(info->cipher, "chacha20-poly1305@openssh.com");
}

TEST_F(ClientTest, PasswordSignInThenACommand) {
  auto out = with_client<std::string>(
      [](std::shared_ptr<Client> c) -> asio::awaitable<Result<std::string>> {
        auto wrong = co_await c->auth_password(account_->name, "wrong", Clock::now() + 15s);
        if (!wrong) co_return fail(wrong.error());
        if (*wrong != AuthAnswer::Denied) co_return fail(Problem::lost("wrong password passed"));
        auto right =
            co_await c->auth_password(account_->name, account_->password, Clock::now() + 15s);
        if (!right) co_return fail(right.error());
        if (*right != AuthAnswer::Success) co_return fail(Problem::lost("password refused"));
        co_return co_await run_command(c, "echo hello; exit 3");
      });
  ASSERT_TRUE(out) << out.error().fmt() << server_->log();
  EXPECT_EQ(*out, "hello\n|3");
}

TEST_F(ClientTest, ChannelsMayOutliveTheGoodbye) {
  // libssh frees a session's channels when it disconnects: channels still
  // held (an SFTP client's, say) must not touch them afterwards.
  auto out = with_client<std::string>(
      [](std::shared_ptr<Client> c) -> asio::awaitable<Result<std::string>> {
        auto in = co_await c->auth_password(account_->name, account_->password, Clock::now() + 15s);
        if (!in || *in != AuthAnswer::Success) co_return fail(Problem::lost("sign-in"));
        auto channel = co_await c->open_session(Clock::now() + 15s);
        if (!channel) co_return fail(channel.error());
        auto started = co_await (*channel)->exec("sleep 5", Clock::now() + 15s);
        if (!started) co_return fail(started.error());
        co_await c->disconnect();
        auto event = co_await (*channel)->next();
        co_await (*channel)->close();
        channel->reset();
        co_return std::string(event ? "event" : "failed");
      });
  ASSERT_TRUE(out) << out.error().fmt();
}

TEST_F(ClientTest, KeySignInAndManyChannelsAtOnce) {
  std::string key_text = testing::TempDir::read(key_->private_key);
  auto out = with_client<std::string>(
      [key_text](std::shared_ptr<Client> c) -> asio::awaitable<Result<std::string>> {
        auto signed_in =
            co_await c->auth_key(noisy_->name, key_text, std::nullopt, Clock::now() + 15s);
        if (!signed_in) co_return fail(signed_in.error());
        if (*signed_in != AuthAnswer::Success) co_return fail(Problem::lost("key refused"));
        std::string all;
        for (int i = 0; i < 5; ++i) {
          auto one = co_await run_command(c, "echo " + std::to_string(i));
          if (!one) co_return fail(one.error());
          all += *one;
        }
        co_return all;
      });
  ASSERT_TRUE(out) << out.error().fmt() << server_->log();
  // The noisy account's greeting comes first; framing it out is the
  // command runner's work.
  EXPECT_NE(out->find("0\n|0"), std::string::npos) << *out;
  EXPECT_NE(out->find("4\n|0"), std::string::npos) << *out;
}

TEST_F(ClientTest, ABigOutputArrivesWhole) {
  std::string key_text = testing::TempDir::read(key_->private_key);
  auto out = with_client<std::string>(
      [key_text](std::shared_ptr<Client> c) -> asio::awaitable<Result<std::string>> {
        auto signed_in =
            co_await c->auth_key(account_->name, key_text, std::nullopt, Clock::now() + 15s);
        if (!signed_in || *signed_in != AuthAnswer::Success) co_return fail(Problem::lost("key"));
        co_return co_await run_command(c, "head -c 20000000 /dev/zero | tr '\\0' x");
      });
  ASSERT_TRUE(out) << out.error().fmt();
  EXPECT_EQ(out->size(), 20'000'000u + 2);
}

TEST_F(ClientTest, AGoodbyeClosesTheConnectionOnOurSide) {
  testing::FaultProxy proxy(server_->port());
  std::string key_text = testing::TempDir::read(key_->private_key);
  auto said = *testing::run_call<void>(rt_, [&]() -> asio::awaitable<Result<void>> {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(ex);
    asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), proxy.port());
    co_await socket.async_connect(where, asio::use_awaitable);
    ClientSettings settings;
    auto client = co_await Client::handshake(std::move(socket), "127.0.0.1", proxy.port(),
                                             std::move(settings), Clock::now() + 15s);
    if (!client) co_return fail(client.error());
    auto in =
        co_await (*client)->auth_key(account_->name, key_text, std::nullopt, Clock::now() + 15s);
    if (!in || *in != AuthAnswer::Success) co_return fail(Problem::lost("key refused"));
    co_await (*client)->disconnect();
    co_return Result<void>{};
  });
  ASSERT_TRUE(said) << said.error().fmt() << server_->log();
  // The proxy forgets a connection once both of its sides have closed.
  for (int i = 0; i < 1000 && proxy.open_connections() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(proxy.open_connections(), 0u);
}

TEST_F(ClientTest, TheGoodbyeReachesTheServerRightAfterAChannelIsLetGo) {
  // libssh sends at once only when a poll has found the socket writable
  // since its last send; a goodbye that follows a send with no poll
  // between must still go out before the socket is let go.
  std::string key_text = testing::TempDir::read(key_->private_key);
  const std::string before = server_->log();
  auto said = with_client<void>(
      [key_text](std::shared_ptr<Client> c) -> asio::awaitable<Result<void>> {
        auto in = co_await c->auth_key(account_->name, key_text, std::nullopt, Clock::now() + 15s);
        if (!in || *in != AuthAnswer::Success) co_return fail(Problem::lost("key refused"));
        auto channel = co_await c->open_session(Clock::now() + 15s);
        if (!channel) co_return fail(channel.error());
        auto started = co_await (*channel)->exec("cat > /dev/null", Clock::now() + 15s);
        if (!started) co_return fail(started.error());
        // Letting the channel go sends its close, with no poll after it.
        channel->reset();
        co_await c->disconnect();
        co_return Result<void>{};
      });
  ASSERT_TRUE(said) << said.error().fmt() << server_->log();
  // sshd writes the goodbye's reason once it has read it.
  auto heard = [&] {
    return server_->log().find("Received disconnect from", before.size()) != std::string::npos;
  };
  for (int i = 0; i < 100 && !heard(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(heard()) << server_->log().substr(before.size());
}

TEST_F(ClientTest, AGoodbyeWaitsOnlySoLongForAnAgentThatNeverAnswers) {
  // The agent takes the request for its identities and says nothing, so
  // the sign-in's blocking step keeps the session.
  int agent[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, agent), 0);
  std::shared_ptr<Client> client;
  auto shaken = *testing::run_call<void>(rt_, [&]() -> asio::awaitable<Result<void>> {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(ex);
    asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), server_->port());
    co_await socket.async_connect(where, asio::use_awaitable);
    ClientSettings settings;
    settings.disconnect_wait = 200ms;
    auto made = co_await Client::handshake(std::move(socket), "127.0.0.1", server_->port(),
                                           std::move(settings), Clock::now() + 15s);
    if (!made) co_return fail(made.error());
    client = *made;
    co_return Result<void>{};
  });
  ASSERT_TRUE(shaken) << shaken.error().fmt() << server_->log();
  auto signing = std::make_shared<std::promise<api::Outcome<AuthAnswer>>>();
  auto signed_in = signing->get_future();
  api::call<AuthAnswer>(
      rt_,
      [client, fd = agent[0]]() { return client->auth_agent(account_->name, fd, Clock::now() + 30s); },
      [signing](api::Outcome<AuthAnswer> outcome) { signing->set_value(std::move(outcome)); });
  pollfd asked{agent[1], POLLIN, 0};
  ASSERT_EQ(::poll(&asked, 1, 10'000), 1) << "the agent was never asked";

  auto leaving = std::make_shared<std::promise<api::Outcome<void>>>();
  auto left = leaving->get_future();
  api::call<void>(
      rt_,
      [client]() -> asio::awaitable<Result<void>> {
        co_await client->disconnect();
        co_return Result<void>{};
      },
      [leaving](api::Outcome<void> outcome) { leaving->set_value(std::move(outcome)); });
  const bool bounded = left.wait_for(10s) == std::future_status::ready;
  const bool alive = client->alive();
  ::close(agent[1]);  // the agent goes: its read ends, and the sign-in with it
  EXPECT_TRUE(bounded);
  EXPECT_FALSE(alive);
  EXPECT_EQ(signed_in.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(left.wait_for(20s), std::future_status::ready);
}

TEST_F(ClientTest, AServerThatStopsReadingDuringALargeWriteIsGivenUp) {
  // The keepalive counts the server's silence even while bytes wait to be
  // written: otherwise a peer that stops reading is never found lost.
  testing::FaultProxy proxy(server_->port());
  std::string key_text = testing::TempDir::read(key_->private_key);
  // Each channel's window lets the server take a few MiB unread; together
  // they pass what the sockets' buffers hold.
  constexpr int kChannels = 8;
  std::shared_ptr<Client> client;
  std::vector<std::shared_ptr<Channel>> channels;
  auto opened = *testing::run_call<void>(rt_, [&]() -> asio::awaitable<Result<void>> {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(ex);
    asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), proxy.port());
    co_await socket.async_connect(where, asio::use_awaitable);
    ClientSettings settings;
    settings.keepalive = 1s;
    settings.keepalive_max = 2;
    auto shaken = co_await Client::handshake(std::move(socket), "127.0.0.1", proxy.port(),
                                             std::move(settings), Clock::now() + 15s);
    if (!shaken) co_return fail(shaken.error());
    client = *shaken;
    auto in = co_await client->auth_key(account_->name, key_text, std::nullopt, Clock::now() + 15s);
    if (!in || *in != AuthAnswer::Success) co_return fail(Problem::lost("key refused"));
    for (int i = 0; i < kChannels; ++i) {
      auto made = co_await client->open_session(Clock::now() + 15s);
      if (!made) co_return fail(made.error());
      auto started = co_await (*made)->exec("cat > /dev/null", Clock::now() + 15s);
      if (!started || !*started) co_return fail(Problem::lost("cat did not start"));
      channels.push_back(*made);
    }
    co_return Result<void>{};
  });
  ASSERT_TRUE(opened) << opened.error().fmt() << server_->log();

  proxy.stall();
  std::vector<std::future<api::Outcome<void>>> writes;
  for (const auto& channel : channels) {
    writes.push_back(std::async(std::launch::async, [this, channel] {
      return testing::run_call<void>(
          rt_,
          [channel]() -> asio::awaitable<Result<void>> {
            const Bytes data(16 << 20, 'x');
            co_return co_await channel->write(data);
          },
          15s);
    }));
  }
  for (auto& write : writes) {
    auto written = write.get();
    ASSERT_FALSE(*written);
    EXPECT_EQ(written->error(), Problem{Problem::TimedOut{}}) << written->error().fmt();
  }
  EXPECT_FALSE(client->alive());
}

}  // namespace
}  // namespace tessaly::ssh

namespace tessaly::ssh {
namespace {

// A ping is answered by whatever the server says next. On a quiet
// connection each one must still get a keepalive out, whether the one
// before it was answered already or still waits; those started together
// share one; and so must those started one by one while others wait, some
// after the answer came but before the pings it answered went. A ping that
// sent nothing would wait for the connection's own keepalive, 15 s later.
TEST_F(ClientTest, PingsAreAnsweredOneAfterAnotherAndTogetherOnAQuietConnection) {
  constexpr int STAGGERED_PINGS = 300;
  struct Answered {
    int one_after_another = 0;
    double seconds = 0;
    int together = 0;
    int staggered = 0;
  };
  std::string key_text = testing::TempDir::read(key_->private_key);
  auto answered = with_client<Answered>(
      [key_text](std::shared_ptr<Client> c) -> asio::awaitable<Result<Answered>> {
        auto signed_in =
            co_await c->auth_key(account_->name, key_text, std::nullopt, Clock::now() + 15s);
        if (!signed_in || *signed_in != AuthAnswer::Success) co_return fail(Problem::lost("key"));
        Answered got;
        const auto start = Clock::now();
        for (int i = 0; i < 20; ++i)
          if (co_await c->ping()) ++got.one_after_another;
        got.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        auto together = std::make_shared<std::atomic<int>>(0);
        auto ex = co_await asio::this_coro::executor;
        for (int i = 0; i < 30; ++i) {
          auto one = [c, together]() -> asio::awaitable<void> {
            if (co_await c->ping()) together->fetch_add(1);
          };
          asio::co_spawn(ex, std::move(one), asio::detached);
        }
        asio::steady_timer timer(ex);
        const auto until = Clock::now() + 10s;
        while (together->load() < 30 && Clock::now() < until) {
          timer.expires_after(10ms);
          co_await timer.async_wait(asio::use_awaitable);
        }
        got.together = together->load();
        // Started a few at a time, each few beside the answer to the last.
        auto staggered = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < STAGGERED_PINGS; ++i) {
          auto one = [c, staggered]() -> asio::awaitable<void> {
            if (co_await c->ping()) staggered->fetch_add(1);
          };
          asio::co_spawn(ex, std::move(one), asio::detached);
          timer.expires_after(std::chrono::microseconds(50 * (i % 7)));
          co_await timer.async_wait(asio::use_awaitable);
        }
        const auto staggered_until = Clock::now() + 10s;
        while (staggered->load() < STAGGERED_PINGS && Clock::now() < staggered_until) {
          timer.expires_after(10ms);
          co_await timer.async_wait(asio::use_awaitable);
        }
        got.staggered = staggered->load();
        co_return got;
      });
  ASSERT_TRUE(answered) << answered.error().fmt();
  EXPECT_EQ(answered->one_after_another, 20);
  EXPECT_LT(answered->seconds, 10.0) << "a ping waited for the connection's own keepalive";
  EXPECT_EQ(answered->together, 30);
  EXPECT_EQ(answered->staggered, STAGGERED_PINGS);
}

TEST_F(ClientTest, TwentyChannelsAtOnceOnOneConnection) {
  std::string key_text = testing::TempDir::read(key_->private_key);
  auto client = with_client<std::shared_ptr<Client>>(
      [key_text](std::shared_ptr<Client> c) -> asio::awaitable<Result<std::shared_ptr<Client>>> {
        auto signed_in =
            co_await c->auth_key(account_->name, key_text, std::nullopt, Clock::now() + 15s);
        if (!signed_in || *signed_in != AuthAnswer::Success) co_return fail(Problem::lost("key"));
        co_return c;
      });
  ASSERT_TRUE(client) << client.error().fmt();
  // sshd allows 10 sessions a connection by default: the rest are refused,
  // and a refusal must leave the connection alive.
  constexpr int kCommands = 20;
  std::vector<std::future<api::Outcome<std::string>>> runs;
  for (int i = 0; i < kCommands; ++i) {
    runs.push_back(std::async(std::launch::async, [&, i] {
      auto c = *client;
      return testing::run_call<std::string>(rt_, [c, i]() -> asio::awaitable<Result<std::string>> {
        co_return co_await run_command(c, "sleep 0.3; echo " + std::to_string(i));
      });
    }));
  }
  int done = 0, refused = 0;
  for (int i = 0; i < kCommands; ++i) {
    auto outcome = runs[i].get();
    ASSERT_TRUE(outcome.has_value());
    if (outcome->has_value()) {
      EXPECT_EQ(**outcome, std::to_string(i) + "\n|0");
      ++done;
    } else {
      EXPECT_TRUE(outcome->error().is<Problem::Refused>()) << outcome->error().fmt();
      ++refused;
    }
  }
  EXPECT_GE(done, 10);
  EXPECT_TRUE((*client)->alive());
  // sshd counts a session until it has seen its channel close, so a new one
  // can still be refused for a moment: asked again, bounded.
  api::Outcome<std::string> after;
  for (int attempt = 0; attempt < 50; ++attempt) {
    after = testing::run_call<std::string>(
        rt_, [c = *client]() -> asio::awaitable<Result<std::string>> {
          co_return co_await run_command(c, "echo still");
        });
    ASSERT_TRUE(after.has_value());
    if (*after || !after->error().is<Problem::Refused>()) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(*after) << after->error().fmt();
  EXPECT_EQ(**after, "still\n|0");
}

}  // namespace
}  // namespace tessaly::ssh
