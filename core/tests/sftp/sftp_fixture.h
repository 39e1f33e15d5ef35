// The SFTP tests that run against a real server run twice: over
// sftp-server on pipes (no SSH) and over the sftp subsystem of a real sshd.
// Each test gets a fresh folder owned by the account the server acts as,
// and a tap between the client and the server.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "runtime/runtime.h"
#include "sftp/sftp.h"
#include "ssh/client.h"
#include "ssh/connection.h"
#include "support/sftp_bed.h"
#include "support/sftp_streams.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::sftp {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A stream to a server, and what must live as long as it.
struct Connected {
  std::shared_ptr<Stream> stream;
  std::shared_ptr<void> keep;
};

struct PipeBackend {
  static constexpr const char* NAME = "Pipe";
  static std::optional<std::string> unavailable() {
    if (::access(testing::SFTP_SERVER, X_OK) != 0)
      return std::string(testing::SFTP_SERVER) + " is missing (package openssh-sftp-server)";
    return std::nullopt;
  }
  static asio::awaitable<Result<Connected>> connect() {
    auto ex = co_await asio::this_coro::executor;
    co_return Connected{testing::sftp_server_stream(ex, testing::SftpBed::get().pipe_options()),
                        nullptr};
  }
};

// Signs in with the bed's key as `user` and starts the "sftp" subsystem.
inline asio::awaitable<Result<std::shared_ptr<ssh::SshConnection>>> ssh_connect(
    std::string user) {
  auto ex = co_await asio::this_coro::executor;
  auto& server = testing::SftpBed::get().server();
  asio::ip::tcp::socket socket(ex);
  asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), server.port());
  auto [ec] = co_await socket.async_connect(
      where, asio::experimental::as_tuple(asio::use_awaitable));
  if (ec) co_return fail(Problem::lost(ec.message()));
  ssh::ClientSettings settings;
  auto client = co_await ssh::Client::handshake(std::move(socket), "127.0.0.1", server.port(),
                                                std::move(settings), ssh::Clock::now() + 15s);
  if (!client) co_return fail(client.error());
  std::string key = testing::SftpBed::get().key_text();
  auto signed_in = co_await (*client)->auth_key(user, key, std::nullopt, ssh::Clock::now() + 15s);
  if (!signed_in) co_return fail(signed_in.error());
  if (*signed_in != ssh::AuthAnswer::Success) co_return fail(Problem::lost("key refused"));
  ssh::ServerInfo info;
  co_return std::make_shared<ssh::SshConnection>(*client, info, SignedInBy::Key);
}

// libssh frees a session's channels when it says goodbye, and the SSH
// layer's channel still touches its own after that. So test connections
// end from the server's side, where nothing is freed under a channel.
inline void end_from_server(testing::SshServer& server, ssh::SshConnection& connection) {
  server.drop_connections();
  for (int i = 0; i < 1000 && connection.alive(); ++i) std::this_thread::sleep_for(5ms);
}

struct SshHold {
  std::shared_ptr<ssh::SshConnection> connection;
  ~SshHold() {
    if (connection) end_from_server(testing::SftpBed::get().server(), *connection);
  }
};

struct SshBackend {
  static constexpr const char* NAME = "Ssh";
  static std::optional<std::string> unavailable() {
    return testing::SftpBed::get().ssh_unavailable();
  }
  static asio::awaitable<Result<Connected>> connect() {
    auto connection = co_await ssh_connect(testing::SftpBed::get().account()->name);
    if (!connection) co_return fail(connection.error());
    auto channel = co_await (*connection)->client()->open_session(ssh::Clock::now() + 15s);
    if (!channel) co_return fail(channel.error());
    std::string subsystem = "sftp";
    auto started = co_await (*channel)->subsystem(std::move(subsystem), ssh::Clock::now() + 15s);
    if (!started) co_return fail(started.error());
    if (!*started) co_return fail(Problem::NoSftp{});
    auto hold = std::make_shared<SshHold>();
    hold->connection = std::move(*connection);
    co_return Connected{channel_stream(std::move(*channel)), std::move(hold)};
  }
};

using Backends = ::testing::Types<PipeBackend, SshBackend>;

struct BackendName {
  template <class B>
  static std::string GetName(int) {
    return B::NAME;
  }
};

// What the tap does on the way.
struct Tap {
  std::set<std::string> hidden;
  testing::TapStream::OnRequest on_request;
};

template <class Backend>
class SftpTest : public testing::SftpSuite<> {
 protected:
  using Body = std::function<asio::awaitable<Result<void>>(SftpClient&)>;

  void SetUp() override {
    if (auto why = Backend::unavailable()) GTEST_SKIP() << *why;
    folder_ = testing::SftpBed::get().new_folder();
    dir_ = folder_.string();
  }

  // Opens a client through a tap and runs the body with it. The tap stays
  // in tap_ for the test to look at.
  Result<std::shared_ptr<SftpClient>> open_client(Tap tap = {}) {
    auto body = [this, tap]() -> asio::awaitable<Result<std::shared_ptr<SftpClient>>> {
      auto connected = co_await Backend::connect();
      if (!connected) co_return fail(connected.error());
      keep_.push_back(connected->keep);
      auto ex = co_await asio::this_coro::executor;
      tap_ = testing::TapStream::make(ex, connected->stream, tap.hidden, tap.on_request);
      std::shared_ptr<Stream> stream = tap_;
      co_return co_await open_over(std::move(stream), 20s);
    };
    return *testing::run_call<std::shared_ptr<SftpClient>>(rt_, std::move(body));
  }

  // Runs a body against a client made by open_client.
  Result<void> on(SftpClient& client, Body body) {
    auto run = [&client, body]() -> asio::awaitable<Result<void>> { co_return co_await body(client); };
    return *testing::run_call<void>(rt_, std::move(run));
  }

  // A fresh client, the body, and the client gone.
  Result<void> with_client(Body body, Tap tap = {}) {
    auto client = open_client(std::move(tap));
    if (!client) return fail(client.error());
    return on(**client, std::move(body));
  }

  Bytes at(std::string_view name) const { return dir_ + "/" + std::string(name); }
  fs::path local(std::string_view name) const { return folder_ / name; }

  // Items made on the server's disk directly, owned by the account.
  void put_file(std::string_view name, std::string_view content, mode_t mode = 0644) {
    testing::TempDir::write(local(name), content);
    ::chmod(local(name).c_str(), mode);
    testing::SftpBed::get().give(local(name));
  }
  void put_folder(std::string_view name, mode_t mode = 0755) {
    fs::create_directory(local(name));
    ::chmod(local(name).c_str(), mode);
    testing::SftpBed::get().give(local(name));
  }
  void put_link(std::string_view name, std::string_view target) {
    fs::create_symlink(std::string(target), local(name));
    testing::SftpBed::get().give(local(name));
  }
  std::string content(std::string_view name) const { return testing::TempDir::read(local(name)); }
  bool exists(std::string_view name) const {
    std::error_code ec;
    return fs::symlink_status(local(name), ec).type() != fs::file_type::not_found;
  }
  mode_t mode_of(std::string_view name) const {
    struct stat st {};
    ::lstat(local(name).c_str(), &st);
    return st.st_mode & 07777;
  }
  std::vector<std::string> names_here() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  api::Runtime rt_;
  fs::path folder_;
  Bytes dir_;
  std::vector<std::shared_ptr<void>> keep_;  // after the tap, which holds the stream
  std::shared_ptr<testing::TapStream> tap_;
};

// An error's text for a failed expectation.
template <class T>
std::string why(const Result<T>& r) {
  return r ? std::string("no error") : r.error().fmt();
}

}  // namespace tessaly::sftp
