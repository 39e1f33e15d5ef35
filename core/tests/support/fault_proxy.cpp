/*
 * Relays TCP connections on one thread that owns the sockets, the queues and the fault switches,
 * so these need no lock. A caller's change goes as a command through run_on_loop, which wakes the
 * thread by an eventfd and waits until the command has run. In each round the loop polls, reads
 * bytes into a queue stamped with the time they are due, writes what is due to the other side,
 * drops closed connections, runs commands and accepts new connections last. The counts that other
 * threads read are atomics.
 */
#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <stdexcept>

namespace tessaly::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t READ_SIZE = 64 * 1024;
// Bytes held per direction before the proxy stops reading that way: a
// delayed or slow side pushes back on the other as TCP would.
constexpr std::size_t QUEUE_LIMIT = 1024 * 1024;
// The loop looks at its commands and its stop flag at least this often.
constexpr auto POLL_CAP = 100ms;
constexpr auto COMMAND_LIMIT = 5s;

struct Chunk {
  // Fixed when the bytes are read, so a later change of the delay doesn't move them. Order holds
  // as well: a chunk due sooner still waits behind the one in front of it.
  Clock::time_point ready;
  std::string bytes;
  std::size_t sent = 0;
};

struct Endpoint {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

Endpoint endpoint(const std::string& address, std::uint16_t port) {
  Endpoint e;
  if (address.find(':') != std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&e.storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    if (::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1)
      throw std::runtime_error("not an IPv6 address: " + address);
    e.length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&e.storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1)
      throw std::runtime_error("not an IPv4 address: " + address);
    e.length = sizeof *a;
  }
  return e;
}

void set_no_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// A client's socket paired with the one to the target. It has no destructor that closes them, so
// close() must run before the object is dropped.
struct FaultProxy::Connection {
  // One way through the proxy: bytes read from `from`, queued, written to `to`.
  struct Direction {
    std::deque<Chunk> queue;
    // Bytes not yet sent. The limit is checked before a read, so one read can pass it: 1,048,575
    // queued plus 65,536 read gives 1,114,111.
    std::size_t queued = 0;
    bool eof = false;   // `from` has sent everything
    bool shut = false;  // and that end has been passed on to `to`
  };

  int client = -1;
  int server = -1;
  Direction up;    // client to server
  Direction down;  // server to client
  bool closed = false;

  void close() {
    // A second ::close could hit a descriptor number that has since been given to something else.
    if (closed) return;
    ::close(client);
    ::close(server);
    closed = true;
  }
};

FaultProxy::FaultProxy(std::uint16_t target_port, std::string address)
    : address_(std::move(address)), target_port_(target_port) {
  // Port 0 lets the kernel pick a free one; getsockname below reads it back into the same storage.
  Endpoint e = endpoint(address_, 0);
  listener_ = ::socket(e.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0) throw std::runtime_error("fault proxy: socket() failed");
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&e.storage), e.length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&e.storage), &e.length) != 0) {
    ::close(listener_);
    throw std::runtime_error(std::string("fault proxy cannot listen: ") + std::strerror(errno));
  }
  port_ = e.storage.ss_family == AF_INET6
              ? ntohs(reinterpret_cast<sockaddr_in6*>(&e.storage)->sin6_port)
              : ntohs(reinterpret_cast<sockaddr_in*>(&e.storage)->sin_port);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    ::close(listener_);
    throw std::runtime_error("fault proxy: eventfd() failed");
  }
  // Started last: the loop uses the listener and the eventfd from its first round.
  thread_ = std::thread([this] { loop(); });
}

FaultProxy::~FaultProxy() {
  stopping_ = true;
  std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  // After the join, as connections_ belongs to the loop thread until that has ended.
  close_all();
  ::close(listener_);
  ::close(wake_);
}

// Must not be called on the loop thread: it would wait for a command that only this thread can
// run, and throw after 5 s.
void FaultProxy::run_on_loop(std::function<void()> command) {
  // Shared with the command, so that one run after its caller gave up still has a promise to set.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    std::lock_guard lock(mutex_);
    commands_.push_back([command = std::move(command), done] {
      command();
      done->set_value();
    });
  }
  std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  if (finished.wait_for(COMMAND_LIMIT) != std::future_status::ready)
    throw std::runtime_error("the fault proxy's thread did not take the command");
}

void FaultProxy::cut() {
  run_on_loop([this] { close_all(); });
}
void FaultProxy::stall() {
  run_on_loop([this] { stalled_ = true; });
}
void FaultProxy::resume() {
  run_on_loop([this] { stalled_ = false; });
}
void FaultProxy::delay(std::chrono::milliseconds each_way) {
  run_on_loop([this, each_way] { delay_ = each_way; });
}
void FaultProxy::refuse(bool on) {
  run_on_loop([this, on] { refusing_ = on; });
}
void FaultProxy::set_target(std::uint16_t target_port) {
  run_on_loop([this, target_port] { target_port_ = target_port; });
}

// Counts accepted connections, refused ones included. The count grows before the target is
// connected, so reaching it doesn't mean the connection is open.
bool FaultProxy::wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const {
  auto deadline = Clock::now() + limit;
  while (accepted_.load() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void FaultProxy::close_all() {
  for (auto& c : connections_) c->close();
  connections_.clear();
  open_ = 0;
}

void FaultProxy::accept_one() {
  int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return;
  ++accepted_;
  if (refusing_) {
    ::close(client);
    return;
  }
  // A connect on the loopback ends at once, refused or accepted by the
  // kernel's backlog, so it may block the loop.
  Endpoint target = endpoint(address_, target_port_);
  int server = ::socket(target.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0 ||
      ::connect(server, reinterpret_cast<sockaddr*>(&target.storage), target.length) != 0) {
    if (server >= 0) ::close(server);
    ::close(client);
    return;
  }
  ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
  set_no_delay(client);
  set_no_delay(server);
  auto c = std::make_unique<Connection>();
  c->client = client;
  c->server = server;
  connections_.push_back(std::move(c));
  ++open_;
}

void FaultProxy::loop() {
  char buffer[READ_SIZE];
  std::vector<pollfd> fds;

  // A full queue stops the reading, and the sender's own TCP window then fills up.
  auto wants_read = [](const Connection::Direction& d) { return !d.eof && d.queued < QUEUE_LIMIT; };
  auto read_into = [&](int from, Connection::Direction& d, Clock::time_point now) {
    ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      d.queue.push_back(Chunk{now + delay_, std::string(buffer, static_cast<std::size_t>(n))});
      d.queued += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      // Bytes still queued go out first; write_from passes the end on after them.
      d.eof = true;
      return true;
    }
    // These mean no data for now and keep the connection; any other error gives false, which
    // closes it.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  };
  auto write_from = [](int to, Connection::Direction& d, Clock::time_point now,
                       std::atomic<std::size_t>* counted) {
    while (!d.queue.empty() && d.queue.front().ready <= now) {
      Chunk& front = d.queue.front();
      ssize_t n = ::send(to, front.bytes.data() + front.sent, front.bytes.size() - front.sent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      front.sent += static_cast<std::size_t>(n);
      d.queued -= static_cast<std::size_t>(n);
      if (counted) *counted += static_cast<std::size_t>(n);
      // The socket took part of the chunk. The rest stays in front, and `sent` marks where the
      // next round goes on.
      if (front.sent < front.bytes.size()) return true;
      d.queue.pop_front();
    }
    // The end is passed on once, after the last byte. The other direction stays open, so a client
    // that has finished sending can still get its answer.
    if (d.eof && d.queue.empty() && !d.shut) {
      ::shutdown(to, SHUT_WR);
      d.shut = true;
    }
    return true;
  };

  while (!stopping_) {
    const auto now = Clock::now();
    auto next_ready = Clock::time_point::max();
    // Whether this direction has something to write now, a pending end included. If its front
    // chunk is due later, next_ready keeps the earliest such time for the poll.
    auto ready_now = [&](const Connection::Direction& d) {
      if (d.queue.empty()) return d.eof && !d.shut;
      if (d.queue.front().ready <= now) return true;
      next_ready = std::min(next_ready, d.queue.front().ready);
      return false;
    };

    fds.clear();
    fds.push_back({wake_, POLLIN, 0});
    fds.push_back({listener_, POLLIN, 0});
    for (const auto& c : connections_) {
      // With no events asked for, as in a stall, poll still reports errors and hang-ups.
      short client_events = 0, server_events = 0;
      if (!stalled_) {
        if (wants_read(c->up)) client_events |= POLLIN;
        if (wants_read(c->down)) server_events |= POLLIN;
        if (ready_now(c->up)) server_events |= POLLOUT;
        if (ready_now(c->down)) client_events |= POLLOUT;
      }
      fds.push_back({c->client, client_events, 0});
      fds.push_back({c->server, server_events, 0});
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(POLL_CAP);
    // Sleep no longer than until the next chunk is due: 29.4 ms away gives a wait of 30 ms,
    // rounded up so that the loop doesn't wake too early and spin.
    if (next_ready != Clock::time_point::max())
      wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(next_ready - now), 0ms, wait);
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) break;

    const auto after = Clock::now();
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection& c = *connections_[i];
      // Slots 0 and 1 are the eventfd and the listener, so connection 0 has slots 2 and 3,
      // connection 1 has 4 and 5. This holds as long as connections_ doesn't change between the
      // poll and the end of this pass, which is why erasing, commands and accepting come after it.
      const short client_revents = fds[2 + 2 * i].revents;
      const short server_revents = fds[3 + 2 * i].revents;
      // A reset is the end; a hang-up while stalled would only wake the
      // loop again and again, so it ends the connection too.
      const short fatal = stalled_ ? (POLLERR | POLLHUP | POLLNVAL) : (POLLERR | POLLNVAL);
      bool ok = !((client_revents | server_revents) & fatal);
      if (ok && !stalled_) {
        // A hang-up counts as readable here: the peer's last bytes may still wait in the socket,
        // and recv then reports the end.
        if (client_revents & (POLLIN | POLLHUP) && wants_read(c.up))
          ok = read_into(c.client, c.up, after);
        if (ok && server_revents & (POLLIN | POLLHUP) && wants_read(c.down))
          ok = read_into(c.server, c.down, after);
        // Write whatever is due, not only on POLLOUT: a delay of zero
        // forwards in the same round as the read.
        if (ok) ok = write_from(c.server, c.up, after, nullptr);
        if (ok) ok = write_from(c.client, c.down, after, &to_clients_);
      }
      // Once both ends have been passed on, nothing more can flow.
      if (!ok || (c.up.shut && c.down.shut)) c.close();
    }
    std::erase_if(connections_, [](const auto& c) { return c->closed; });
    open_ = connections_.size();

    // Emptied before the commands are taken. The other way round, a command queued in between
    // would lose its wake-up and wait for the next poll to time out.
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      (void)!::read(wake_, &count, sizeof count);
    }
    std::vector<std::function<void()>> commands;
    {
      std::lock_guard lock(mutex_);
      commands.swap(commands_);
    }
    // Run without the mutex, so callers can queue more meanwhile.
    for (auto& command : commands) command();

    if (fds[1].revents & POLLIN) {
      // At most 16 a round, so that a burst of connects doesn't hold up the forwarding. An
      // unchanged count means that accept4 had nothing to give.
      for (int i = 0; i < 16; ++i) {
        std::size_t before = accepted_.load();
        accept_one();
        if (accepted_.load() == before) break;
      }
    }
  }

  // Commands that came too late still complete, so no caller waits in vain.
  std::vector<std::function<void()>> commands;
  {
    std::lock_guard lock(mutex_);
    commands.swap(commands_);
  }
  for (auto& command : commands) command();
}

}  // namespace tessaly::testing
