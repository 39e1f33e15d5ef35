// A signed-in SSH connection as the rest of the core uses it: remote
// commands framed against login noise, raw exec channels, and goodbye.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "signals/async_lock.h"
#include "signals/signals.h"
#include "ssh/client.h"
#include "ssh/commands.h"
#include "ssh/settings.h"

namespace tessaly::ssh {

class SshConnection {
 public:
  // At most this many commands of run_shell are on the wire at once, unless
  // the server's release needs fewer (its quirks).
  static constexpr std::size_t COMMAND_PERMITS = ssh::COMMAND_PERMITS;

  SshConnection(std::shared_ptr<Client> client, ServerInfo server, SignedInBy signed_in_by,
                ConnectionTimings timings = {});
  // The last holder gone, the connection says goodbye: the client's pump
  // would otherwise keep it open.
  ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // Runs one command through the login shell behind the marker prefix;
  // what the startup files printed before the marker is kept as shell talk,
  // not returned. A non-zero status is no failure. A refused exec, or a
  // channel that ends before the marker came on standard output (the line
  // never ran), is NoCommand: the account may run SFTP only.
  // When `partial` is given, a run cancelled while its output came leaves
  // there what had come so far.
  // A cancel closes the channel; the command then goes on on the server
  // until it ends by itself (sshd signals nothing to a command without a
  // terminal), which commands that change files rely on to finish or clean
  // up. EndCommand also asks sshd to send TERM to the command's processes
  // first: for commands that only read, such as a count over a large tree.
  enum class OnCancel { CloseChannel, EndCommand };
  asio::awaitable<Result<ShellOutput>> run_shell(Bytes command, signals::Node cancel,
                                                 ShellOutput* partial = nullptr,
                                                 OnCancel on_cancel = OnCancel::CloseChannel);
  // An exec channel with the command unchanged, for callers that stream.
  asio::awaitable<Result<std::shared_ptr<Channel>>> open_exec(Bytes command);
  asio::awaitable<void> disconnect();
  // A keepalive that wants a reply, waited for until settled: false when the
  // connection has ended. No time-out of its own.
  asio::awaitable<bool> ping() { return client_->ping(); }

  void keep_shell_talk(BytesView noise) { talk_.keep(noise); }
  std::optional<std::string> shell_talk() const { return talk_.shown(); }
  const ServerInfo& server() const { return server_; }
  SignedInBy signed_in_by() const { return signed_in_by_; }
  const ConnectionTimings& timings() const { return timings_; }
  bool alive() const { return client_->alive(); }
  const std::shared_ptr<Client>& client() const { return client_; }

 private:
  std::shared_ptr<Client> client_;
  ServerInfo server_;
  SignedInBy signed_in_by_;
  ConnectionTimings timings_;
  signals::AsyncLock permits_;
  ShellTalk talk_;
};

}  // namespace tessaly::ssh
