/*
 * Runs an SSH server on the loopback address that serves one client at a time, with sign-in,
 * commands and SFTP decided by a Script. The constructor makes a host key, listens and starts the
 * thread; serve() accepts a client, serve_one() gives it a session, and Connection::run() polls
 * until it ends. Libssh's callbacks mostly note what was asked, and after_poll() then sends
 * replies, tends children and closes channels. What happened goes into record_ through update(),
 * which wakes tests in wait_for(). The destructor sets stopping_, shuts the client's socket and
 * writes to wake_ before it joins the thread.
 */
#include "support/scripted_ssh_server.h"

#include "ssh/commands.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <stdexcept>

extern char** environ;

namespace tessaly::testing {

namespace {

// Each wait of the server's thread ends at least this often to look whether
// the server stops; stopping also wakes every wait at once.
constexpr int POLL_TICK_MS = 1000;
// What one read from an SFTP server takes at most before it goes on the channel.
constexpr std::size_t SFTP_READ_CHUNK = 32 * 1024;

std::string text(const char* maybe) { return maybe ? maybe : ""; }

std::string method_name(int subtype) {
  switch (subtype) {
    case SSH_AUTH_METHOD_NONE:
      return "none";
    case SSH_AUTH_METHOD_PASSWORD:
      return "password";
    case SSH_AUTH_METHOD_PUBLICKEY:
      return "publickey";
    case SSH_AUTH_METHOD_HOSTBASED:
      return "hostbased";
    case SSH_AUTH_METHOD_INTERACTIVE:
      return "keyboard-interactive";
    case SSH_AUTH_METHOD_GSSAPI_MIC:
      return "gssapi-with-mic";
    default:
      return "unknown";
  }
}

// The mask becomes the list of methods that a refused client is told it may go on with. Password
// and PublicKey together set both bits; an empty list gives 0.
int method_mask(const std::vector<ScriptedSshServer::Method>& methods) {
  int mask = 0;
  for (auto method : methods) {
    switch (method) {
      case ScriptedSshServer::Method::Password:
        mask |= SSH_AUTH_METHOD_PASSWORD;
        break;
      case ScriptedSshServer::Method::KeyboardInteractive:
        mask |= SSH_AUTH_METHOD_INTERACTIVE;
        break;
      case ScriptedSshServer::Method::PublicKey:
        mask |= SSH_AUTH_METHOD_PUBLICKEY;
        break;
    }
  }
  return mask;
}

// The key of a public key line ("ssh-ed25519 AAAA... comment"), or nullptr.
ssh_key parse_public_line(const std::string& line) {
  const auto space = line.find(' ');
  // For "ssh-ed25519 AAAA me" the space is at 11, so the type is "ssh-ed25519" and the rest is cut
  // at its next space to "AAAA". Without a comment, find() gives npos and substr() keeps the whole
  // rest. The caller frees the key that is returned.
  if (space == std::string::npos) return nullptr;
  const std::string type_name = line.substr(0, space);
  std::string base64 = line.substr(space + 1);
  base64 = base64.substr(0, base64.find(' '));
  const ssh_keytypes_e type = ssh_key_type_from_name(type_name.c_str());
  if (type == SSH_KEYTYPE_UNKNOWN) return nullptr;
  ssh_key key = nullptr;
  if (ssh_pki_import_pubkey_base64(base64.c_str(), type, &key) != SSH_OK) return nullptr;
  return key;
}

// An SFTP server run for one channel, its standard input and output on one
// end of a socket pair: a socket, unlike a pipe, can be written with
// MSG_NOSIGNAL, so a child that died cannot raise SIGPIPE in the tests.
struct Child {
  pid_t pid = -1;
  int fd = -1;          // our end
  short events = 0;     // what the connection's event polls it for; 0: not in it
  std::string pending;  // the client's bytes the child has not taken yet
  bool input_closed = false;
  bool output_done = false;
  bool reading = false;  // a nested poll inside a channel write must not read again
};

std::optional<Child> spawn_child(const std::filesystem::path& program, std::string& error) {
  int pair[2];
  // SOCK_CLOEXEC keeps these two descriptors out of the programs that get started. The dup2
  // actions below make copies without that flag, so the child has its end as standard input and
  // output alone.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("socketpair: ") + std::strerror(errno);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  // Our copy of pair[1] is closed by now: were it still open, recv() on pair[0] would never report
  // the end after the child exits. posix_spawn() returns its error number, hence strerror(rc) and
  // not errno.
  if (rc != 0) {
    ::close(pair[0]);
    error = "cannot start " + path + ": " + std::strerror(rc);
    return std::nullopt;
  }
  Child child;
  child.pid = pid;
  child.fd = pair[0];
  return child;
}

// Writes what the child can take now.
void flush(Child& child) {
  // With 100 KB pending and room for 64 KB, the first send takes 64, 36 stay, and the next send
  // meets EAGAIN: the rest waits for POLLOUT in on_child(). After any other error nobody will read
  // the bytes, so they are dropped and tend_child() can go on to end the input.
  while (!child.pending.empty() && !child.input_closed) {
    const ssize_t n =
        ::send(child.fd, child.pending.data(), child.pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      child.pending.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) child.pending.clear();  // it has gone
      return;
    }
  }
}

// Closes our end (the child reads EOF), gives it limit to exit, then kills
// it. Returns its wait status.
int stop_child(Child& child, std::chrono::milliseconds limit) {
  if (child.fd >= 0) ::close(child.fd);
  child.fd = -1;
  // A pidfd turns readable when the process exits, so the poll ends at that moment and not after
  // the whole limit. An exited child keeps its pid until waitpid() collects it, so the kill below
  // cannot hit another process that was given the same number.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  if (pidfd >= 0) {
    pollfd exited{pidfd, POLLIN, 0};
    ::poll(&exited, 1, static_cast<int>(limit.count()));
    ::close(pidfd);
  }
  int status = 0;
  // 0 means that the child still runs after its time. Once killed, its status as a rule tells of a
  // signal, so WIFEXITED is false in tend_child().
  if (::waitpid(child.pid, &status, WNOHANG) == 0) {
    ::kill(child.pid, SIGKILL);
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  child.pid = -1;
  return status;
}

}  // namespace

std::vector<std::string> ScriptedSshServer::Record::users() const {
  std::vector<std::string> out;
  for (const auto& attempt : auth) out.push_back(attempt.user);
  return out;
}

std::vector<std::string> ScriptedSshServer::Record::methods() const {
  std::vector<std::string> out;
  for (const auto& attempt : auth) out.push_back(attempt.method);
  return out;
}

// One client, from the key exchange to its end. Lives on the server's
// thread; libssh calls it back from inside ssh_event_dopoll, and whatever
// may block (writing a reply, reaping a child) waits for after the poll.
class ScriptedSshServer::Connection {
 public:
  Connection(ScriptedSshServer& server, ssh_session session)
      : server_(server), script_(server.script_), session_(session) {
    if (script_.authorized_key) authorized_ = parse_public_line(*script_.authorized_key);
  }
  ~Connection() {
    if (authorized_) ssh_key_free(authorized_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Returns when the client has gone or the server stops, with every child
  // stopped; the session itself is the caller's to free.
  void run() {
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.auth_password_function = &Connection::on_password;
    callbacks_.auth_none_function = &Connection::on_none;
    callbacks_.auth_pubkey_function = &Connection::on_pubkey;
    callbacks_.channel_open_request_session_function = &Connection::on_channel_open;
    ssh_set_server_callbacks(session_, &callbacks_);
    ssh_set_auth_methods(session_, method_mask(script_.methods));

    if (ssh_handle_key_exchange(session_) != SSH_OK) {
      const std::string why = text(ssh_get_error(session_));
      error("key exchange failed (the client left or was silent for " +
            std::to_string(STEP_LIMIT.count()) + " s)" + (why.empty() ? "" : ": " + why));
      return;
    }
    // Keyboard-interactive has no server callback: it comes as messages.
    ssh_set_message_callback(session_, &Connection::on_message, this);

    event_ = ssh_event_new();
    ssh_event_add_session(event_, session_);
    ssh_event_add_fd(event_, server_.wake_, POLLIN, &Connection::on_wake, this);
    while (!server_.stopping()) {
      const int rc = ssh_event_dopoll(event_, POLL_TICK_MS);
      if (rc == SSH_ERROR) break;  // the client has gone
      after_poll();
      if (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) break;
    }
    // Children are stopped before the event is freed: forget() still needs event_, and it must
    // take a socket out of the poll before stop_child() closes it. Each child may take up to
    // STEP_LIMIT to leave before it is killed.
    for (auto& channel : channels_) {
      if (!channel->child) continue;
      forget(*channel->child);
      stop_child(*channel->child, STEP_LIMIT);
      channel->child.reset();
    }
    ssh_event_remove_fd(event_, server_.wake_);
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
    event_ = nullptr;
  }

 private:
  // One session channel and what is still to be done for it: callbacks fill in the flags, the
  // reply and the child, and after_poll() acts on them. closed is our side and remote_closed the
  // client's. A channel stops counting as open when either is set, and is finished only when both
  // are.
  struct Channel {
    Connection* connection = nullptr;
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    bool requested = false;  // an exec or a subsystem was accepted
    std::optional<ExecReply> reply;
    std::optional<Child> child;
    bool client_eof = false;
    bool remote_closed = false;
    bool closed = false;     // we sent CHANNEL_CLOSE
    bool close_due = false;  // to be closed after the poll, unanswered

    bool open() const { return !closed && !remote_closed; }
  };

  // A keyboard-interactive sign-in between two messages. It is kept in kbdint_ from a request
  // until the answers to the last page, or until a new request replaces it.
  struct Kbdint {
    std::string user;
    std::size_t page = 0;
    std::size_t attempt = 0;  // in the record's auth
    bool all_match = true;
  };

  static Connection& self(void* userdata) { return *static_cast<Connection*>(userdata); }
  static Channel& channel_of(void* userdata) { return *static_cast<Channel*>(userdata); }

  bool offered(Method method) const {
    return std::find(script_.methods.begin(), script_.methods.end(), method) !=
           script_.methods.end();
  }

  void error(std::string what) {
    server_.update([&](Record& r) { r.errors.push_back(std::move(what)); });
  }

  // Returns the attempt's index in the record's auth. That list is only appended to, so
  // keyboard_interactive() can still mark the same entry accepted several messages later.
  std::size_t record_attempt(AuthAttempt attempt) {
    std::size_t index = 0;
    server_.update([&](Record& r) {
      r.auth.push_back(std::move(attempt));
      index = r.auth.size() - 1;
    });
    return index;
  }

  // --- sign-in ---

  static int on_none(ssh_session, const char* user, void* userdata) {
    // Refused whatever the user: the refusal carries the methods set in run(), which is how a
    // client learns what it can try.
    self(userdata).record_attempt({.user = text(user), .method = "none"});
    return SSH_AUTH_DENIED;
  }

  static int on_password(ssh_session, const char* user, const char* password, void* userdata) {
    Connection& c = self(userdata);
    const Script& s = c.script_;
    const bool ok = c.offered(Method::Password) && s.password && text(user) == s.user &&
                    text(password) == *s.password;
    c.record_attempt(
        {.user = text(user), .method = "password", .password = text(password), .accepted = ok});
    return ok ? SSH_AUTH_SUCCESS : SSH_AUTH_DENIED;
  }

  // Called for the client's probe (signature_state NONE: the answer is
  // PK_OK) and for its signed request (VALID once libssh checked it).
  static int on_pubkey(ssh_session, const char* user, ssh_key key, char signature_state,
                       void* userdata) {
    Connection& c = self(userdata);
    const bool ours = c.offered(Method::PublicKey) && c.authorized_ &&
                      text(user) == c.script_.user &&
                      ssh_key_cmp(key, c.authorized_, SSH_KEY_CMP_PUBLIC) == 0;
    // A probe is answered with yes but recorded as not accepted, since nothing has been signed
    // yet. A client that probes and then signs with the right key leaves two "publickey" attempts,
    // the first with accepted false and the second with true.
    const bool ok = ours && (signature_state == SSH_PUBLICKEY_STATE_NONE ||
                             signature_state == SSH_PUBLICKEY_STATE_VALID);
    c.record_attempt({.user = text(user),
                      .method = "publickey",
                      .accepted = ok && signature_state == SSH_PUBLICKEY_STATE_VALID});
    return ok ? SSH_AUTH_SUCCESS : SSH_AUTH_DENIED;
  }

  // Returns 0 when it answered the message, 1 for libssh's default answer.
  static int on_message(ssh_session, ssh_message message, void* userdata) {
    Connection& c = self(userdata);
    if (ssh_message_type(message) == SSH_REQUEST_CHANNEL &&
        ssh_message_subtype(message) == SSH_CHANNEL_REQUEST_EXEC) {
      // Only channels without an exec callback get here: those whose
      // requests are met by a close.
      c.close_unanswered(message);
      return 0;
    }
    if (ssh_message_type(message) != SSH_REQUEST_AUTH) return 1;
    const int subtype = ssh_message_subtype(message);
    if (subtype == SSH_AUTH_METHOD_INTERACTIVE) {
      c.keyboard_interactive(message);
      return 0;
    }
    c.record_attempt(
        {.user = text(ssh_message_auth_user(message)), .method = method_name(subtype)});
    return 1;
  }

  void keyboard_interactive(ssh_message message) {
    if (!ssh_message_auth_kbdint_is_response(message)) {
      // A new request starts the pages again, even in the middle of them.
      const std::string user = text(ssh_message_auth_user(message));
      const std::size_t attempt = record_attempt({.user = user, .method = "keyboard-interactive"});
      kbdint_.reset();
      if (!offered(Method::KeyboardInteractive) || script_.pages.empty()) {
        ssh_message_reply_default(message);
        return;
      }
      kbdint_ = Kbdint{.user = user, .page = 0, .attempt = attempt};
      ask(message, 0);
      return;
    }
    if (!kbdint_) {
      ssh_message_reply_default(message);
      return;
    }
    std::vector<std::string> answers;
    const int count = ssh_userauth_kbdint_getnanswers(session_);
    for (int i = 0; i < count; ++i)
      answers.push_back(text(ssh_userauth_kbdint_getanswer(session_, static_cast<unsigned>(i))));
    const std::size_t page = kbdint_->page;
    // A wrong page does not end the sign-in: with two pages, a wrong answer to the first clears
    // all_match, the second is still asked, and the refusal comes after it. The answers must equal
    // the expected list in number and order.
    kbdint_->all_match = kbdint_->all_match && answers == script_.pages[page].expected;
    server_.update([&](Record& r) {
      r.kbdint_answers.push_back({.user = kbdint_->user, .page = page, .answers = answers});
    });
    if (page + 1 < script_.pages.size()) {
      kbdint_->page = page + 1;
      ask(message, page + 1);
      return;
    }
    // The user name is compared only here, after the last page, so an unknown user is shown the
    // same pages as the right one.
    const bool ok = kbdint_->all_match && kbdint_->user == script_.user;
    const std::size_t attempt = kbdint_->attempt;
    kbdint_.reset();
    if (ok) {
      // Marked before the reply goes out, so a test whose client has just signed in finds the
      // attempt accepted in the record.
      server_.update([&](Record& r) { r.auth[attempt].accepted = true; });
      ssh_message_auth_reply_success(message, 0);
    } else {
      ssh_message_reply_default(message);
    }
  }

  void ask(ssh_message message, std::size_t page_index) {
    const KbdintPage& page = script_.pages[page_index];
    std::vector<const char*> prompts;
    std::vector<char> echo;
    for (const auto& prompt : page.prompts) {
      // These pointers reach into script_, which outlives the call. prompts and echo get one entry
      // per prompt, in the same order, as libssh pairs them by index.
      prompts.push_back(prompt.text.c_str());
      echo.push_back(prompt.echo ? 1 : 0);
    }
    ssh_message_auth_interactive_request(message, page.name.c_str(), page.instruction.c_str(),
                                         static_cast<unsigned>(prompts.size()), prompts.data(),
                                         echo.data());
  }

  void close_unanswered(ssh_message message) {
    const std::string line = text(ssh_message_channel_request_command(message));
    server_.update([&](Record& r) { r.exec_commands.push_back(line); });
    ssh_channel channel = ssh_message_channel_request_channel(message);
    // The channel is only marked here and closed by after_poll(). As on_message() returns 0 for
    // this request, libssh sends no default answer, and the client meets the close without a
    // success or a failure before it.
    for (auto& ch : channels_)
      if (ch->channel == channel) ch->close_due = true;
  }

  // --- channels ---

  static ssh_channel on_channel_open(ssh_session session, void* userdata) {
    Connection& c = self(userdata);
    // With a limit of 2 and two channels open, a third is refused: returning nullptr makes libssh
    // turn the request down. Channels that either side has closed no longer count.
    const auto open = static_cast<std::size_t>(std::count_if(
        c.channels_.begin(), c.channels_.end(), [](const auto& ch) { return ch->open(); }));
    if (c.script_.max_open_channels && open >= *c.script_.max_open_channels) {
      c.server_.update([](Record& r) { ++r.channels_refused; });
      return nullptr;
    }
    ssh_channel channel = ssh_channel_new(session);
    if (!channel) return nullptr;
    auto ours = std::make_unique<Channel>();
    ours->connection = &c;
    ours->channel = channel;
    ssh_callbacks_init(&ours->callbacks);
    ours->callbacks.userdata = ours.get();
    ours->callbacks.channel_data_function = &Connection::on_data;
    ours->callbacks.channel_eof_function = &Connection::on_eof;
    ours->callbacks.channel_close_function = &Connection::on_close;
    // Without an exec callback, libssh hands exec requests to on_message.
    if (!c.script_.close_before_exec_reply)
      ours->callbacks.channel_exec_request_function = &Connection::on_exec;
    ours->callbacks.channel_subsystem_request_function = &Connection::on_subsystem;
    ssh_set_channel_callbacks(channel, &ours->callbacks);
    c.channels_.push_back(std::move(ours));
    // Counts the new channel and those still waiting for one side's close, so it can exceed the
    // open count above. One channel closed by us but not yet by the client, plus the new one,
    // gives 2 here while only 1 is open.
    const auto unfinished = static_cast<std::size_t>(
        std::count_if(c.channels_.begin(), c.channels_.end(),
                      [](const auto& ch) { return !(ch->closed && ch->remote_closed); }));
    c.server_.update([unfinished](Record& r) {
      ++r.channels_opened;
      r.most_channels_at_once = std::max(r.most_channels_at_once, unfinished);
    });
    return channel;
  }

  // Returns 0 to accept the request, 1 to refuse it.
  static int on_exec(ssh_session, ssh_channel, const char* command, void* userdata) {
    Channel& ch = channel_of(userdata);
    Connection& c = *ch.connection;
    const std::string line = text(command);
    c.server_.update([&](Record& r) { r.exec_commands.push_back(line); });
    if (ch.requested || !c.script_.exec) return 1;
    std::optional<ExecReply> reply;
    // A std::exception from the handler is caught here and not thrown through libssh's C code; it
    // becomes a recorded error, and the request is refused.
    try {
      reply = c.script_.exec(line);
    } catch (const std::exception& e) {
      c.error(std::string("the exec handler threw: ") + e.what());
    }
    if (!reply) return 1;
    // A command framed for a login shell gets what that shell's printf
    // would write first: the marker on each stream.
    if (line.rfind(ssh::MARKER_PREFIX, 0) == 0) {
      reply->out.insert(0, ssh::MARKER);
      reply->err.insert(0, ssh::MARKER);
    }
    // The output waits for after_poll(): the client learns that the request was accepted once this
    // callback returns 0, and the output has to come after that. requested makes a second exec or
    // subsystem request on this channel fail.
    ch.requested = true;
    ch.reply = std::move(*reply);
    return 0;
  }

  static int on_subsystem(ssh_session, ssh_channel, const char* subsystem, void* userdata) {
    Channel& ch = channel_of(userdata);
    Connection& c = *ch.connection;
    const std::string name = text(subsystem);
    c.server_.update([&](Record& r) { r.subsystems.push_back(name); });
    if (ch.requested || !c.script_.sftp || name != "sftp") return 1;
    std::string why;
    ch.child = spawn_child(c.script_.sftp_server, why);
    if (!ch.child) {
      c.error(why);
      return 1;
    }
    ch.requested = true;
    return 0;
  }

  // Returns how much of the data it took: all of it, always.
  static int on_data(ssh_session, ssh_channel, void* data, std::uint32_t length, int is_stderr,
                     void* userdata) {
    Channel& ch = channel_of(userdata);
    if (ch.child && !ch.child->input_closed && !is_stderr) {
      ch.child->pending.append(static_cast<const char*>(data), length);
      flush(*ch.child);
    }
    // Data marked as standard error, or sent to a channel without a running child, is dropped but
    // still reported as taken; otherwise libssh would keep it in the channel's buffer.
    return static_cast<int>(length);
  }

  static void on_eof(ssh_session, ssh_channel, void* userdata) {
    channel_of(userdata).client_eof = true;
  }

  static void on_close(ssh_session, ssh_channel, void* userdata) {
    channel_of(userdata).remote_closed = true;
  }

  // wake_ is left unread, so it stays readable: it ends this poll and then the one in serve() as
  // well.
  static int on_wake(socket_t, int, void*) { return 0; }

  static int on_child(socket_t, int revents, void* userdata) {
    Channel& ch = channel_of(userdata);
    if (!ch.child) return 0;
    Child& child = *ch.child;
    if (revents & POLLOUT) flush(child);
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && !child.reading && !child.output_done) {
      // ssh_channel_write() may have to wait for the client's window and poll meanwhile, which can
      // call on_child() again. A nested read would put later bytes among those still being
      // written; the flag leaves them in the socket until this write is done.
      child.reading = true;
      char buffer[SFTP_READ_CHUNK];
      const ssize_t n = ::recv(child.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        // Once the channel is closed the bytes are dropped, but reading goes on, so that the child
        // does not block on a full socket and its end is still seen.
        if (ch.open()) ssh_channel_write(ch.channel, buffer, static_cast<std::uint32_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        child.output_done = true;
      }
      child.reading = false;
    }
    return 0;
  }

  // --- after each poll ---

  void after_poll() {
    // A write below may poll again and so reach on_channel_open(), which appends to channels_. The
    // loop survives that because std::list keeps its iterators valid when an element is added; a
    // vector would not.
    for (auto& ch : channels_) {
      if (ch->reply) send_reply(*ch);
      if (ch->child) tend_child(*ch);
      if ((ch->remote_closed || ch->close_due) && !ch->closed) close_channel(*ch);
    }
  }

  void send_reply(Channel& ch) {
    const ExecReply reply = std::move(*ch.reply);
    ch.reply.reset();
    if (!ch.open()) return;
    if (!reply.out.empty())
      ssh_channel_write(ch.channel, reply.out.data(), static_cast<std::uint32_t>(reply.out.size()));
    if (!reply.err.empty())
      ssh_channel_write_stderr(ch.channel, reply.err.data(),
                               static_cast<std::uint32_t>(reply.err.size()));
    // The end goes out after all output and before the close, since nothing can follow the close.
    // If it holds neither a status nor a signal, the channel simply closes without telling how the
    // command ended.
    if (const auto* status = std::get_if<std::uint32_t>(&reply.end))
      ssh_channel_request_send_exit_status(ch.channel, static_cast<int>(*status));
    if (const auto* signal = std::get_if<ExitSignal>(&reply.end))
      ssh_channel_request_send_exit_signal(ch.channel, signal->name.c_str(),
                                           signal->core_dumped ? 1 : 0, signal->message.c_str(),
                                           "");
    close_channel(ch);
  }

  void close_channel(Channel& ch) {
    if (!ch.remote_closed) ssh_channel_send_eof(ch.channel);
    ssh_channel_close(ch.channel);
    ch.closed = true;
  }

  // Feeds the child what the client sent, and once its output has ended,
  // ends the channel with its exit status.
  void tend_child(Channel& ch) {
    Child& child = *ch.child;
    if (ch.remote_closed) child.pending.clear();  // nobody is left to answer
    // The input ends only when the child has taken all pending bytes; ending it sooner would cut
    // off the client's last ones. Only the writing side is shut, so what the child still has to
    // say can be read.
    if ((ch.client_eof || ch.remote_closed) && child.pending.empty() && !child.input_closed) {
      ::shutdown(child.fd, SHUT_WR);
      child.input_closed = true;
    }
    if (child.output_done) {
      forget(child);
      const int status = stop_child(child, STEP_LIMIT);
      ch.child.reset();
      if (ch.open()) {
        // A child ended by a signal has no exit code, so its channel closes without a status.
        if (WIFEXITED(status))
          ssh_channel_request_send_exit_status(ch.channel, WEXITSTATUS(status));
        close_channel(ch);
      }
      return;
    }
    // POLLOUT is asked for only while bytes wait, since an idle socket is nearly always writable
    // and would end every poll at once. With bytes pending, wanted is POLLIN | POLLOUT; when they
    // have gone it is POLLIN, and the socket is taken out and added again with the new events.
    const short wanted =
        static_cast<short>(POLLIN | (child.pending.empty() || child.input_closed ? 0 : POLLOUT));
    if (wanted != child.events) {
      forget(child);
      ssh_event_add_fd(event_, child.fd, wanted, &Connection::on_child, &ch);
      child.events = wanted;
    }
  }

  // Takes the child's socket out of the poll.
  void forget(Child& child) {
    if (child.events != 0) ssh_event_remove_fd(event_, child.fd);
    child.events = 0;
  }

  ScriptedSshServer& server_;
  const Script& script_;
  ssh_session session_;
  ssh_key authorized_ = nullptr;
  ssh_server_callbacks_struct callbacks_{};
  ssh_event event_ = nullptr;
  // Kept until the session is freed: libssh may still call back into them.
  std::list<std::unique_ptr<Channel>> channels_;
  std::optional<Kbdint> kbdint_;
};

ScriptedSshServer::ScriptedSshServer(Script script) : script_(std::move(script)) {
  // Checked here so that a bad line throws in the test itself; in a Connection it would only show
  // as refused sign-ins. This key is freed at once, as each Connection parses its own.
  if (script_.authorized_key) {
    ssh_key key = parse_public_line(*script_.authorized_key);
    if (!key) throw std::runtime_error("not a public key line: " + *script_.authorized_key);
    ssh_key_free(key);
  }

  ssh_key host_key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &host_key) != SSH_OK)
    throw std::runtime_error("cannot make an Ed25519 host key");
  unsigned char* hash = nullptr;
  std::size_t hash_length = 0;
  char* base64 = nullptr;
  if (ssh_get_publickey_hash(host_key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_length) != 0 ||
      ssh_pki_export_pubkey_base64(host_key, &base64) != SSH_OK) {
    ssh_clean_pubkey_hash(&hash);
    ssh_key_free(host_key);
    throw std::runtime_error("cannot read the host key back");
  }
  char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_length);
  fingerprint_ = text(fingerprint);
  public_key_ = std::string(ssh_key_type_to_char(ssh_key_type(host_key))) + " " + base64;
  ssh_string_free_char(fingerprint);
  ssh_string_free_char(base64);
  ssh_clean_pubkey_hash(&hash);

  ssh_bind bind = ssh_bind_new();
  bind_ = bind;
  // Set to false, this option keeps libssh from reading the machine's server configuration files,
  // so they cannot change what a test sees.
  bool no = false;
  // The bind owns the key from here.
  if (!bind || ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      (script_.banner &&
       ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BANNER, script_.banner->c_str()) != SSH_OK) ||
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, host_key) != SSH_OK) {
    if (bind) ssh_bind_free(bind);
    ssh_key_free(host_key);
    throw std::runtime_error("cannot set up libssh's server");
  }

  // The destructor does not run for an object whose constructor throws, so this closes what has
  // been opened so far. The message is built first, before close() can change errno.
  auto give_up = [this](const std::string& what) {
    const std::string why = what + ": " + std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    if (wake_ >= 0) ::close(wake_);
    ssh_bind_free(static_cast<ssh_bind>(bind_));
    throw std::runtime_error("the scripted SSH server " + why);
  };
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) give_up("has no socket");
  // The port stays 0, which lets the system pick a free one, so several servers can run at once;
  // getsockname() then tells which port it was.
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof where;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length) != 0)
    give_up("cannot listen");
  port_ = ntohs(where.sin_port);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) give_up("has no eventfd");

  // Started last: serve() uses listener_, wake_ and bind_, and a throw after this line would
  // destroy a joinable std::thread, which terminates the program.
  thread_ = std::thread([this] { serve(); });
}

ScriptedSshServer::~ScriptedSshServer() {
  {
    // The lock settles the race with serve_one(): either session_fd_ is already set and gets shut
    // down here, or serve_one() sets it later and then finds stopping_ true in its own check.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Ends whatever libssh is blocked on for this client.
    if (session_fd_ >= 0) ::shutdown(session_fd_, SHUT_RDWR);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  // The join comes before the closes and the free below, because the thread uses the listener,
  // wake_ and the bind until it ends.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  ::close(wake_);
  ssh_bind_free(static_cast<ssh_bind>(bind_));
}

std::string ScriptedSshServer::known_hosts() const {
  return "[" + address_ + "]:" + std::to_string(port_) + " " + public_key_;
}

ScriptedSshServer::Record ScriptedSshServer::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

bool ScriptedSshServer::wait_for(const std::function<bool(const Record&)>& condition,
                                 std::chrono::milliseconds limit) const {
  // condition runs with mutex_ held, so it must not call record() or wait_for(). It is tested once
  // before any waiting, so what was recorded before the call counts too.
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return condition(record_); });
}

void ScriptedSshServer::update(const std::function<void(Record&)>& change) {
  {
    std::lock_guard lock(mutex_);
    change(record_);
  }
  changed_.notify_all();
}

bool ScriptedSshServer::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void ScriptedSshServer::serve() {
  while (!stopping()) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = ::poll(ready, 2, POLL_TICK_MS);
    if (n < 0 && errno != EINTR) {
      const std::string why = std::string("poll: ") + std::strerror(errno);
      update([&](Record& r) { r.errors.push_back(why); });
      return;
    }
    // A timeout, an interrupted poll or a wake goes back to the stopping() check. While
    // serve_one() runs, further clients wait in the listener's backlog.
    if (n <= 0 || ready[1].revents != 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) serve_one(fd);
  }
}

void ScriptedSshServer::serve_one(int fd) {
  update([](Record& r) { ++r.connections; });
  ssh_session session = ssh_new();
  if (!session) {
    ::close(fd);
    update([](Record& r) { r.errors.push_back("ssh_new failed"); });
    return;
  }
  long seconds = STEP_LIMIT.count();
  // The timeout is in seconds and bounds libssh's blocking steps such as the key exchange, so a
  // silent client cannot hold the only thread for good.
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
  {
    std::lock_guard lock(mutex_);
    session_fd_ = fd;
  }
  // From here the session owns the socket and closes it when freed.
  if (ssh_bind_accept_fd(static_cast<ssh_bind>(bind_), session, fd) == SSH_OK && !stopping()) {
    // connection lives to the end of this block, past ssh_free(): the session holds pointers to
    // its callbacks and may use them until it is freed.
    Connection connection(*this, session);
    connection.run();
    {
      // Cleared before the session is freed and its socket closed. The system may then give the
      // same number to another descriptor, which the destructor would otherwise shut down.
      std::lock_guard lock(mutex_);
      session_fd_ = -1;
    }
    ssh_disconnect(session);
    ssh_free(session);
  } else {
    const std::string why = text(ssh_get_error(bind_));
    {
      std::lock_guard lock(mutex_);
      session_fd_ = -1;
    }
    ssh_free(session);
    if (!stopping()) update([&](Record& r) { r.errors.push_back("accept: " + why); });
  }
  update([](Record& r) { ++r.connections_ended; });
}

}  // namespace tessaly::testing
