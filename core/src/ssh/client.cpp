#include "ssh/client.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>  // ssh_send_keepalive: a global request that wants a reply
#include <libssh/ssh2.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <cstring>

#include "runtime/runtime.h"
#include "ssh/errors.h"
#include "ssh/settings.h"

namespace tessaly::ssh {

using namespace asio::experimental::awaitable_operators;
namespace {

// libssh's goodbye carries this reason; it words the message itself.
static_assert(DISCONNECT_REASON == SSH2_DISCONNECT_BY_APPLICATION);

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
// Polls of the session per wake-up of the pump.
constexpr int POLLS_PER_WAKE = 64;
// The most bytes one data event holds when arrivals are joined.
constexpr std::size_t MAX_JOINED_DATA = 1 << 20;

// libssh wants a pass-phrase callback for every key it reads: without one,
// OpenSSL would prompt on the terminal and block a worker. This one never
// gives a phrase.
int no_passphrase(const char*, char*, size_t, int, int, void*) { return -1; }

std::string text_or_empty(const char* s) { return s ? std::string(s) : std::string(); }

// The signatures a sign-in key may make. libssh takes the first RSA one the
// server lists in "server-sig-algs"; a server that lists none gets ssh-rsa.
constexpr const char* SIGN_IN_KEY_TYPES =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
    "rsa-sha2-256,ssh-rsa";

}  // namespace

// What libssh's channel callbacks deliver, kept apart from the Channel so that
// a callback arriving while the channel is being freed still has a home.
struct ChannelSink {
  ssh_channel_callbacks_struct table{};
  std::deque<Channel::Event> events;
  bool closed = false;
  // Closed because the connection ended, not by the channel's own close:
  // what it carried may be cut short, so its reader hears of the failure.
  bool lost = false;
  bool eof = false;  // the server's end of file came
  // The libssh channel while its callbacks are set; none once it is freed.
  ssh_channel channel = nullptr;
  // The bytes of data waiting in `events`, and the most they may come to:
  // past it the callback leaves the rest with libssh, which keeps it (held,
  // per stream: output, errors) until a read takes it.
  std::uint64_t queued = 0;
  std::uint64_t limit = 0;
  bool held[2] = {false, false};
  // Bytes the reader took since the window was last raised, and the share
  // of the window after which it is raised again.
  std::uint64_t taken = 0;
  std::uint64_t raise_after = 0;
};

namespace {

bool is_data(const Channel::Event& e) {
  return e.kind == Channel::Event::Kind::Data || e.kind == Channel::Event::Kind::ErrorData;
}

std::uint64_t room_of(const ChannelSink& sink) {
  return sink.limit > sink.queued ? sink.limit - sink.queued : 0;
}

void queue_data(ChannelSink& sink, int stream, const char* bytes, std::size_t len) {
  const auto kind = stream ? Channel::Event::Kind::ErrorData : Channel::Event::Kind::Data;
  sink.queued += len;
  // Bytes libssh kept while the sink was full were sent before the end of
  // file or exit that came meanwhile: they go in front of them.
  auto at = sink.events.end();
  while (at != sink.events.begin() && !is_data(*std::prev(at))) --at;
  // Bytes of one stream that arrive before the reader came back join the
  // event still queued: a busy channel costs one hand-over per wake-up,
  // not one per SSH packet.
  if (at != sink.events.begin() && std::prev(at)->kind == kind &&
      std::prev(at)->data.size() + len <= MAX_JOINED_DATA) {
    Bytes& joined = std::prev(at)->data;
    // libssh hands a busy channel a few kilobytes at a time: once an event
    // is joined, its room is made for the most it may hold, so the bytes
    // are copied once rather than again at every doubling of the string.
    if (joined.capacity() < joined.size() + len) joined.reserve(MAX_JOINED_DATA);
    joined.append(bytes, len);
  } else {
    Channel::Event e{kind};
    e.data.assign(bytes, len);
    sink.events.insert(at, std::move(e));
  }
}

int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
  auto* sink = static_cast<ChannelSink*>(user);
  const int stream = is_stderr ? 1 : 0;
  // libssh offers everything it holds of the stream; what the sink has no
  // room for stays there, and is offered again with the next packet or
  // read when the reader has made room.
  const auto accepted = static_cast<uint32_t>(std::min<std::uint64_t>(len, room_of(*sink)));
  sink->held[stream] = accepted < len;
  if (accepted > 0) queue_data(*sink, stream, static_cast<const char*>(data), accepted);
  return static_cast<int>(accepted);
}

void on_eof(ssh_session, ssh_channel, void* user) {
  auto* sink = static_cast<ChannelSink*>(user);
  sink->eof = true;
  sink->events.push_back({Channel::Event::Kind::Eof});
}

void on_close(ssh_session, ssh_channel, void* user) {
  static_cast<ChannelSink*>(user)->closed = true;
}

void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
  Channel::Event e{Channel::Event::Kind::ExitStatus};
  e.status = static_cast<std::uint32_t>(status);
  static_cast<ChannelSink*>(user)->events.push_back(std::move(e));
}

void on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*,
                    void* user) {
  Channel::Event e{Channel::Event::Kind::ExitSignal};
  e.signal = text_or_empty(signal);
  static_cast<ChannelSink*>(user)->events.push_back(std::move(e));
}

}  // namespace

Client::Client(asio::any_io_executor executor, std::string host, std::uint16_t port,
               ClientSettings settings)
    : strand_(asio::make_strand(executor)),
      host_(std::move(host)),
      port_(port),
      settings_(std::move(settings)),
      silence_(strand_),
      received_(std::make_unique<ssh_counter_struct>()),
      packets_(std::make_unique<ssh_counter_struct>()) {}

Client::~Client() {
  if (event_) {
    if (session_) ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  if (session_) ssh_free(session_);  // closes libssh's own descriptor
}

void Client::end(std::string message, bool timed_out) {
  if (!ended_) ended_ = TransportError{timed_out, std::move(message)};
  alive_ = false;
  turn_.next();
  // The pump waits on the socket and its keepalive clock: stop both now.
  if (socket_) {
    std::error_code ignored;
    socket_->cancel(ignored);
  }
}

void Client::close_forgotten_descriptor() {
  const int fd = std::exchange(libssh_fd_, -1);
  if (fd < 0 || ssh_get_fd(session_) != SSH_INVALID_SOCKET) return;
  // Closed only when it is still our socket: a libssh that closed it itself
  // may have let the number go to someone else since.
  struct stat st {};
  const bool ours = ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
                    static_cast<std::uint64_t>(st.st_ino) == libssh_inode_;
  if (ours) ::close(fd);
}

Problem Client::transport_problem() const {
  if (ended_ && ended_->timed_out) return Problem::TimedOut{};
  return Problem::lost(ended_ ? ended_->message : "the connection ended");
}

asio::awaitable<void> Client::wait_turn(Clock::time_point deadline) {
  // A wait without a deadline needs no timer of its own to race: the
  // reader of a busy channel comes here at every turn.
  if (deadline == Clock::time_point::max()) {
    co_await turn_.wait(kTuple);
    co_return;
  }
  asio::steady_timer limit(strand_, deadline);
  co_await (turn_.wait(kTuple) || limit.async_wait(kTuple));
}

bool Client::read_held(ChannelSink& sink, int stream) {
  const auto count = static_cast<uint32_t>(std::min<std::uint64_t>(room_of(sink), settings_.window));
  if (count == 0) return false;
  if (!read_buffer_) read_buffer_.reset(new char[settings_.window]);
  // Not waiting (a time-out of 0), it copies what libssh holds, up to the
  // room left, and grows the window to that room less what it copied; a
  // failure shows on the next poll.
  const int n = ssh_channel_read_timeout(sink.channel, read_buffer_.get(), count, stream, 0);
  // Less than asked: libssh holds no more of the stream.
  sink.held[stream] = n > 0 && static_cast<uint32_t>(n) == count;
  if (n > 0) queue_data(sink, stream, read_buffer_.get(), static_cast<std::size_t>(n));
  return true;
}

void Client::refill(ChannelSink& sink) {
  const bool due = sink.taken >= sink.raise_after && !sink.eof && !sink.closed;
  if (!due && !sink.held[0] && !sink.held[1]) return;
  if (!sink.channel || !alive_ || disconnected_) return;
  if (away_) {
    // A blocking step has the session: the pump does it once it is back.
    window_due_ = true;
    return;
  }
  bool read = false;
  if (sink.held[0] || (due && room_of(sink) > 0)) {
    if (due) sink.taken = 0;
    read = read_held(sink, 0);
  }
  if (sink.held[1]) read = read_held(sink, 1) || read;
  if (read) turn_.next();  // the read may have polled: other waiters look again
}

void Client::hold_windows() {
  window_due_ = false;
  std::erase_if(sinks_, [](const std::weak_ptr<ChannelSink>& s) { return s.expired(); });
  for (auto& weak : sinks_)
    if (auto sink = weak.lock()) refill(*sink);
}

asio::awaitable<void> Client::until_home() {
  for (int turn = 0; away_ && turn < 1'000'000; ++turn) co_await wait_turn(Clock::time_point::max());
}

template <class Step>
asio::awaitable<Result<int>> Client::until_done(Step step, Clock::time_point deadline, int again) {
  co_await until_home();
  for (;;) {
    if (!alive_) co_return fail(transport_problem());
    int rc = step();
    if (rc != again) co_return rc;
    if (Clock::now() >= deadline) co_return fail(Problem::TimedOut{});
    co_await wait_turn(deadline);
  }
}

asio::awaitable<Result<std::shared_ptr<Client>>> Client::handshake(asio::ip::tcp::socket socket,
                                                                   std::string host,
                                                                   std::uint16_t port,
                                                                   ClientSettings settings,
                                                                   Clock::time_point deadline) {
  auto executor = socket.get_executor();
  std::shared_ptr<Client> client(new Client(executor, host, port, std::move(settings)));
  auto body = [client, socket = std::move(socket),
               deadline]() mutable -> asio::awaitable<Result<std::shared_ptr<Client>>> {
    Client& c = *client;
    c.session_ = ssh_new();
    if (!c.session_) co_return fail(Problem::lost("cannot make an SSH session"));
    // libssh gets a descriptor of its own and closes it; the other one is
    // for waiting on the socket.
    int fd = ::fcntl(socket.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) co_return fail(Problem::lost(std::strerror(errno)));
    c.libssh_fd_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) == 0) c.libssh_inode_ = static_cast<std::uint64_t>(st.st_ino);
    socket_t sfd = fd;
    int off = 0;
    unsigned int port_number = c.port_;
    const auto& s = c.settings_;
    std::uint64_t rekey = s.rekey_bytes;
    std::uint32_t rekey_time = s.rekey_seconds;
    auto set = [&](ssh_options_e option, const void* value) {
      return ssh_options_set(c.session_, option, value) == 0;
    };
    bool options_ok = set(SSH_OPTIONS_PROCESS_CONFIG, &off) &&
                      set(SSH_OPTIONS_HOST, c.host_.c_str()) &&
                      set(SSH_OPTIONS_PORT, &port_number) && set(SSH_OPTIONS_REKEY_DATA, &rekey) &&
                      set(SSH_OPTIONS_REKEY_TIME, &rekey_time) &&
                      set(SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, SIGN_IN_KEY_TYPES) &&
                      apply_algorithms(c.session_);
    if (!options_ok || !set(SSH_OPTIONS_FD, &sfd)) {
      ::close(fd);
      co_return fail(Problem::lost(text_or_empty(ssh_get_error(c.session_))));
    }
    c.socket_.emplace(c.strand_, socket.release());
    ssh_set_blocking(c.session_, 0);
    // Whatever reads or writes the socket, the bytes it got tell that the
    // server was heard, and those it sent when our acknowledgements may lag.
    // The packets it made tell whether a keepalive went.
    ssh_set_counters(c.session_, c.received_.get(), c.packets_.get());

    for (;;) {
      int rc = ssh_connect(c.session_);
      if (rc == SSH_OK) break;
      if (rc != SSH_AGAIN) {
        auto error = libssh_error(text_or_empty(ssh_get_error(c.session_)),
                                  ssh_get_error_code(c.session_));
        co_return fail(handshake_problem(error, c.host_, c.port_));
      }
      if (Clock::now() >= deadline) co_return fail(Problem::TimedOut{});
      c.acknowledge_promptly();
      asio::steady_timer limit(c.strand_, deadline);
      auto readable = c.socket_->async_wait(asio::posix::descriptor_base::wait_read, kTuple);
      co_await (std::move(readable) || limit.async_wait(kTuple));
    }

    Handshake& info = c.info_;
    info.software = text_or_empty(ssh_get_serverbanner(c.session_));
    info.kex = text_or_empty(ssh_get_kex_algo(c.session_));
    info.cipher = text_or_empty(ssh_get_cipher_out(c.session_));
    info.mac = text_or_empty(ssh_get_hmac_out(c.session_));
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(c.session_, &key) == SSH_OK) {
      info.host_key_type = text_or_empty(ssh_key_type_to_char(ssh_key_type(key)));
      unsigned char* hash = nullptr;
      size_t length = 0;
      if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
        char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
        info.fingerprint = text_or_empty(fp);
        ssh_string_free_char(fp);
        ssh_clean_pubkey_hash(&hash);
      }
      ssh_key_free(key);
    }
    info.host_key_algorithm = info.host_key_type;

    c.event_ = ssh_event_new();
    if (!c.event_ || ssh_event_add_session(c.event_, c.session_) != SSH_OK)
      co_return fail(Problem::lost("cannot watch the SSH session"));
    auto pump = [client]() { return client->pump(); };
    asio::co_spawn(c.strand_, std::move(pump), asio::detached);
    co_return client;
  };
  auto shaken = co_await asio::co_spawn(client->strand_, std::move(body), asio::use_awaitable);
  if (!shaken) co_return shaken;
  co_return handle_of(std::move(*shaken));
}

std::shared_ptr<Client> Client::handle_of(std::shared_ptr<Client> client) {
  Client* raw = client.get();
  auto last_gone = [client = std::move(client)](Client*) mutable {
    auto held = std::move(client);
    auto goodbye = [held]() -> asio::awaitable<void> { co_await held->disconnect(); };
    asio::co_spawn(held->strand_, std::move(goodbye), asio::detached);
  };
  return std::shared_ptr<Client>(raw, std::move(last_gone));
}

bool Client::poll_session(int rounds) {
  int rc = SSH_OK;
  for (int round = 0; round < rounds && rc == SSH_OK; ++round) {
    rc = ssh_event_dopoll(event_, 0);
    if (rc == SSH_ERROR || !ssh_is_connected(session_)) break;
    if (window_due_) hold_windows();
  }
  if (rc == SSH_ERROR || !ssh_is_connected(session_)) {
    end(text_or_empty(ssh_get_error(session_)), false);
    return false;
  }
  note_heard();
  return true;
}

void Client::note_heard() {
  // The server's silence is counted from the last time it was heard (or
  // asked), whatever waits to be written: a peer that stops reading during
  // an upload is as lost as one that stops talking.
  if (received_->in_bytes != heard_bytes_) {
    heard_bytes_ = received_->in_bytes;
    unanswered_ = 0;
    ++heard_;
    quiet_until_ = Clock::now() + settings_.keepalive;
  }
}

void Client::flush_output() {
  // libssh hands what it is given to the socket only once a poll has found
  // the socket writable since its last send, and until a poll finds it
  // writable again it says output is pending. Two polls that do not wait
  // do both here, so the pump is not woken for either.
  const std::uint64_t before = received_->in_bytes;
  for (int round = 0; round < 2 && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING); ++round)
    if (!poll_session(1)) return;
  // Still pending: the socket is full, and the pump waits until it is not.
  if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) wake_pump();
  if (received_->in_bytes != before) turn_.next();
}

void Client::acknowledge_promptly() {
  // After we send, Linux takes the connection for a request and reply one
  // and holds back its acknowledgement of the next small packet read, up to
  // 40 ms, hoping to carry it on our next packet. A server that still
  // delays its own small packets (Nagle's rule, as OpenSSH's sshd does until
  // a session's command starts) then holds its next one until that late
  // acknowledgement: the channel's open confirmation waits 40 ms behind the
  // host keys the server sends after sign-in. Quick acknowledgement is
  // turned on again after each of our sends, as the kernel turns it off
  // then; an acknowledgement already held back goes out at once.
#ifdef TCP_QUICKACK
  if (!socket_ || received_->out_bytes == quick_acks_after_) return;
  quick_acks_after_ = received_->out_bytes;
  int on = 1;
  ::setsockopt(socket_->native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

void Client::wake_pump() {
  if (!socket_) return;
  std::error_code ignored;
  socket_->cancel(ignored);
}

asio::awaitable<void> Client::pump() {
  auto self = shared_from_this();
  // The server's silence is watched apart, with one timer that sleeps until
  // the silence could have lasted long enough: a wake-up here is one wait
  // on the socket, with no timer to set and no race to settle.
  quiet_until_ = Clock::now() + settings_.keepalive;
  auto watch = [self]() { return self->watch_silence(); };
  asio::co_spawn(strand_, std::move(watch), asio::detached);
  while (alive_) {
    if (away_) {
      // A blocking step has the session meanwhile; it wakes us when done.
      co_await wait_turn(Clock::time_point::max());
      continue;
    }
    // A reader took data while a blocking step had the session.
    if (window_due_) hold_windows();
    acknowledge_promptly();
    if ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
      co_await (socket_->async_wait(asio::posix::descriptor_base::wait_read, kTuple) ||
                socket_->async_wait(asio::posix::descriptor_base::wait_write, kTuple));
    } else {
      co_await socket_->async_wait(asio::posix::descriptor_base::wait_read, kTuple);
    }
    if (!alive_) break;
    if (away_) continue;  // seen again once the session is back
    // One poll reads about one socket buffer's worth; a busy channel
    // would otherwise take a wake-up per few kilobytes. Bounded so that a
    // flood never starves the strand's other work.
    if (!poll_session(POLLS_PER_WAKE)) break;
    turn_.next();
  }
  for (auto& weak : sinks_) {
    if (auto sink = weak.lock()) {
      if (!sink->closed) sink->lost = true;
      sink->closed = true;
    }
  }
  silence_.cancel();
  turn_.next();
}

asio::awaitable<void> Client::watch_silence() {
  auto self = shared_from_this();
  while (alive_) {
    silence_.expires_at(quiet_until_);
    co_await silence_.async_wait(kTuple);
    if (!alive_) break;
    // Heard meanwhile: sleep again until the silence could be long enough.
    if (Clock::now() < quiet_until_) continue;
    if (away_) {
      co_await wait_turn(Clock::time_point::max());
      continue;
    }
    // A silent server is asked for a sign of life; after keepalive_max
    // unanswered asks and one more quiet interval it is given up.
    if (unanswered_ >= settings_.keepalive_max) {
      end("the server stopped answering", true);
      break;
    }
    ++unanswered_;
    send_keepalive();
    quiet_until_ = Clock::now() + settings_.keepalive;
    wake_pump();  // the request may wait to be written
  }
}

namespace {

Result<AuthAnswer> answer_of(const Result<int>& rc, ssh_session session) {
  if (!rc) return fail(rc.error());
  switch (*rc) {
    case SSH_AUTH_SUCCESS:
      return AuthAnswer::Success;
    case SSH_AUTH_PARTIAL:
      return AuthAnswer::Partial;
    case SSH_AUTH_DENIED:
      return AuthAnswer::Denied;
    default:
      return fail(Problem::lost(text_or_empty(ssh_get_error(session))));
  }
}

}  // namespace

asio::awaitable<Result<AuthAnswer>> Client::auth_none(std::string user,
                                                      Clock::time_point deadline) {
  auto self = shared_from_this();
  auto body = [self, user, deadline]() -> asio::awaitable<Result<AuthAnswer>> {
    ssh_options_set(self->session_, SSH_OPTIONS_USER, user.c_str());
    auto step = [&] { return ssh_userauth_none(self->session_, nullptr); };
    auto rc = co_await self->until_done(step, deadline, SSH_AUTH_AGAIN);
    self->remember_methods();
    co_return answer_of(rc, self->session_);
  };
  co_return co_await on_strand(std::move(body));
}

void Client::send_keepalive() {
  // Only a first call that made no packet is followed by a second.
  const std::uint64_t made = packets_->out_packets;
  ssh_send_keepalive(session_);
  if (packets_->out_packets == made) ssh_send_keepalive(session_);
  keepalive_sent_at_ = heard_;
}

asio::awaitable<bool> Client::ping() {
  auto self = shared_from_this();
  auto body = [self]() -> asio::awaitable<Result<bool>> {
    if (!self->alive_) co_return false;
    const std::uint64_t before = self->heard_;
    // Whatever the server sends next answers every ping that waits, so one
    // keepalive on its way serves them all: a transfer that pings after
    // each piece it writes asks the server once per answer, not per piece.
    // One is on its way while nothing was heard since it was sent; once the
    // server was heard, a ping that starts asks again, though the pings
    // that answer woke may not have run yet.
    if (self->keepalive_sent_at_ != self->heard_) {
      self->send_keepalive();
      self->flush_output();
      self->note_heard();
    }
    while (self->alive_ && self->heard_ == before) co_await self->wait_turn(Clock::time_point::max());
    co_return self->heard_ != before;
  };
  auto settled = co_await on_strand(std::move(body));
  co_return settled && *settled;
}

void Client::remember_methods() {
  int methods = ssh_userauth_list(session_, nullptr);
  methods_.password = (methods & SSH_AUTH_METHOD_PASSWORD) != 0;
  methods_.keyboard_interactive = (methods & SSH_AUTH_METHOD_INTERACTIVE) != 0;
  methods_.publickey = (methods & SSH_AUTH_METHOD_PUBLICKEY) != 0;
}

asio::awaitable<Result<AuthAnswer>> Client::auth_password(std::string user, std::string password,
                                                          Clock::time_point deadline) {
  auto self = shared_from_this();
  auto body = [self, user, password, deadline]() -> asio::awaitable<Result<AuthAnswer>> {
    ssh_options_set(self->session_, SSH_OPTIONS_USER, user.c_str());
    auto step = [&] { return ssh_userauth_password(self->session_, nullptr, password.c_str()); };
    auto rc = co_await self->until_done(step, deadline, SSH_AUTH_AGAIN);
    self->remember_methods();
    co_return answer_of(rc, self->session_);
  };
  co_return co_await on_strand(std::move(body));
}

std::shared_ptr<ssh_key_struct> decode_private_key(const std::string& text,
                                                   const std::optional<std::string>& passphrase) {
  ssh_key key = nullptr;
  int decoded = ssh_pki_import_privkey_base64(
      text.c_str(), passphrase ? passphrase->c_str() : nullptr, no_passphrase, nullptr, &key);
  if (decoded != SSH_OK || !key) {
    if (key) ssh_key_free(key);
    return nullptr;
  }
  return std::shared_ptr<ssh_key_struct>(key, ssh_key_free);
}

asio::awaitable<Result<AuthAnswer>> Client::auth_key(std::string user, std::string key_text,
                                                     std::optional<std::string> passphrase,
                                                     Clock::time_point deadline) {
  auto key = decode_private_key(key_text, passphrase);
  if (!key) co_return fail(Problem::KeyUnreadable{"", KeyIssue::NotAKey, ""});
  co_return co_await auth_key(std::move(user), std::move(key), deadline);
}

asio::awaitable<Result<AuthAnswer>> Client::auth_key(std::string user,
                                                     std::shared_ptr<ssh_key_struct> key,
                                                     Clock::time_point deadline) {
  auto self = shared_from_this();
  auto body = [self, user, key, deadline]() -> asio::awaitable<Result<AuthAnswer>> {
    ssh_options_set(self->session_, SSH_OPTIONS_USER, user.c_str());
    auto step = [&] { return ssh_userauth_publickey(self->session_, nullptr, key.get()); };
    auto rc = co_await self->until_done(step, deadline, SSH_AUTH_AGAIN);
    self->remember_methods();
    co_return answer_of(rc, self->session_);
  };
  co_return co_await on_strand(std::move(body));
}

asio::awaitable<Result<KbdintStep>> Client::auth_kbdint(
    std::string user, std::optional<std::vector<std::string>> answers, Clock::time_point deadline) {
  auto self = shared_from_this();
  auto body = [self, user, answers, deadline]() -> asio::awaitable<Result<KbdintStep>> {
    ssh_session session = self->session_;
    ssh_options_set(session, SSH_OPTIONS_USER, user.c_str());
    if (answers) {
      const int count = ssh_userauth_kbdint_getnprompts(session);
      for (int i = 0; i < count; ++i) {
        const std::string& text =
            static_cast<std::size_t>(i) < answers->size() ? (*answers)[i] : std::string();
        if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), text.c_str()) < 0)
          co_return fail(Problem::lost(text_or_empty(ssh_get_error(session))));
      }
    }
    auto step = [&] { return ssh_userauth_kbdint(session, nullptr, nullptr); };
    auto rc = co_await self->until_done(step, deadline, SSH_AUTH_AGAIN);
    if (rc && *rc == SSH_AUTH_INFO) {
      KbdintStep info;
      info.page.name = text_or_empty(ssh_userauth_kbdint_getname(session));
      info.page.instructions = text_or_empty(ssh_userauth_kbdint_getinstruction(session));
      const int count = ssh_userauth_kbdint_getnprompts(session);
      for (int i = 0; i < count; ++i) {
        char echo = 0;
        const char* prompt = ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
        info.page.prompts.push_back({text_or_empty(prompt), echo != 0});
      }
      co_return info;
    }
    self->remember_methods();
    auto answer = answer_of(rc, session);
    if (!answer) co_return fail(answer.error());
    co_return KbdintStep{*answer, {}};
  };
  co_return co_await on_strand(std::move(body));
}

asio::awaitable<Result<AuthAnswer>> Client::auth_agent(std::string user, int agent_fd,
                                                       Clock::time_point deadline) {
  auto self = shared_from_this();
  auto body = [self, user, agent_fd, deadline]() -> asio::awaitable<Result<AuthAnswer>> {
    if (!self->agent_set_) {
      if (ssh_set_agent_socket(self->session_, agent_fd) != SSH_OK) {
        ::close(agent_fd);
        co_return fail(Problem::AgentUnavailable{text_or_empty(ssh_get_error(self->session_))});
      }
      self->agent_set_ = true;
    } else if (agent_fd >= 0) {
      ::close(agent_fd);
    }
    ssh_options_set(self->session_, SSH_OPTIONS_USER, user.c_str());
    auto rc = co_await self->agent_step(deadline);
    self->remember_methods();
    if (rc && *rc == SSH_AUTH_ERROR && ssh_is_connected(self->session_)) {
      // The agent could not sign, or gave no identities: that key failed,
      // the connection goes on.
      co_return AuthAnswer::Denied;
    }
    co_return answer_of(rc, self->session_);
  };
  co_return co_await on_strand(std::move(body));
}

asio::awaitable<Result<int>> Client::agent_step(Clock::time_point deadline) {
  co_await until_home();
  ssh_session session = session_;
  auto step = [session] { return ssh_userauth_agent(session, nullptr); };
  for (;;) {
    if (!alive_) co_return fail(transport_problem());
    // libssh waits for the agent with blocking reads: that step runs on the
    // blocking pool, and nothing on the strand touches the session meanwhile.
    away_ = true;
    const int rc = co_await api::on_blocking_pool(step);
    away_ = false;
    turn_.next();
    if (rc != SSH_AUTH_AGAIN) co_return rc;
    if (Clock::now() >= deadline) co_return fail(Problem::TimedOut{});
    co_await wait_turn(deadline);
  }
}

asio::awaitable<Result<std::shared_ptr<Channel>>> Client::open_session(Clock::time_point deadline) {
  auto self = shared_from_this();
  auto body = [self, deadline]() -> asio::awaitable<Result<std::shared_ptr<Channel>>> {
    if (!self->alive_) co_return fail(self->transport_problem());
    ssh_channel raw = ssh_channel_new(self->session_);
    if (!raw) co_return fail(Problem::lost(text_or_empty(ssh_get_error(self->session_))));
    auto step = [&] { return ssh_channel_open_session(raw); };
    auto rc = co_await self->until_done(step, deadline);
    if (!rc || *rc != SSH_OK) {
      // A disconnect while the channel was opening has freed it with every
      // other channel of the session.
      if (!self->disconnected_) ssh_channel_free(raw);
      if (!rc) co_return fail(rc.error());
      // A refusal of this one channel (too many sessions, say) leaves the
      // connection as it was.
      if (ssh_is_connected(self->session_))
        co_return fail(Problem::Refused{"", text_or_empty(ssh_get_error(self->session_))});
      self->end(text_or_empty(ssh_get_error(self->session_)), false);
      co_return fail(self->transport_problem());
    }
    auto sink = std::make_shared<ChannelSink>();
    sink->channel = raw;
    sink->limit = self->settings_.window;
    sink->raise_after = self->settings_.window / 2;
    sink->table.userdata = sink.get();
    sink->table.channel_data_function = on_data;
    sink->table.channel_eof_function = on_eof;
    sink->table.channel_close_function = on_close;
    sink->table.channel_exit_status_function = on_exit_status;
    sink->table.channel_exit_signal_function = on_exit_signal;
    ssh_callbacks_init(&sink->table);
    ssh_set_channel_callbacks(raw, &sink->table);
    self->sinks_.push_back(sink);
    // The server may send a whole window before it hears from us again.
    if (!self->away_) self->read_held(*sink, 0);
    self->turn_.next();  // the read may have polled: other waiters look again
    co_return std::shared_ptr<Channel>(new Channel(self, raw, sink));
  };
  co_return co_await on_strand(std::move(body));
}

asio::awaitable<void> Client::abandon() {
  auto self = shared_from_this();
  auto body = [self]() -> asio::awaitable<Result<void>> {
    co_await self->until_home();
    if (!self->disconnected_) {
      self->disconnected_ = true;
      ssh_silent_disconnect(self->session_);
      self->end("the connection was closed", false);
    }
    co_return Result<void>{};
  };
  (void)co_await on_strand(std::move(body));
}

asio::awaitable<void> Client::disconnect() {
  auto self = shared_from_this();
  auto body = [self]() -> asio::awaitable<Result<void>> {
    const auto deadline = Clock::now() + self->settings_.disconnect_wait;
    for (int turn = 0; self->away_ && turn < 1'000'000 && Clock::now() < deadline; ++turn)
      co_await self->wait_turn(deadline);
    if (self->disconnected_) co_return Result<void>{};
    if (self->away_) {
      // The step still has the session, which nothing else may touch: the
      // server hears the end from the socket alone.
      if (self->socket_) ::shutdown(self->socket_->native_handle(), SHUT_RDWR);
      self->end("the connection was closed", false);
      co_return Result<void>{};
    }
    // libssh sends at once only when a poll has found the socket writable
    // since its last send, and buffers otherwise: a goodbye that followed a
    // send (a channel's close, say) with no poll between would be dropped
    // with the session's buffers, and the server would see the connection
    // cut rather than ended.
    self->flush_output();
    self->disconnected_ = true;
    ssh_disconnect(self->session_);
    self->close_forgotten_descriptor();
    self->end("the connection was closed", false);
    co_return Result<void>{};
  };
  (void)co_await on_strand(std::move(body));
}

Channel::Channel(std::shared_ptr<Client> client, ssh_channel channel,
                 std::shared_ptr<ChannelSink> sink)
    : client_(std::move(client)), channel_(channel), sink_(std::move(sink)) {}

Channel::~Channel() {
  // libssh is touched on the client's strand only; the sink lives until the
  // callbacks are gone.
  auto release = [client = client_, channel = channel_, sink = sink_] {
    // libssh frees every channel of a session when it disconnects.
    sink->channel = nullptr;
    if (client->session_ && !client->disconnected_) {
      ssh_remove_channel_callbacks(channel, &sink->table);
      if (client->alive_ && !sink->closed) ssh_channel_close(channel);
      ssh_channel_free(channel);
    }
  };
  asio::post(client_->strand_, std::move(release));
}

asio::awaitable<Result<RequestAnswer>> Channel::request(bool exec, std::string what,
                                                        Clock::time_point deadline) {
  using Kind = RequestAnswer::Kind;
  auto self = shared_from_this();
  auto body = [self, exec, what, deadline]() -> asio::awaitable<Result<RequestAnswer>> {
    Client& client = *self->client_;
    co_await client.until_home();
    // Until the answer is in, libssh takes any other request of the channel
    // for a wait on this one's answer, and sends nothing.
    struct Asking {
      Channel& channel;
      explicit Asking(Channel& c) : channel(c) { channel.asking_ = true; }
      ~Asking() {
        channel.asking_ = false;
        channel.client_->turn_.next();  // a signal waiting for the answer goes
      }
    } asking(*self);
    for (;;) {
      if (!client.alive_) co_return fail(client.transport_problem());
      const int rc = exec ? ssh_channel_request_exec(self->channel_, what.c_str())
                          : ssh_channel_request_subsystem(self->channel_, what.c_str());
      if (rc == SSH_OK) co_return RequestAnswer{Kind::Accepted};
      if (rc != SSH_AGAIN) {
        if (!ssh_is_connected(client.session_)) {
          client.end(text_or_empty(ssh_get_error(client.session_)), false);
          co_return fail(client.transport_problem());
        }
        co_return RequestAnswer{Kind::Refused};
      }
      // Still no reply: a channel that has ended will never give one.
      const auto& events = self->sink_->events;
      const bool ended = self->sink_->closed ||
                         std::any_of(events.begin(), events.end(), [](const Event& e) {
                           return e.kind == Event::Kind::Eof;
                         });
      if (ended) co_return RequestAnswer{Kind::ChannelEnded};
      if (Clock::now() >= deadline) co_return fail(Problem::TimedOut{});
      co_await client.wait_turn(deadline);
    }
  };
  co_return co_await client_->on_strand(std::move(body));
}

asio::awaitable<Result<RequestAnswer>> Channel::exec(Bytes command, Clock::time_point deadline) {
  co_return co_await request(true, std::move(command), deadline);
}

asio::awaitable<Result<RequestAnswer>> Channel::subsystem(std::string name,
                                                          Clock::time_point deadline) {
  co_return co_await request(false, std::move(name), deadline);
}

asio::awaitable<Result<Channel::Event>> Channel::next() {
  auto self = shared_from_this();
  auto body = [self]() -> asio::awaitable<Result<Event>> {
    Client& client = *self->client_;
    for (;;) {
      auto& sink = *self->sink_;
      // What libssh kept while the sink was full, before the end of file or
      // close that came after it.
      if (sink.held[0] || sink.held[1]) client.refill(sink);
      if (!sink.events.empty()) {
        Event e = std::move(sink.events.front());
        sink.events.pop_front();
        if (is_data(e)) {
          sink.queued -= e.data.size();
          sink.taken += e.data.size();
          // The window re-opens for what the reader has taken, and only
          // for that: a slow reader holds the server back.
          client.refill(sink);
        }
        co_return e;
      }
      if (sink.lost || (!sink.closed && !self->client_->alive_))
        co_return fail(self->client_->transport_problem());
      if (sink.closed) co_return Event{Event::Kind::Closed};
      co_await self->client_->wait_turn(Clock::time_point::max());
    }
  };
  co_return co_await client_->on_strand(std::move(body));
}

asio::awaitable<Result<void>> Channel::write(BytesView data) {
  auto self = shared_from_this();
  // The bytes stay where the caller keeps them until this call completes,
  // which outlives the body's run.
  auto body = [self, &data]() -> asio::awaitable<Result<void>> {
    std::size_t sent = 0;
    while (sent < data.size()) {
      if (!self->client_->alive_) co_return fail(self->client_->transport_problem());
      if (self->sink_->closed) co_return fail(Problem::lost("the channel closed"));
      int n = ssh_channel_write(self->channel_, data.data() + sent,
                                static_cast<uint32_t>(data.size() - sent));
      if (n == SSH_ERROR) {
        self->client_->end(text_or_empty(ssh_get_error(self->client_->session_)), false);
        co_return fail(self->client_->transport_problem());
      }
      sent += static_cast<std::size_t>(n > 0 ? n : 0);
      self->client_->flush_output();
      if (sent < data.size()) co_await self->client_->wait_turn(Clock::time_point::max());
    }
    co_return Result<void>{};
  };
  co_return co_await client_->on_strand(std::move(body));
}

asio::awaitable<void> Channel::send_eof() {
  auto self = shared_from_this();
  auto body = [self]() -> asio::awaitable<Result<void>> {
    if (self->client_->alive_ && !self->sink_->closed) ssh_channel_send_eof(self->channel_);
    co_return Result<void>{};
  };
  (void)co_await client_->on_strand(std::move(body));
}

asio::awaitable<void> Channel::send_signal(std::string name) {
  auto self = shared_from_this();
  auto body = [self, name = std::move(name)]() -> asio::awaitable<Result<void>> {
    Client& client = *self->client_;
    const auto limit = Clock::now() + SIGNAL_WAIT;
    while (self->asking_ && client.alive_ && !self->sink_->closed && Clock::now() < limit)
      co_await client.wait_turn(limit);
    if (client.alive_ && !self->sink_->closed && !self->asking_) {
      ssh_channel_request_send_signal(self->channel_, name.c_str());
      client.flush_output();
    }
    co_return Result<void>{};
  };
  (void)co_await client_->on_strand(std::move(body));
}

asio::any_io_executor Channel::executor() const { return client_->strand_; }

asio::awaitable<std::uint64_t> Channel::buffered() {
  auto self = shared_from_this();
  auto body = [self]() -> asio::awaitable<Result<std::uint64_t>> { co_return self->sink_->queued; };
  auto count = co_await client_->on_strand(std::move(body));
  co_return count ? *count : 0;
}

asio::awaitable<void> Channel::close() {
  auto self = shared_from_this();
  auto body = [self]() -> asio::awaitable<Result<void>> {
    if (self->client_->alive_ && !self->sink_->closed) ssh_channel_close(self->channel_);
    self->sink_->closed = true;
    self->client_->turn_.next();  // whoever waits on this channel sees it closed
    co_return Result<void>{};
  };
  (void)co_await client_->on_strand(std::move(body));
}

}  // namespace tessaly::ssh
