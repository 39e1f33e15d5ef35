// Concurrency tests: CI runs this file also under ThreadSanitizer.
// The window a channel is held at while a large output arrives, as libssh
// itself reports it, and channels of one connection streaming at once from
// tasks on both workers.
#include <gtest/gtest.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "ssh/client.h"
#include "ssh/ssh_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::ssh {
namespace {

using namespace asio::experimental::awaitable_operators;

// What libssh said of the channel windows, in the order it said it.
struct WindowLog {
  std::mutex mutex;
  std::vector<std::string> lines;
};

void keep_window_line(int, const char*, const char* line, void* user) {
  auto* log = static_cast<WindowLog*>(user);
  const std::string_view text(line);
  if (text.find("local win=") == std::string_view::npos &&
      text.find("growing window") == std::string_view::npos)
    return;
  std::lock_guard lock(log->mutex);
  log->lines.emplace_back(text);
}

// libssh keeps its log level and callback per thread; the connection's
// strand runs on either worker.
void listen_to_libssh(api::Runtime& rt, WindowLog* log) {
  ASSERT_TRUE(testing::on_every_worker(rt, [log] {
    ssh_set_log_userdata(log);
    ssh_set_log_callback(log ? keep_window_line : nullptr);
    ssh_set_log_level(log ? SSH_LOG_PACKET : SSH_LOG_NOLOG);
  }));
}

class WindowTest : public SshFixture {
 protected:
  // Signs in with the key and starts `head -c bytes /dev/zero` on a channel.
  static asio::awaitable<Result<std::shared_ptr<Channel>>> zeros_after_sign_in(
      std::shared_ptr<Client> c, std::string key_text, std::uint64_t bytes) {
    auto in = co_await c->auth_key(account_->name, key_text, std::nullopt, Clock::now() + 15s);
    if (!in || *in != AuthAnswer::Success) co_return fail(Problem::lost("key refused"));
    auto channel = co_await c->open_session(Clock::now() + 15s);
    if (!channel) co_return fail(channel.error());
    auto started = co_await (*channel)->exec("head -c " + std::to_string(bytes) + " /dev/zero",
                                             Clock::now() + 15s);
    if (!started || !*started) co_return fail(Problem::NoCommand{});
    co_return *channel;
  }
};

TEST_F(WindowTest, TheWindowIsHeldAtEightMebibytesWhileSixtyFourArrive) {
  constexpr std::uint64_t SENT = 64ull << 20;
  WindowLog log;
  listen_to_libssh(rt_, &log);
  const std::string key_text = testing::TempDir::read(key_->private_key);
  auto received = with_client<std::uint64_t>(
      [key_text](std::shared_ptr<Client> c) -> asio::awaitable<Result<std::uint64_t>> {
        auto channel = co_await zeros_after_sign_in(c, key_text, SENT);
        if (!channel) co_return fail(channel.error());
        std::uint64_t bytes = 0;
        for (int i = 0; i < 1'000'000; ++i) {
          auto e = co_await (*channel)->next();
          if (!e) co_return fail(e.error());
          if (e->kind == Channel::Event::Kind::Data) bytes += e->data.size();
          if (e->kind == Channel::Event::Kind::Closed) break;
        }
        co_return bytes;
      });
  listen_to_libssh(rt_, nullptr);
  ASSERT_TRUE(received) << received.error().fmt() << server_->log();
  EXPECT_EQ(*received, SENT);

  const std::regex local(R"(local win=(\d+))");
  const std::regex grown(R"(growing window \(channel \d+:\d+\) to (\d+) bytes$)");
  std::lock_guard lock(log.mutex);
  std::uint64_t raises = 0, lowest_after_raise = UINT64_MAX, last_raise = 0;
  for (const auto& line : log.lines) {
    std::smatch m;
    if (std::regex_search(line, m, grown)) {
      ++raises;
      last_raise = std::stoull(m[1]);
    } else if (raises > 0 && std::regex_search(line, m, local)) {
      lowest_after_raise = std::min<std::uint64_t>(lowest_after_raise, std::stoull(m[1]));
    }
  }
  // Raised once at the opening and again after every 4 MiB received; never
  // left to fall to libssh's own 1,280,000 bytes.
  EXPECT_GE(raises, SENT / (WINDOW / 2));
  EXPECT_EQ(last_raise, WINDOW);
  EXPECT_GT(lowest_after_raise, WINDOW / 4) << "of " << log.lines.size() << " lines";
  EXPECT_NE(lowest_after_raise, UINT64_MAX);
}

// How much of a channel's output waited at most while its reader stayed
// away, and then while it read; and what it read in all.
struct Backlog {
  std::uint64_t idle = 0, reading = 0, bytes = 0;
};

TEST_F(WindowTest, AReaderThatStaysAwayHoldsTheServerBackAtOneWindow) {
  constexpr std::uint64_t SENT = 64ull << 20;
  constexpr std::uint64_t BOUND = WINDOW + 32'768;
  const std::string key_text = testing::TempDir::read(key_->private_key);
  auto seen = with_client<Backlog>(
      [key_text](std::shared_ptr<Client> c) -> asio::awaitable<Result<Backlog>> {
        auto channel = co_await zeros_after_sign_in(c, key_text, SENT);
        if (!channel) co_return fail(channel.error());
        Backlog seen;
        // Nothing is read for a while: the backlog grows to what the window
        // lets through and then stands still.
        asio::steady_timer pause(co_await asio::this_coro::executor);
        std::uint64_t last = 0;
        for (int tick = 0, still = 0; tick < 40 && still < 10; ++tick) {
          pause.expires_after(100ms);
          co_await pause.async_wait(asio::use_awaitable);
          const std::uint64_t now = co_await (*channel)->buffered();
          still = (now == last && now > 0) ? still + 1 : 0;
          last = now;
          seen.idle = std::max(seen.idle, now);
        }
        for (int i = 0; i < 1'000'000; ++i) {
          auto e = co_await (*channel)->next();
          if (!e) co_return fail(e.error());
          if (e->kind == Channel::Event::Kind::Data) seen.bytes += e->data.size();
          if (e->kind == Channel::Event::Kind::Closed) break;
          seen.reading = std::max(seen.reading, co_await (*channel)->buffered());
        }
        co_return seen;
      });
  ASSERT_TRUE(seen) << seen.error().fmt() << server_->log();
  EXPECT_GT(seen->idle, 0u);
  EXPECT_LE(seen->idle, BOUND);
  EXPECT_LE(seen->reading, BOUND);
  EXPECT_EQ(seen->bytes, SENT);
}

constexpr int CHANNELS = 4;
constexpr std::uint64_t EACH = 8ull << 20;

TEST_F(WindowTest, ChannelsOfOneConnectionStreamAtOnceEachWhole) {
  const std::string key_text = testing::TempDir::read(key_->private_key);
  auto received = with_client<std::vector<std::uint64_t>>(
      [key_text](std::shared_ptr<Client> c)
          -> asio::awaitable<Result<std::vector<std::uint64_t>>> {
        auto in = co_await c->auth_key(account_->name, key_text, std::nullopt, Clock::now() + 15s);
        if (!in || *in != AuthAnswer::Success) co_return fail(Problem::lost("key refused"));
        // Each channel read by its own task on the runtime, away from the
        // connection's strand; the last byte of each echoed back.
        auto counts = std::make_shared<std::vector<std::uint64_t>>(CHANNELS, 0);
        auto read_one = [c, counts](int i) -> asio::awaitable<Result<void>> {
          auto channel = co_await c->open_session(Clock::now() + 15s);
          if (!channel) co_return fail(channel.error());
          auto started = co_await (*channel)->exec(
              "head -c " + std::to_string(EACH) + " /dev/zero; cat", Clock::now() + 15s);
          if (!started || !*started) co_return fail(Problem::NoCommand{});
          for (int turn = 0; turn < 1'000'000; ++turn) {
            auto e = co_await (*channel)->next();
            if (!e) co_return fail(e.error());
            if (e->kind == Channel::Event::Kind::Data) {
              (*counts)[i] += e->data.size();
              if ((*counts)[i] == EACH) {
                auto echoed = co_await (*channel)->write("done\n");
                if (!echoed) co_return fail(echoed.error());
                co_await (*channel)->send_eof();
              }
            }
            if (e->kind == Channel::Event::Kind::Closed) break;
          }
          co_return Result<void>{};
        };
        auto ex = co_await asio::this_coro::executor;
        auto one = [&](int i) { return asio::co_spawn(ex, read_one(i), asio::use_awaitable); };
        static_assert(CHANNELS == 4, "the readers below are spelt out");
        auto [a, b, d, e] = co_await (one(0) && one(1) && one(2) && one(3));
        for (const auto* r : {&a, &b, &d, &e})
          if (!*r) co_return fail(r->error());
        co_return *counts;
      });
  ASSERT_TRUE(received) << received.error().fmt() << server_->log();
  EXPECT_EQ(*received, std::vector<std::uint64_t>(CHANNELS, EACH + 5));
}

}  // namespace
}  // namespace tessaly::ssh
