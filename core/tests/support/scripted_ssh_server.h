// An SSH server on libssh's server API that does only what a test scripts,
// for the few behaviours OpenSSH's sshd cannot be made to show: chosen
// sign-in methods and keyboard-interactive pages, exec requests refused or
// answered with chosen bytes and an exit-status or exit-signal, and SFTP
// bridged to OpenSSH's sftp-server. It listens on 127.0.0.1 on a free port in
// a thread of its own, serves connections one after another, and records
// what each client asked for. Use the real sshd (support/sshd.h) for anything
// it can answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tessaly::testing {

class ScriptedSshServer {
 public:
  // How long a client may take over the key exchange, and how long an SFTP
  // server gets to exit once its input has ended. Other waits on a client
  // (a reply held up by its window) last until it goes or the server stops.
  static constexpr std::chrono::seconds STEP_LIMIT{10};

  enum class Method { Password, KeyboardInteractive, PublicKey };

  struct Prompt {
    std::string text;
    bool echo = false;
  };

  // One round of keyboard-interactive questions.
  struct KbdintPage {
    std::string name;
    std::string instruction;
    std::vector<Prompt> prompts;
    // The answers that sign in, one per prompt.
    std::vector<std::string> expected;
  };

  struct ExitSignal {
    std::string name = "KILL";  // without "SIG"
    bool core_dumped = false;
    std::string message;
  };

  // What an accepted exec request gets, in this order: out on the channel's
  // data, err on its extended (stderr) data, then `end`, then EOF and close.
  struct ExecReply {
    std::string out;
    std::string err;
    // An exit-status, an exit-signal, or nothing at all (std::monostate).
    std::variant<std::uint32_t, ExitSignal, std::monostate> end = std::uint32_t{0};
  };

  // Decides each exec request from its command: the reply, or nullopt to
  // refuse it (SSH_MSG_CHANNEL_FAILURE). Called on the server's thread.
  using ExecHandler = std::function<std::optional<ExecReply>(const std::string& command)>;

  struct Script {
    // The only user who can sign in, by any method.
    std::string user = "tester";
    // The methods offered when a sign-in fails; a method not listed is
    // refused whatever it carries.
    std::vector<Method> methods = {Method::Password};
    // The password that signs user in; none: every password is refused.
    std::optional<std::string> password;
    // Keyboard-interactive: every page is asked in turn, whatever the
    // answers; after the last one, user signs in when every page got its
    // expected answers. With no pages, keyboard-interactive is refused.
    std::vector<KbdintPage> pages;
    // A public key line ("ssh-ed25519 AAAA... comment") that signs user in.
    std::optional<std::string> authorized_key;
    // Empty: every exec request is refused.
    ExecHandler exec;
    // Every exec request is met by closing its channel, never answered.
    bool close_before_exec_reply = false;
    // Subsystem "sftp" runs this program with its stdin and stdout on the
    // channel; when false the subsystem is refused.
    bool sftp = true;
    std::filesystem::path sftp_server = "/usr/lib/openssh/sftp-server";
    // A session channel opened while this many are open is refused
    // (SSH_MSG_CHANNEL_OPEN_FAILURE, administratively prohibited).
    std::optional<std::size_t> max_open_channels;
    // The software version the server names after "SSH-2.0-" ("dropbear_2022.83");
    // none: libssh's own.
    std::optional<std::string> banner;
  };

  // One USERAUTH_REQUEST (the answers to keyboard-interactive pages are not
  // requests of their own: see KbdintAnswers).
  struct AuthAttempt {
    std::string user;
    // As on the wire: "none", "password", "keyboard-interactive",
    // "publickey" (the probe and the signed request are one each).
    std::string method;
    std::string password;  // for "password"
    // For "keyboard-interactive", set once the last page was answered.
    bool accepted = false;
  };

  struct KbdintAnswers {
    std::string user;
    std::size_t page = 0;  // in the script's pages
    std::vector<std::string> answers;
  };

  struct Record {
    std::size_t connections = 0;        // accepted
    std::size_t connections_ended = 0;  // served to their end
    std::vector<AuthAttempt> auth;
    std::vector<KbdintAnswers> kbdint_answers;
    std::vector<std::string> exec_commands;  // accepted or refused
    std::vector<std::string> subsystems;     // accepted or refused
    std::size_t channels_opened = 0;
    std::size_t channels_refused = 0;
    // The most channels that were not yet closed by both sides when one
    // more was opened, that one included.
    std::size_t most_channels_at_once = 0;
    // What went wrong on the server's side (a failed key exchange, an SFTP
    // server that would not start): print it when a test fails.
    std::vector<std::string> errors;

    // The user, and the method, of each attempt in auth.
    std::vector<std::string> users() const;
    std::vector<std::string> methods() const;
  };

  // Listens and starts serving; throws std::runtime_error when it cannot.
  explicit ScriptedSshServer(Script script);
  // Ends the connection being served, its SFTP children and the thread.
  ~ScriptedSshServer();
  ScriptedSshServer(const ScriptedSshServer&) = delete;
  ScriptedSshServer& operator=(const ScriptedSshServer&) = delete;

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  // "SHA256:..." as ssh-keygen -l -E sha256 prints it.
  const std::string& host_key_fingerprint() const { return fingerprint_; }
  // "ssh-ed25519 AAAA..."
  const std::string& host_public_key() const { return public_key_; }
  // A known-hosts line for the host key: "[127.0.0.1]:port ssh-ed25519 AAAA...".
  std::string known_hosts() const;

  // A copy of the record as it is now.
  Record record() const;
  // Waits until the record satisfies condition; false after limit.
  bool wait_for(const std::function<bool(const Record&)>& condition,
                std::chrono::milliseconds limit) const;

 private:
  class Connection;

  bool stopping() const;
  void serve();
  void serve_one(int fd);
  // Changes the record under the lock and wakes wait_for.
  void update(const std::function<void(Record&)>& change);

  const Script script_;
  const std::string address_ = "127.0.0.1";
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  std::string public_key_;

  int listener_ = -1;
  int wake_ = -1;         // an eventfd, readable once the server stops
  void* bind_ = nullptr;  // ssh_bind, kept out of this header

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Record record_;          // under mutex_
  bool stopping_ = false;  // under mutex_
  int session_fd_ = -1;    // the connection being served, under mutex_
  std::thread thread_;
};

}  // namespace tessaly::testing
