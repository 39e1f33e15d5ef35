// A real OpenSSH sshd for tests: on 127.0.0.1 (or ::1) on a free port, with
// its own config, host keys made at test time and its own authorized_keys,
// all in its own temporary folder; stopped with every connection it served.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/sshd_tools.h"
#include "support/temp_dir.h"

namespace tessaly::testing {

struct SshServerOptions {
  enum class Sftp {
    Server,    // Subsystem sftp /usr/lib/openssh/sftp-server
    Internal,  // Subsystem sftp internal-sftp
    None,      // no sftp subsystem at all
  };

  // "127.0.0.1" or "::1".
  std::string address = "127.0.0.1";
  // Only an RSA host key, as older servers have; else Ed25519, ECDSA and RSA.
  bool rsa_host_key_only = false;
  Sftp sftp = Sftp::Server;
  bool pubkey_authentication = true;
  // Checked by sshd itself against /etc/shadow (UsePAM no).
  bool password_authentication = true;
  // Keyboard-interactive as the only way in with a password
  // (PasswordAuthentication no). sshd asks keyboard-interactive questions
  // only through PAM, so this also sets UsePAM yes, with the machine's
  // /etc/pam.d/sshd.
  bool keyboard_interactive_only = false;
  std::optional<int> max_sessions;
  // ForceCommand internal-sftp: every session is SFTP, whatever it asks for.
  bool force_internal_sftp = false;
  // Off by default: the server's files live under /tmp, which StrictModes refuses.
  bool strict_modes = false;
  // Certificates signed by these CA keys sign in (TrustedUserCAKeys).
  std::optional<std::filesystem::path> trusted_user_ca_keys;
  // INFO or more verbose: the server is known to listen by its log line.
  std::string log_level = "VERBOSE";
  // Appended after everything else, so they may hold Match blocks.
  std::vector<std::string> extra_config;
};

class SshServer {
 public:
  // Starts sshd and returns once it accepts connections. Throws
  // std::runtime_error, with sshd's log, when it cannot be started.
  explicit SshServer(SshServerOptions options = {});
  // stop().
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  const SshServerOptions& options() const { return options_; }
  const std::string& address() const { return options_.address; }
  std::uint16_t port() const { return port_; }
  // The listening sshd, while it runs.
  std::optional<pid_t> pid() const;
  const std::filesystem::path& folder() const { return folder_.path(); }
  std::filesystem::path config_path() const;
  // What sshd wrote on stderr, over every start: print it when a test fails.
  std::string log() const;

  // The host keys, in the order sshd offers them.
  std::vector<KeyType> host_key_types() const;
  // "SHA256:..." as ssh-keygen -l -E sha256 prints it, or nullopt when the
  // server has no key of that type.
  std::optional<std::string> host_key_fingerprint(KeyType type) const;
  std::map<KeyType, std::string> host_key_fingerprints() const;
  // The public key line ("ssh-ed25519 AAAA... tessaly-test").
  std::optional<std::string> host_public_key(KeyType type) const;
  // Known-hosts lines ("[127.0.0.1]:port ssh-ed25519 AAAA...") for every host key.
  std::string known_hosts() const;

  // Lets a key sign in as user: one more line in that user's authorized_keys
  // (read at each sign-in, so this works while the server runs). options is
  // the line's option prefix, such as `command="..."` or `restrict`.
  void authorize(const std::string& user, const std::string& public_line,
                 std::string_view options = {});
  void authorize(const std::string& user, const KeyFiles& key, std::string_view options = {});
  std::filesystem::path authorized_keys(const std::string& user) const;

  // Ends every connection (sshd's per-connection processes and what they
  // run) and keeps listening.
  void drop_connections();
  // Ends sshd with every connection. The listener is frozen and killed
  // rather than sent SIGTERM: woken to handle a SIGTERM, sshd may accept one
  // last waiting connection and leave it to a child that outlives the
  // server. Safe to call twice.
  void stop();
  // Starts it again with the same config and port; throws when the port has
  // been taken meanwhile.
  void restart();
  bool running();

 private:
  struct HostKey {
    KeyType type;
    KeyFiles files;
    std::string fingerprint;
  };

  void write_config() const;
  // Ends every process under the listener, and the listener too if asked.
  void end_processes(bool listener_too);
  // Starts sshd on port_; false when the port turned out to be taken.
  bool start_once();

  SshServerOptions options_;
  TempDir folder_;
  std::vector<HostKey> host_keys_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> sshd_;
  std::string earlier_logs_;
};

// OpenSSH's ssh and sftp set up to touch nothing of this machine's: no config
// file (-F /dev/null), no agent unless given, only the given key, a
// known-hosts file of the test's own, and no questions (BatchMode).
struct OpenSshClient {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;
  std::string user;
  // Unknown host keys are written here (StrictHostKeyChecking accept-new).
  std::filesystem::path known_hosts;
  std::optional<std::filesystem::path> identity;
  std::optional<std::filesystem::path> agent_socket;
  // More "-o" settings, such as "ConnectTimeout=3".
  std::vector<std::string> settings;

  static OpenSshClient for_server(const SshServer& server, std::string user,
                                  std::filesystem::path known_hosts);

  // ssh [settings] -p port user@address command...
  std::vector<std::string> ssh(const std::vector<std::string>& command) const;
  // sftp [settings] -P port -b batch user@address
  std::vector<std::string> sftp(const std::filesystem::path& batch) const;

 private:
  std::vector<std::string> common_settings() const;
};

}  // namespace tessaly::testing
