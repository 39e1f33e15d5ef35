// The fault proxy against a small echo server, then between ssh and sshd.
#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/sshd.h"
#include "testbed/bed.h"

namespace tessaly::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Plain sockets on the loopback address drive the fault proxy first: a client connects to the
// proxy's port, the proxy to the echo server's, and the same bytes must come back along that path.
// The echo server counts the connections it saw end and the client notes when its peer closed, so
// a test can tell a broken connection from a silent one. The later tests put the proxy between
// OpenSSH's ssh and the bed's sshd, and read the server's log to learn when a remote command has
// started.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Echoes every byte back on each connection, on its own thread.
class EchoServer {
 public:
  EchoServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      throw std::runtime_error("echo server cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  // The order matters: the loop sees the flag within one 20 ms poll, and only after the join may
  // this thread touch clients_, which has no lock.
  ~EchoServer() {
    stopping_ = true;
    thread_.join();
    for (int fd : clients_) ::close(fd);
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Connections whose client end has closed.
  int ended() const { return ended_.load(); }

 private:
  void loop() {
    while (!stopping_) {
      std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
      // The set is built anew each round with the listener at index 0, so erasing from clients_
      // below does not disturb the walk over fds. A connection accepted in this round is first
      // read in the next.
      for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN)
        clients_.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
      for (size_t i = 1; i < fds.size(); ++i) {
        // Hang-ups and errors count too, not just POLLIN: recv then returns 0 or less and the
        // connection is dropped.
        if (!fds[i].revents) continue;
        char buffer[4096];
        ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          ::send(fds[i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        } else {
          ::close(fds[i].fd);
          std::erase(clients_, fds[i].fd);
          ++ended_;
        }
      }
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> clients_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> ended_{0};
  std::thread thread_;
};

// A client connection with bounded reads.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("cannot connect to the proxy");
  }
  ~Client() { ::close(fd_); }
  // A failed ASSERT leaves only this helper, not the test that called it. MSG_NOSIGNAL turns a
  // write to a closed peer into an error, where SIGPIPE would end the test process.
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads until want bytes came, the peer closed, or the limit passed.
  std::string receive(size_t want, std::chrono::milliseconds limit) {
    std::string got;
    auto deadline = Clock::now() + limit;
    while (got.size() < want) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // End of stream and a read error both count as closed. Running out of time leaves closed_
      // false, which is how the tests tell a stall from a cut.
      if (n <= 0) {
        closed_ = true;
        break;
      }
      // A read takes up to 4096 bytes whatever want is, so surplus bytes show in the result: want
      // 4 with 6 bytes waiting gives 6.
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

TEST(FaultProxy, ForwardsBothWaysAndCountsConnections) {
  EchoServer echo;
  FaultProxy proxy(echo.port());
  Client a(proxy.port());
  Client b(proxy.port());
  a.send("ping");
  b.send("pong");
  EXPECT_EQ(a.receive(4, 5s), "ping");
  EXPECT_EQ(b.receive(4, 5s), "pong");
  EXPECT_EQ(proxy.connections(), 2u);
  EXPECT_EQ(proxy.open_connections(), 2u);

  std::string big(3 * 1024 * 1024, 'x');
  // The letters repeat every 26 bytes, so a lost block of 4096 bytes would shift the rest by 14
  // letters (4096 = 157 * 26 + 14) and show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // Sending needs its own thread. The echo comes back while bytes still go out, and if nobody read
  // it the socket buffers could fill and block both the echo server and this send.
  std::thread writer([&] { a.send(big); });
  EXPECT_EQ(a.receive(big.size(), 10s), big) << "bytes lost or reordered";
  writer.join();
}

TEST(FaultProxy, ClosingTheClientClosesTheServerSide) {
  EchoServer echo;
  FaultProxy proxy(echo.port());
  {
    Client a(proxy.port());
    a.send("x");
    EXPECT_EQ(a.receive(1, 5s), "x");
  }
  EXPECT_TRUE(eventually([&] { return echo.ended() == 1; }, 5s));
  EXPECT_TRUE(eventually([&] { return proxy.open_connections() == 0; }, 5s));
}

TEST(FaultProxy, DelayHoldsEachWay) {
  EchoServer echo;
  FaultProxy proxy(echo.port());
  proxy.delay(150ms);
  Client a(proxy.port());
  auto start = Clock::now();
  a.send("ping");
  EXPECT_EQ(a.receive(4, 5s), "ping");
  auto took = Clock::now() - start;
  // 150 ms out and 150 ms back; a delay in one direction only would take about 150 ms and fail
  // here.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s);

  proxy.delay(0ms);
  start = Clock::now();
  a.send("pong");
  EXPECT_EQ(a.receive(4, 5s), "pong");
  // The bound is less than one 150 ms hold, so a delay left over in either direction fails.
  EXPECT_LT(Clock::now() - start, 100ms);
}

TEST(FaultProxy, StallHoldsBytesUntilResume) {
  EchoServer echo;
  FaultProxy proxy(echo.port());
  Client a(proxy.port());
  proxy.stall();
  a.send("ping");
  EXPECT_EQ(a.receive(4, 300ms), "");
  EXPECT_FALSE(a.closed());
  EXPECT_EQ(proxy.open_connections(), 1u);

  proxy.resume();
  EXPECT_EQ(a.receive(4, 5s), "ping");
}

TEST(FaultProxy, CutClosesBothSidesAndLaterConnectionsWork) {
  EchoServer echo;
  FaultProxy proxy(echo.port());
  Client a(proxy.port());
  a.send("x");
  ASSERT_EQ(a.receive(1, 5s), "x");

  proxy.cut();
  EXPECT_EQ(a.receive(1, 2s), "");
  EXPECT_TRUE(a.closed()) << "the client side stayed open";
  EXPECT_TRUE(eventually([&] { return echo.ended() == 1; }, 2s)) << "the server side stayed open";
  EXPECT_EQ(proxy.open_connections(), 0u);

  Client b(proxy.port());
  b.send("y");
  EXPECT_EQ(b.receive(1, 5s), "y");
}

TEST(FaultProxy, RefusingClosesNewConnectionsOnly) {
  EchoServer echo;
  FaultProxy proxy(echo.port());
  Client before(proxy.port());
  // A connect can succeed in the kernel before the proxy has accepted it, so without this wait the
  // refusal could hit this connection as well.
  ASSERT_TRUE(proxy.wait_for_connections(1, 5s));
  proxy.refuse(true);
  // Client throws when connect fails, so the test expects a refusal to show as a connection that
  // opens and is then closed.
  Client refused(proxy.port());
  EXPECT_EQ(refused.receive(1, 2s), "");
  EXPECT_TRUE(refused.closed());

  before.send("x");
  EXPECT_EQ(before.receive(1, 5s), "x");
  proxy.refuse(false);
  Client after(proxy.port());
  after.send("y");
  EXPECT_EQ(after.receive(1, 5s), "y");
}

TEST(FaultProxy, NewTargetTakesOnlyLaterConnections) {
  EchoServer first;
  EchoServer second;
  FaultProxy proxy(first.port());
  {
    Client earlier(proxy.port());
    ASSERT_TRUE(proxy.wait_for_connections(1, 5s));
    proxy.set_target(second.port());
    Client later(proxy.port());
    later.send("y");
    EXPECT_EQ(later.receive(1, 5s), "y");
    earlier.send("x");
    EXPECT_EQ(earlier.receive(1, 5s), "x");
  }
  // Both servers echo alike, so the replies do not say which one answered. Exactly one ended
  // connection on each does.
  EXPECT_TRUE(eventually([&] { return first.ended() == 1 && second.ended() == 1; }, 5s));
}

// --- Between ssh and sshd: needs test accounts ---

class ProxiedSsh : public BedSuite {
 protected:
  OpenSshClient through(const FaultProxy& proxy) {
    OpenSshClient c = bed().client(*bed().plain, temp_);
    c.port = proxy.port();
    return c;
  }
  // Whether sshd has started the command of a session.
  bool session_started(size_t count) {
    // The whole suite shares this server's log, so count includes the sessions of earlier tests;
    // callers take a baseline first and wait for one more.
    const std::string log = bed().server->log();
    size_t found = 0;
    for (size_t at = log.find("Starting session: command for " + bed().plain->name);
         at != std::string::npos;
         at = log.find("Starting session: command for " + bed().plain->name, at + 1))
      ++found;
    return found >= count;
  }
  // Asks for 1, 2, 3 and so on until the log falls short: with two sessions logged,
  // session_started(3) fails and the result is 2.
  size_t sessions_so_far() {
    size_t n = 0;
    while (session_started(n + 1)) ++n;
    return n;
  }
};

TEST_F(ProxiedSsh, CutEndsARunningSshAtOnce) {
  FaultProxy proxy(bed().server->port());
  const size_t before = sessions_so_far();
  // The command sleeps longer than the waits below take together, so ssh ends in time only because
  // of the cut.
  ChildProcess ssh(through(proxy).ssh({"sleep 30"}));
  ASSERT_TRUE(eventually([&] { return session_started(before + 1); }))
      << "no session started: " << ssh.err();

  auto start = Clock::now();
  proxy.cut();
  auto status = ssh.wait_for(5s);
  ASSERT_TRUE(status) << "ssh still runs after the cut";
  EXPECT_EQ(*status, 255);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(proxy.connections(), 1u);
}

TEST_F(ProxiedSsh, StallHangsSshUntilResume) {
  FaultProxy proxy(bed().server->port());
  proxy.stall();
  ChildProcess ssh(through(proxy).ssh({"echo hi"}));
  ASSERT_TRUE(proxy.wait_for_connections(1, 5s));
  EXPECT_FALSE(ssh.wait_for(1s)) << "ssh ended through a stalled proxy: " << ssh.err();

  proxy.resume();
  auto status = ssh.wait_for(10s);
  ASSERT_TRUE(status) << "ssh did not finish after resume";
  EXPECT_EQ(*status, 0) << ssh.err();
  EXPECT_EQ(ssh.out(), "hi\n");
}

TEST_F(ProxiedSsh, DelaySlowsEveryRoundTrip) {
  FaultProxy proxy(bed().server->port());
  auto start = Clock::now();
  ToolResult quick = run_tool(through(proxy).ssh({"true"}));
  ASSERT_TRUE(quick.ok()) << quick.describe();
  auto undelayed = Clock::now() - start;

  // The undelayed run above is the baseline, so the speed of the machine largely cancels out. At
  // 50 ms each way, the 300 ms demanded below stand for three round trips.
  proxy.delay(50ms);
  start = Clock::now();
  ToolResult slow = run_tool(through(proxy).ssh({"true"}));
  ASSERT_TRUE(slow.ok()) << slow.describe();
  // A sign-in takes several round trips, each now at least 100 ms longer.
  EXPECT_GE(Clock::now() - start, undelayed + 300ms);
}

}  // namespace
}  // namespace tessaly::testing
