/*
 * Opens connections with connect_tcp to loopback ports and checks the socket it hands back, or the
 * problem it reports when nobody listens. The listeners' io_context is never run: the system
 * completes a connection from the listen queue, so no accept is needed.
 */
#include "ssh/tcp.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include "runtime/runtime.h"
#include "support/wait.h"

namespace tessaly::ssh {
namespace {

using namespace std::chrono_literals;

Result<asio::ip::tcp::socket> connect(api::Runtime& rt, std::string host, std::uint16_t port) {
  // A socket can only be moved, so the result is moved out of run_call's answer.
  return std::move(*testing::run_call<asio::ip::tcp::socket>(
      rt, [host, port]() -> asio::awaitable<Result<asio::ip::tcp::socket>> {
        co_return co_await connect_tcp(host, port, 15s);
      }));
}

TEST(ConnectTcp, ReachesAListenerOnEitherLoopback) {
  api::Runtime rt;
  for (std::string address : {"127.0.0.1", "::1"}) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which local_endpoint() then tells.
    asio::ip::tcp::acceptor listener(io, {asio::ip::make_address(address), 0});
    auto socket = connect(rt, address, listener.local_endpoint().port());
    ASSERT_TRUE(socket) << address << ": " << socket.error().fmt();
    // A new TCP socket has this option off, so finding it on shows that connect_tcp set it.
    asio::ip::tcp::no_delay delay;
    socket->get_option(delay);
    EXPECT_TRUE(delay.value());
  }
}

TEST(ConnectTcp, AClosedPortIsUnreachableWithTheSystemsWords) {
  api::Runtime rt;
  std::uint16_t port;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
    port = listener.local_endpoint().port();
  }  // closed again: nothing listens there now
  auto socket = connect(rt, "127.0.0.1", port);
  ASSERT_FALSE(socket);
  ASSERT_TRUE(socket.error().is<Problem::Unreachable>()) << socket.error().fmt();
  EXPECT_EQ(socket.error().as<Problem::Unreachable>()->message, "Connection refused");
  EXPECT_EQ(socket.error().as<Problem::Unreachable>()->port, port);
}

}  // namespace
}  // namespace tessaly::ssh
