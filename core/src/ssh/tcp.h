// Reaching a server: name resolution and the TCP connection.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "problem/problem.h"

namespace tessaly::ssh {

// Resolves the host and tries its addresses in the resolver's order until
// one accepts, all within limit. HostNotFound when the name gives no
// address; Unreachable with the system's words when every address fails, or
// "no answer within N s" when the limit passes first.
asio::awaitable<Result<asio::ip::tcp::socket>> connect_tcp(std::string host, std::uint16_t port,
                                                           std::chrono::seconds limit);

}  // namespace tessaly::ssh
