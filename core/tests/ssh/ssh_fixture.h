// A real sshd with two test accounts (one with a password, one whose
// .bashrc is noisy) that share a key, and a way to shake hands with it.
#pragma once

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "runtime/runtime.h"
#include "ssh/client.h"
#include "support/server_bed.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly::ssh {

using namespace std::chrono_literals;

// The server, accounts and key are statics shared by a suite, while rt_ is a member and so new for
// each test. A test hands with_client a coroutine, which signs in by itself and may then call
// run_command.
class SshFixture : public testing::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    ServerSuite::SetUpTestSuite();
    // Without a server the pointers below stay null, so a derived SetUp must check for a skip
    // before it uses them.
    if (!server_) return;
    key_ = &new_key("client_key");
    account_ = &new_account({.password = "s3cret-Pass"}, {key_});
    noisy_ = &new_account({.noisy_bashrc = true}, {key_});
  }

  // Connects and shakes hands; the test body gets the client.
  template <class T, class F>
  Result<T> with_client(F body) {
    auto run = [&, body]() -> asio::awaitable<Result<T>> {
      auto ex = co_await asio::this_coro::executor;
      asio::ip::tcp::socket socket(ex);
      asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), server_->port());
      // With use_awaitable a failed connect is thrown as an exception; only the steps after it
      // report through the Result.
      co_await socket.async_connect(where, asio::use_awaitable);
      // Named: g++ 12 miscopies a braced temporary given to a coroutine.
      ClientSettings settings;
      auto client = co_await Client::handshake(std::move(socket), "127.0.0.1", server_->port(),
                                               std::move(settings), Clock::now() + 15s);
      // The body is called only after a finished handshake; otherwise its caller gets the
      // handshake's error as a Result<T>.
      if (!client) co_return fail(client.error());
      co_return co_await body(*client);
    };
    return *testing::run_call<T>(rt_, std::move(run));
  }

  // Needs a client that is already signed in. Output and status come back as one string: "hi\n"
  // with status 0 gives "hi\n|0", and with no status reported "hi\n|none".
  static asio::awaitable<Result<std::string>> run_command(std::shared_ptr<Client> client,
                                                          std::string command) {
    auto channel = co_await client->open_session(Clock::now() + 15s);
    if (!channel) co_return fail(channel.error());
    auto started = co_await (*channel)->exec(command, Clock::now() + 15s);
    if (!started) co_return fail(started.error());
    // The request went through but the answer was no, which is told apart from an error.
    if (!*started) co_return fail(Problem::NoCommand{});
    std::string out;
    std::optional<std::uint32_t> status;
    // The limit counts events, not bytes, and keeps a channel that never closes from holding the
    // loop forever.
    for (int i = 0; i < 100000; ++i) {
      auto e = co_await (*channel)->next();
      if (!e) co_return fail(e.error());
      if (e->kind == Channel::Event::Kind::Data) out += e->data;
      if (e->kind == Channel::Event::Kind::ExitStatus) status = e->status;
      // SSH lets output follow the exit status, so stopping at ExitStatus could lose data; only
      // the close is the end.
      if (e->kind == Channel::Event::Kind::Closed) break;
    }
    co_return out + "|" + (status ? std::to_string(*status) : "none");
  }

  api::Runtime rt_;
  static inline const testing::TestAccount* account_ = nullptr;
  static inline const testing::TestAccount* noisy_ = nullptr;
  static inline const testing::KeyFiles* key_ = nullptr;
};

}  // namespace tessaly::ssh
