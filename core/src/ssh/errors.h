// How failures of the SSH client library become the core's problems: during
// the handshake, and on a connection that is up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "problem/problem.h"

namespace tessaly::ssh {

// A failure of the SSH layer as the problem mapping needs to see it.
struct SshError {
  enum class Kind {
    // A wait for the server passed its time.
    TimedOut,
    // The connection is over: the stream ended or failed, the server sent a
    // disconnect, keepalives went unanswered.
    Disconnected,
    // The server declined one request (a channel, a channel or global
    // request) and the connection goes on. Never a reason to reconnect.
    Refused,
    // Anything else: not an SSH server, a broken exchange, a bad signature.
    Other,
  };
  Kind kind = Kind::Other;
  std::string message;
  bool operator==(const SshError&) const = default;
};

// libssh's failure from its error text and code (ssh_get_error,
// ssh_get_error_code). libssh words the end of the stream "Socket error: ..."
// and a disconnect from the server "Received SSH_MSG_DISCONNECT: ..."; it
// gives the code SSH_REQUEST_DENIED only for a request the server declined.
SshError libssh_error(std::string_view text, int code);

// What libssh reports when the server's list of one kind has nothing in
// common with ours: the kind's name in Problem::NoCommonAlgorithm ("Kex",
// "Key", "Cipher", "Mac", "Compression") and the server's names in order.
struct NoMatch {
  std::string kind;
  std::vector<std::string> offered;
  bool operator==(const NoMatch&) const = default;
};

// Reads libssh 0.10's "kex error : no match for method <kind>: server
// [<names>], client [<names>]". libssh cuts its error texts at 1023 bytes: a
// server list cut short keeps only the names that arrived whole.
std::optional<NoMatch> no_match(std::string_view text);

// A failure during the handshake with the server at host and port: no
// algorithm in common gives NoCommonAlgorithm, a time-out TimedOut, an ended
// connection Lost with the error's text, anything else NotSsh.
Problem handshake_problem(const SshError& error, std::string_view host, std::uint16_t port);

// A failure of a channel or of the connection once it is up: a time-out gives
// TimedOut; a request the server declined gives `refused` (the caller's
// problem for it, such as NoCommand or NoSftp), since the connection still
// lives and must not be reported lost; anything else Lost with the error's
// text.
Problem problem_of(const SshError& error, Problem refused);

}  // namespace tessaly::ssh
