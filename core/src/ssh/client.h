// One SSH connection driven by libssh in non-blocking mode. Everything that
// touches the libssh session runs on the connection's own strand, so no two
// threads ever use it at once; other tasks call the coroutines below, which
// hop onto the strand, retry libssh while it says "again" and wake on the
// connection's pump.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "runtime/constants.h"
#include "ssh/settings.h"
#include "ssh/turn.h"

// libssh's handles, kept out of this header's users.
struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_event_struct;
struct ssh_key_struct;
struct ssh_counter_struct;

namespace tessaly::ssh {

using Clock = std::chrono::steady_clock;

// What the handshake is given beyond the core's own algorithm lists, which
// it always offers: the rekey limits, the keepalive and the channels' window.
struct ClientSettings {
  std::uint64_t rekey_bytes = 1'073'741'824;
  std::uint32_t rekey_seconds = 3600;
  std::chrono::seconds keepalive{15};
  std::uint32_t keepalive_max = 3;
  // Every channel's window is raised to this once it opens, and again each
  // time its reader has taken half of it; what was received and not yet
  // taken counts against it, so a channel's queue never holds more than
  // this (libssh may keep about one of its own growths more, ~1.3 MB).
  std::uint32_t window = WINDOW;
  // How long the goodbye waits for a blocking step that has the session.
  std::chrono::milliseconds disconnect_wait = DISCONNECT_WAIT;
};

// What the handshake learnt of the server.
struct Handshake {
  std::string software;            // the server's identification line
  std::string kex, cipher, mac;    // agreed
  std::string host_key_type;       // the key's own type: "ssh-ed25519", "ssh-rsa", ...
  std::string host_key_algorithm;  // the signature agreed: "rsa-sha2-512", ...
  std::string fingerprint;         // "SHA256:" and unpadded base64
};

// How the server answered one sign-in request.
enum class AuthAnswer { Success, Denied, Partial };

// One page of the server's keyboard-interactive questions.
struct KbdintPrompt {
  std::string text;
  bool echo = false;  // what is typed may be shown
  bool operator==(const KbdintPrompt&) const = default;
};
struct KbdintPage {
  std::string name;
  std::string instructions;
  std::vector<KbdintPrompt> prompts;
  bool operator==(const KbdintPage&) const = default;
};
// A step of keyboard-interactive: settled (answer), or a page to answer.
struct KbdintStep {
  std::optional<AuthAnswer> answer;
  KbdintPage page;  // when answer is none
};

// The methods the server still offers (after a refusal).
struct AuthMethods {
  bool password = false;
  bool keyboard_interactive = false;
  bool publickey = false;
};

class Channel;

// A private key in OpenSSH, PEM or PKCS#8 text, decoded with its pass phrase;
// none when libssh cannot read it (a wrong or missing pass phrase included).
std::shared_ptr<ssh_key_struct> decode_private_key(const std::string& text,
                                                   const std::optional<std::string>& passphrase);

// The failure of the transport, told apart from a refusal of one request:
// only the first ends the connection.
struct TransportError {
  bool timed_out = false;
  std::string message;
};

struct ChannelSink;

class Client : public std::enable_shared_from_this<Client> {
 public:
  // Takes over a connected TCP socket and runs the SSH handshake. The host
  // key is not judged here: the caller reads handshake() and decides. The
  // client's own tasks (its pump, its channels) do not count as holders of
  // the handle given: once the last holder lets it go, the connection says
  // goodbye and ends, so a connection given up half-way leaves nothing
  // running.
  static asio::awaitable<Result<std::shared_ptr<Client>>> handshake(asio::ip::tcp::socket socket,
                                                                    std::string host,
                                                                    std::uint16_t port,
                                                                    ClientSettings settings,
                                                                    Clock::time_point deadline);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const Handshake& info() const { return info_; }
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }

  // Sign-in requests; the deadline bounds each wait on the server.
  asio::awaitable<Result<AuthAnswer>> auth_none(std::string user, Clock::time_point deadline);
  asio::awaitable<Result<AuthAnswer>> auth_password(std::string user, std::string password,
                                                    Clock::time_point deadline);
  // A private key in OpenSSH, PEM or PKCS#8 text, with its pass phrase.
  asio::awaitable<Result<AuthAnswer>> auth_key(std::string user, std::string key_text,
                                               std::optional<std::string> passphrase,
                                               Clock::time_point deadline);
  // Keyboard-interactive, no submethods: without answers it starts, with
  // them it answers the page the last step gave (one text per prompt).
  asio::awaitable<Result<KbdintStep>> auth_kbdint(std::string user,
                                                  std::optional<std::vector<std::string>> answers,
                                                  Clock::time_point deadline);
  // Public key sign-in with the identities of the agent on agent_fd, which
  // libssh takes over at the first call (later calls keep the first one).
  // libssh asks that agent for its identities and signatures with blocking
  // reads: those steps run on the blocking pool, never on a core worker.
  asio::awaitable<Result<AuthAnswer>> auth_agent(std::string user, int agent_fd,
                                                 Clock::time_point deadline);
  // The same with a key decoded already (decode_private_key).
  asio::awaitable<Result<AuthAnswer>> auth_key(std::string user,
                                               std::shared_ptr<ssh_key_struct> key,
                                               Clock::time_point deadline);
  // What the server offered in its last refusal.
  AuthMethods methods() const { return methods_; }

  // A session channel; its opening refused by the server is a refusal of
  // that request only (Refused), never the end of the connection.
  asio::awaitable<Result<std::shared_ptr<Channel>>> open_session(Clock::time_point deadline);

  // The strand that owns the connection.
  asio::any_io_executor executor() const { return strand_; }
  // Whether the connection still lives.
  bool alive() const { return alive_; }
  // Sends a keepalive that wants a reply and waits until the server has
  // been heard from since (true) or the connection has ended (false); the
  // pings that wait together share one keepalive. No time-out of its own:
  // an unanswered keepalive ends the connection in time.
  asio::awaitable<bool> ping();
  // Says goodbye (reason 11, by application), waiting at most
  // `disconnect_wait` for a blocking step that has the session (an agent
  // asked for a signature); when that step keeps it, the connection ends
  // without a word, its socket shut.
  asio::awaitable<void> disconnect();
  // Ends the connection without a word to the server (a failed sign-in).
  asio::awaitable<void> abandon();

 private:
  friend class Channel;
  Client(asio::any_io_executor executor, std::string host, std::uint16_t port,
         ClientSettings settings);
  // The holders' handle over the client that its own tasks hold.
  static std::shared_ptr<Client> handle_of(std::shared_ptr<Client> client);

  // Runs step on the strand until libssh stops saying "again", waking at
  // every turn of the pump; a deadline passed gives TimedOut.
  template <class Step>
  asio::awaitable<Result<int>> until_done(Step step, Clock::time_point deadline, int again = -2);
  asio::awaitable<void> wait_turn(Clock::time_point deadline);
  // Returns once no blocking step has the session.
  asio::awaitable<void> until_home();
  // ssh_userauth_agent until it stops saying "again", each call on the
  // blocking pool.
  asio::awaitable<Result<int>> agent_step(Clock::time_point deadline);
  asio::awaitable<void> pump();
  // Asks a silent server for a sign of life, and gives it up in the end.
  asio::awaitable<void> watch_silence();
  // Has the pump look again at what it waits for (output waiting to be
  // written, say).
  void wake_pump();
  // Up to `rounds` polls that do not wait, while they find something; what
  // came counts as the server heard from. False once the connection ended.
  bool poll_session(int rounds);
  // Counts the server heard from when it sent something since last time.
  void note_heard();
  // Hands what a channel wrote to the socket now.
  void flush_output();
  // Has the kernel acknowledge what the server sends as soon as it is read,
  // once we sent something since the last time.
  void acknowledge_promptly();
  void remember_methods();
  // Sends one keepalive. libssh lets one wait for its reply: a call made
  // while one waits settles it and sends nothing, so a second call follows
  // a first that only settled.
  void send_keepalive();
  // Runs body on the strand; in place when the caller already lives there,
  // which saves two hand-overs on every call of the channel's hot paths.
  template <class Body>
  std::invoke_result_t<Body&> on_strand(Body body) {
    const asio::any_io_executor here = co_await asio::this_coro::executor;
    if (here == asio::any_io_executor(strand_)) co_return co_await body();
    co_return co_await asio::co_spawn(strand_, std::move(body), asio::use_awaitable);
  }
  // libssh 0.10 opens a channel with a window of 64,000 bytes and grows it
  // by itself only to 1,280,000 (whenever it falls below half that); it
  // raises it further only inside ssh_channel_read_timeout, to the count
  // asked less what it holds. A read of the sink's room that does not wait
  // takes what libssh kept while the sink was full and raises the window to
  // what the sink can still hold. True when it read.
  bool read_held(ChannelSink& sink, int stream);
  // After the reader took data: moves what libssh kept into the sink, and
  // raises the window once the reader has taken half of it since the last
  // raise. Left to the pump while a blocking step has the session.
  void refill(ChannelSink& sink);
  // Refills every channel (those a reader came to while the session was away).
  void hold_windows();
  void end(std::string message, bool timed_out);
  Problem transport_problem() const;
  // libssh 0.10's goodbye forgets a descriptor given to it, without closing
  // it: the connection would stay open on our side. Closed here instead.
  void close_forgotten_descriptor();

  asio::strand<asio::any_io_executor> strand_;
  std::string host_;
  std::uint16_t port_;
  ClientSettings settings_;
  ssh_session_struct* session_ = nullptr;
  int libssh_fd_ = -1;              // the descriptor libssh was given
  std::uint64_t libssh_inode_ = 0;  // its socket's, to know it again
  ssh_event_struct* event_ = nullptr;
  std::optional<asio::posix::stream_descriptor> socket_;
  detail::Turn turn_;  // its next() at every turn of the pump wakes the waiters
  asio::steady_timer silence_;  // until the server's silence could be too long
  Clock::time_point quiet_until_;
  Handshake info_;
  std::atomic<bool> alive_{true};  // written on the strand, read anywhere
  std::optional<TransportError> ended_;
  AuthMethods methods_;
  std::uint32_t unanswered_ = 0;
  std::uint64_t heard_ = 0;  // times the server was heard from
  // The times heard when a keepalive was last sent: none is on its way
  // once the server was heard since.
  std::optional<std::uint64_t> keepalive_sent_at_;
  // The bytes libssh has read from the socket (and written to it), and as
  // many as were counted as heard.
  std::unique_ptr<ssh_counter_struct> received_;
  std::unique_ptr<ssh_counter_struct> packets_;  // as libssh made them, before encryption
  std::uint64_t heard_bytes_ = 0;
  std::uint64_t quick_acks_after_ = 0;  // the bytes sent when quick acks were last asked for
  bool agent_set_ = false;
  bool away_ = false;  // a step on the blocking pool has the session (strand only)
  bool disconnected_ = false;  // libssh freed the channels with its goodbye
  std::vector<std::weak_ptr<ChannelSink>> sinks_;
  // A reader took data while a blocking step had the session (strand only).
  bool window_due_ = false;
  // Where the window-raising read copies what libssh kept: as large as the
  // most it is asked for, one window.
  std::unique_ptr<char[]> read_buffer_;
};

// How the server met a channel request; true only when it accepted it.
struct RequestAnswer {
  enum class Kind { Accepted, Refused, ChannelEnded };
  Kind kind = Kind::Refused;
  explicit operator bool() const { return kind == Kind::Accepted; }
  bool operator==(const RequestAnswer&) const = default;
};

// One session channel of a Client. Its events arrive from the pump.
class Channel : public std::enable_shared_from_this<Channel> {
 public:
  ~Channel();
  // Requests with want-reply. ChannelEnded: the channel had its end-of-file
  // or its close before any reply, which then never comes.
  asio::awaitable<Result<RequestAnswer>> exec(Bytes command, Clock::time_point deadline);
  asio::awaitable<Result<RequestAnswer>> subsystem(std::string name, Clock::time_point deadline);

  struct Event {
    enum class Kind { Data, ErrorData, ExitStatus, ExitSignal, Eof, Closed };
    Kind kind;
    Bytes data;                // Data, ErrorData
    std::uint32_t status = 0;  // ExitStatus
    std::string signal;        // ExitSignal
  };
  // The next event; Closed once the channel (or the connection) ended.
  // Data of one stream that arrived meanwhile comes as one event.
  asio::awaitable<Result<Event>> next();
  // The bytes must stay where they are until the write has completed.
  asio::awaitable<Result<void>> write(BytesView data);
  asio::awaitable<void> send_eof();
  // Asks the server to send the signal ("TERM", "KILL"...) to the command's
  // processes; no answer is awaited, and a server that does not do it says
  // nothing. While the command's own request waits for its answer, the
  // signal waits for that answer first, at most SIGNAL_WAIT: sent before
  // it, the signal would be lost, and the command would run on.
  asio::awaitable<void> send_signal(std::string name);
  static constexpr std::chrono::seconds SIGNAL_WAIT{10};
  asio::awaitable<void> close();
  // The strand that owns the connection.
  asio::any_io_executor executor() const;
  // The bytes of output received and not yet taken with next(). The window
  // re-opens only as they are taken, so they stay within one window.
  asio::awaitable<std::uint64_t> buffered();

 private:
  friend class Client;
  Channel(std::shared_ptr<Client> client, ssh_channel_struct* channel,
          std::shared_ptr<ChannelSink> sink);
  asio::awaitable<Result<RequestAnswer>> request(bool exec, std::string what,
                                                 Clock::time_point deadline);

  std::shared_ptr<Client> client_;
  ssh_channel_struct* channel_;
  std::shared_ptr<ChannelSink> sink_;
  // A request of request() waits for its answer; on the strand only.
  bool asking_ = false;
};

}  // namespace tessaly::ssh
