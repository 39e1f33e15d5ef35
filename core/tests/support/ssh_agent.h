// OpenSSH's ssh-agent for tests, on a socket in its own temporary folder;
// user certificates made with ssh-keygen; and agent sockets nobody serves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/sshd_tools.h"
#include "support/temp_dir.h"

namespace tessaly::testing {

class SshAgent {
 public:
  // Starts `ssh-agent -D -a <socket>` and returns once it answers. Throws
  // std::runtime_error when it cannot be started.
  SshAgent();
  // Stops the agent; its socket goes with its folder.
  ~SshAgent();
  SshAgent(const SshAgent&) = delete;
  SshAgent& operator=(const SshAgent&) = delete;

  const std::filesystem::path& socket() const { return socket_; }
  pid_t pid() const { return agent_->pid(); }
  // What a client needs to find it: SSH_AUTH_SOCK=<socket>.
  ProcessOptions environment() const;

  // ssh-add of a private key file; a certificate at "<key>-cert.pub" goes
  // in with it. Throws std::runtime_error when ssh-add fails.
  void add(const std::filesystem::path& private_key);
  void add(const KeyFiles& key) { add(key.private_key); }
  // The fingerprints the agent lists (ssh-add -l -E sha256), certificates
  // included; empty when it holds no key.
  std::vector<std::string> fingerprints() const;
  // The full listing lines ("256 SHA256:... comment (ED25519-CERT)").
  std::vector<std::string> listing() const;
  // ssh-add -D.
  void remove_all();

 private:
  TempDir folder_;
  std::filesystem::path socket_;
  std::unique_ptr<ChildProcess> agent_;
};

// Signs key's public half with the CA key: "<key>-cert.pub" beside the plain
// key, where ssh and ssh-add look for it. validity is ssh-keygen's -V
// ("+1h", "-2d:-1d" for one that has run out); empty means forever.
std::filesystem::path certify_key(const KeyFiles& ca, const KeyFiles& key,
                                  std::string_view identity,
                                  const std::vector<std::string>& principals,
                                  std::string_view validity = {});

// A socket file at path that nobody listens on, as a crashed agent leaves
// behind: connecting to it is refused.
std::filesystem::path make_dead_agent_socket(const std::filesystem::path& path);

}  // namespace tessaly::testing
