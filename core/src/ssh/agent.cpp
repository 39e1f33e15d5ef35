/*
 * Signs in through the user's SSH agent by placing a relay between it and libssh. The agent is
 * first reached and its identities listed on the blocking pool; the same connection then passes to
 * the relay, whose own thread serves one end of a socket pair while libssh holds the other. For
 * each identity the sign-in coroutine sets the one on offer and then starts an authentication,
 * during which the relay answers listings itself and forwards signing requests. Messages in both
 * directions are a four-byte length followed by a body that starts with its type.
 */
#include "ssh/agent.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "local/descriptors.h"
#include "runtime/runtime.h"

namespace tessaly::ssh {
namespace {

using Steady = std::chrono::steady_clock;

// Big-endian, as the agent protocol has it: bytes 00 00 01 02 give 258. The caller must have
// checked that four bytes remain at `at`. The casts through uint8_t keep a byte of 0x80 or more
// from being sign-extended into the higher bits.
std::uint32_t get_u32(BytesView b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

void put_u32(Bytes& out, std::uint32_t v) {
  out.push_back(char(v >> 24));
  out.push_back(char(v >> 16));
  out.push_back(char(v >> 8));
  out.push_back(char(v));
}

void put_string(Bytes& out, BytesView s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

// Reads one length-prefixed string at `at`, moving past it.
std::optional<BytesView> take_string(BytesView body, std::size_t& at) {
  // `at` must not lie beyond the end, or the subtraction would wrap; it only advances over bytes
  // already checked, which keeps that true.
  if (body.size() - at < 4) return std::nullopt;
  const std::uint32_t length = get_u32(body, at);
  // Compares with what is left instead of adding to an untrusted length. In a 10-byte body read
  // from 0, a length of 6 fits exactly and moves `at` to 10, while 7 is refused.
  if (body.size() - at - 4 < length) return std::nullopt;
  BytesView s = body.substr(at + 4, length);
  at += 4 + length;
  return s;
}

std::string system_words(int error) { return std::strerror(error); }

// Waits until fd is ready for events or the time is up; false on time-out or
// when stop is set. Polls in short slices so that a stop is seen soon.
bool wait_for(int fd, short events, Steady::time_point until, const std::atomic<bool>* stop) {
  for (int slices = 0; slices < 1'000'000; ++slices) {
    if (stop && stop->load()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    // At most 100 ms per poll, which bounds how late a stop is noticed; the last slice shrinks to
    // the time remaining.
    const int slice = static_cast<int>(std::min<std::int64_t>(left.count(), 100));
    const int n = ::poll(&p, 1, slice);
    // Also true for a hang-up or an error on the descriptor, so the caller's next recv or send has
    // to find out which it is.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the read or write tells what is wrong
  }
  return false;
}

// TimedOut also covers a wait ended by the stop flag, because wait_for() returns false for both.
enum class Io { Done, Closed, TimedOut, Failed };

Io read_exact(int fd, char* into, std::size_t count, Steady::time_point until,
              const std::atomic<bool>* stop) {
  std::size_t got = 0;
  // The deadline covers the whole count, so a peer that sends one byte at a time does not extend
  // it.
  while (got < count) {
    if (!wait_for(fd, POLLIN, until, stop)) return Io::TimedOut;
    const ssize_t n = ::recv(fd, into + got, count - got, 0);
    if (n == 0) return Io::Closed;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Io::Failed;
    }
    got += static_cast<std::size_t>(n);
  }
  return Io::Done;
}

Io write_all(int fd, BytesView data, Steady::time_point until) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    if (!wait_for(fd, POLLOUT, until, nullptr)) return Io::TimedOut;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE could
    // otherwise end the process. A short send is normal, and the loop continues from the first
    // unsent byte.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Io::Failed;
    }
    sent += static_cast<std::size_t>(n);
  }
  return Io::Done;
}

// One message: its length, then its body (the type first).
Io read_message(int fd, Bytes& body, Steady::time_point until, const std::atomic<bool>* stop) {
  char head[4];
  Io io = read_exact(fd, head, 4, until, stop);
  if (io != Io::Done) return io;
  const std::uint32_t length = get_u32(BytesView(head, 4), 0);
  // Checked before the body is allocated, so the peer's number cannot demand more than the limit.
  // Refusing zero is what lets callers read body[0], the type, without a test of their own.
  if (length == 0 || length > AGENT_MESSAGE_LIMIT) return Io::Failed;
  body.assign(length, '\0');
  return read_exact(fd, body.data(), length, until, stop);
}

Bytes framed(BytesView body) {
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

using local::Fd;

Result<Fd> connect_agent(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zero-initialised address
  // supplies: with a 108-byte sun_path, 107 characters are the most that fit.
  if (path.size() >= sizeof(address.sun_path))
    return fail(agent_problem("the agent's socket path is too long: " + path));
  std::memcpy(address.sun_path, path.data(), path.size());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail(agent_problem(system_words(errno)));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    return fail(agent_problem(path + ": " + system_words(errno)));
  return fd;
}

Result<std::vector<AgentIdentity>> request_identities(int fd) {
  // One deadline for sending the request and reading the answer together.
  const auto until = Steady::now() + AGENT_ANSWER_WAIT;
  // The request is a bare type byte, so five bytes go out: 00 00 00 01 0B.
  const Bytes request = framed(Bytes(1, char(AGENTC_REQUEST_IDENTITIES)));
  if (write_all(fd, request, until) != Io::Done)
    return fail(agent_problem("the agent did not take the request: " + system_words(errno)));
  Bytes body;
  switch (read_message(fd, body, until, nullptr)) {
    case Io::Done:
      break;
    case Io::Closed:
      return fail(agent_problem("the agent closed the connection"));
    case Io::TimedOut:
      return fail(agent_problem("the agent did not answer"));
    case Io::Failed:
      return fail(agent_problem("the agent's answer could not be read"));
  }
  if (std::uint8_t(body[0]) != AGENT_IDENTITIES_ANSWER)
    return fail(agent_problem("the agent refused to list its keys"));
  // Drops the type byte, since read_identities() expects only what follows it. The parsed
  // identities own copies of their bytes and outlive the local body.
  auto identities = read_identities(BytesView(body).substr(1));
  if (!identities) return fail(agent_problem("the agent's list of keys is damaged"));
  return std::move(*identities);
}

// Stands between libssh and the agent. libssh asks its agent for the
// identities itself and offers each one; this relay shows it only the one
// identity being tried, so that certificates are never offered and a key the
// agent cannot sign with does not end the sign-in. Signing requests go to the
// real agent unchanged, the flags libssh chose for RSA included.
class Relay {
 public:
  // The thread starts in the constructor's body, once every member it uses has been initialised.
  Relay(Fd agent, Fd ours) : agent_(std::move(agent)), ours_(std::move(ours)) {
    thread_ = std::thread([this] { serve(); });
  }
  // The flag is set first, then the shutdown wakes a poll on our end at once. The join has to come
  // before the members are destroyed, because serve() uses the descriptors, the mutex and the
  // offer until it returns.
  ~Relay() {
    stop_ = true;
    ::shutdown(ours_.get(), SHUT_RDWR);
    thread_.join();
  }
  // Replaces the previous offer. The mutex is needed because the relay's thread reads it while
  // answering a listing.
  void offer(AgentIdentity identity) {
    std::lock_guard lock(mutex_);
    offered_ = std::move(identity);
  }

 private:
  void serve() {
    for (int served = 0; served < 100'000 && !stop_; ++served) {
      Bytes request;
      // libssh asks only while a sign-in waits; the stop flag ends the wait.
      const auto forever = Steady::now() + std::chrono::hours(24);
      // A closed peer, a malformed length or a stop ends the relay's thread; there is no
      // reconnecting.
      if (read_message(ours_.get(), request, forever, &stop_) != Io::Done) return;
      Bytes answer = answer_to(request);
      if (write_all(ours_.get(), framed(answer), Steady::now() + AGENT_ANSWER_WAIT) != Io::Done)
        return;
    }
  }

  Bytes answer_to(const Bytes& request) {
    const Bytes failure(1, char(AGENT_FAILURE));
    switch (std::uint8_t(request[0])) {
      case AGENTC_REQUEST_IDENTITIES: {
        std::lock_guard lock(mutex_);
        Bytes out(1, char(AGENT_IDENTITIES_ANSWER));
        // With nothing offered the answer is a valid, empty list rather than a failure.
        put_u32(out, offered_ ? 1 : 0);
        if (offered_) {
          put_string(out, offered_->blob);
          put_string(out, offered_->comment);
        }
        return out;
      }
      case AGENTC_SIGN_REQUEST: {
        const auto until = Steady::now() + AGENT_ANSWER_WAIT;
        // The body goes on byte for byte and only its length prefix is rebuilt. If the agent does
        // not take it or does not answer in time, libssh gets a failure message instead of waiting
        // on.
        if (write_all(agent_.get(), framed(request), until) != Io::Done) return failure;
        Bytes reply;
        if (read_message(agent_.get(), reply, until, &stop_) != Io::Done) return failure;
        return reply;
      }
      default:
        return failure;
    }
  }

  Fd agent_;
  Fd ours_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::optional<AgentIdentity> offered_;
  std::thread thread_;
};

}  // namespace

bool AgentIdentity::certificate() const {
  constexpr std::string_view CERT_SUFFIX = "-cert-v01@openssh.com";
  return key_type.size() >= CERT_SUFFIX.size() &&
         key_type.compare(key_type.size() - CERT_SUFFIX.size(), CERT_SUFFIX.size(), CERT_SUFFIX) ==
             0;
}

std::optional<std::vector<AgentIdentity>> read_identities(BytesView body) {
  if (body.size() < 4) return std::nullopt;
  // The count is bounded before the loop trusts it: a 20-byte body has 16 bytes after the count,
  // room for two identities at most, so a count of 3 is refused.
  const std::uint32_t count = get_u32(body, 0);
  // Each identity takes at least its two lengths: a count beyond that is a lie.
  if (count > (body.size() - 4) / 8) return std::nullopt;
  std::vector<AgentIdentity> identities;
  std::size_t at = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto blob = take_string(body, at);
    if (!blob) return std::nullopt;
    auto comment = take_string(body, at);
    if (!comment) return std::nullopt;
    std::size_t inside = 0;
    // A public key blob begins with its own type name as a length-prefixed string; the rest of the
    // blob is kept but not parsed.
    auto type = take_string(*blob, inside);
    if (!type) return std::nullopt;
    identities.push_back({Bytes(*blob), std::string(*comment), std::string(*type)});
  }
  // Bytes left over after the last identity make the whole list invalid.
  if (at != body.size()) return std::nullopt;
  return identities;
}

Problem agent_problem(std::string message) { return Problem::AgentUnavailable{std::move(message)}; }

Result<std::vector<AgentIdentity>> list_agent_identities(const std::string& socket_path) {
  auto fd = connect_agent(socket_path);
  if (!fd) return fail(fd.error());
  return request_identities(fd->get());
}

asio::awaitable<Result<SignedInBy>> sign_in_with_agent(std::shared_ptr<Client> client,
                                                       std::string user,
                                                       Clock::time_point deadline) {
  const char* socket_path = std::getenv("SSH_AUTH_SOCK");
  if (!socket_path || !*socket_path)
    co_return fail(agent_problem("SSH_AUTH_SOCK is not set: no agent to ask"));
  // An agent may take its time (one that asks its user, say): its
  // exchanges wait on the blocking pool, never on a core worker.
  struct Reached {
    Fd agent;
    std::vector<AgentIdentity> identities;
  };
  // Owns a copy of the path, since the lambda runs on another thread and should not depend on the
  // environment's storage.
  auto reach = [path = std::string(socket_path)]() -> Result<Reached> {
    auto fd = connect_agent(path);
    if (!fd) return fail(fd.error());
    auto listed = request_identities(fd->get());
    if (!listed) return fail(listed.error());
    return Reached{std::move(*fd), std::move(*listed)};
  };
  auto reached = co_await api::on_blocking_pool(std::move(reach));
  if (!reached) co_return fail(reached.error());
  Fd agent = std::move(reached->agent);
  const std::vector<AgentIdentity> identities = std::move(reached->identities);

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    co_return fail(agent_problem(system_words(errno)));
  Fd libssh_end(pair[0]);
  // The relay takes over both the agent connection and its end of the pair, and closes them when
  // this coroutine's frame goes.
  auto relay = std::make_unique<Relay>(std::move(agent), Fd(pair[1]));

  for (const AgentIdentity& identity : identities) {
    if (identity.certificate()) continue;
    // Must come before auth_agent(), because libssh asks the relay for its list during that call.
    relay->offer(identity);
    // libssh keeps the first descriptor it is given; -1 on later calls.
    const int handed = libssh_end.release();
    auto answer = co_await client->auth_agent(user, handed, deadline);
    if (!answer) co_return fail(answer.error());
    // Any other answer moves on to the next identity.
    if (*answer == AuthAnswer::Success) co_return SignedInBy::Agent;
  }
  // Also reached when the agent holds no keys, or only certificates.
  co_return fail(Problem::LoginRefused{user, SignedInBy::Agent, false});
}

}  // namespace tessaly::ssh
