#include "ssh/tcp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

namespace tessaly::ssh {

using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<Result<asio::ip::tcp::socket>> try_addresses(std::string host, std::uint16_t port) {
  auto ex = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(ex);
  auto [resolve_error, results] =
      co_await resolver.async_resolve(host, std::to_string(port), kTuple);
  if (resolve_error || results.empty()) co_return fail(Problem::HostNotFound{host});

  std::string last = "no address to try";
  for (const auto& entry : results) {
    // Opened close-on-exec from the start: a program the app starts while
    // this connection lives must not hold it open.
    asio::ip::tcp::socket socket(ex);
    const auto protocol = entry.endpoint().protocol();
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
      last = std::strerror(errno);
      continue;
    }
    std::error_code assigned;
    socket.assign(protocol, fd, assigned);
    if (assigned) {
      ::close(fd);
      last = assigned.message();
      continue;
    }
    auto [error] = co_await socket.async_connect(entry.endpoint(), kTuple);
    if (!error) {
      std::error_code ignored;
      socket.set_option(asio::ip::tcp::no_delay(true), ignored);
      co_return std::move(socket);
    }
    last = error.message();
  }
  co_return fail(Problem::Unreachable{host, port, last});
}

}  // namespace

asio::awaitable<Result<asio::ip::tcp::socket>> connect_tcp(std::string host, std::uint16_t port,
                                                           std::chrono::seconds limit) {
  // A connect in flight stops at once when the limit passes; a name lookup
  // in flight cannot be called back and is waited for.
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto attempt = try_addresses(host, port);
  auto raced = co_await (std::move(attempt) || timer.async_wait(kTuple));
  if (raced.index() == 0) co_return std::move(std::get<0>(raced));
  co_return fail(
      Problem::Unreachable{host, port, "no answer within " + std::to_string(limit.count()) + " s"});
}

}  // namespace tessaly::ssh
