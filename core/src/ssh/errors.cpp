#include "ssh/errors.h"

#include <libssh/libssh.h>

namespace tessaly::ssh {
namespace {

constexpr std::string_view NO_MATCH = "kex error : no match for method ";
constexpr std::string_view SERVER_LIST = ": server [";
constexpr std::string_view CLIENT_LIST = "], client [";

// libssh's names of the lists of a key exchange, each with the kind that
// NoCommonAlgorithm gives it.
constexpr struct {
  std::string_view description;
  std::string_view kind;
} LIST_KINDS[] = {
    {"kex algos", "Kex"},
    {"server host key algo", "Key"},
    {"encryption client->server", "Cipher"},
    {"encryption server->client", "Cipher"},
    {"mac algo client->server", "Mac"},
    {"mac algo server->client", "Mac"},
    {"compression algo client->server", "Compression"},
    {"compression algo server->client", "Compression"},
};

std::vector<std::string> split_names(std::string_view list) {
  std::vector<std::string> names;
  if (list.empty()) return names;
  for (;;) {
    const std::size_t comma = list.find(',');
    names.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return names;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

SshError libssh_error(std::string_view text, int code) {
  SshError::Kind kind = SshError::Kind::Other;
  if (text.starts_with("Socket error:") || text.starts_with("Received SSH_MSG_DISCONNECT:")) {
    kind = SshError::Kind::Disconnected;
  } else if (code == SSH_REQUEST_DENIED) {
    kind = SshError::Kind::Refused;
  }
  return {kind, std::string(text)};
}

std::optional<NoMatch> no_match(std::string_view text) {
  if (!text.starts_with(NO_MATCH)) return std::nullopt;
  text.remove_prefix(NO_MATCH.size());
  for (const auto& list : LIST_KINDS) {
    if (!text.starts_with(list.description) ||
        !text.substr(list.description.size()).starts_with(SERVER_LIST))
      continue;
    std::string_view names = text.substr(list.description.size() + SERVER_LIST.size());
    // The client's list is ours and never holds the separator; the server's
    // may, so the last one ends it.
    const std::size_t end = names.rfind(CLIENT_LIST);
    if (end != std::string_view::npos) {
      return NoMatch{std::string(list.kind), split_names(names.substr(0, end))};
    }
    // Cut short inside the separator, whose comma is no name's end: the
    // name before it may be whole or end in the separator's "]", so it
    // cannot be told and goes with it.
    for (std::size_t kept = CLIENT_LIST.size() - 1; kept >= 2; --kept) {
      if (names.ends_with(CLIENT_LIST.substr(0, kept))) {
        names.remove_suffix(kept);
        break;
      }
    }
    // Cut short: the last name may be a part of one.
    const std::size_t last_comma = names.rfind(',');
    names = last_comma == std::string_view::npos ? std::string_view() : names.substr(0, last_comma);
    return NoMatch{std::string(list.kind), split_names(names)};
  }
  return std::nullopt;
}

Problem handshake_problem(const SshError& error, std::string_view host, std::uint16_t port) {
  if (auto found = no_match(error.message)) {
    return Problem::NoCommonAlgorithm{std::string(host), std::move(found->kind),
                                      std::move(found->offered)};
  }
  switch (error.kind) {
    case SshError::Kind::TimedOut:
      return Problem::TimedOut{};
    case SshError::Kind::Disconnected:
      return Problem::Lost{error.message};
    case SshError::Kind::Refused:
    case SshError::Kind::Other:
      break;
  }
  return Problem::NotSsh{std::string(host), port, error.message};
}

Problem problem_of(const SshError& error, Problem refused) {
  switch (error.kind) {
    case SshError::Kind::TimedOut:
      return Problem::TimedOut{};
    case SshError::Kind::Refused:
      return refused;
    case SshError::Kind::Disconnected:
    case SshError::Kind::Other:
      break;
  }
  return Problem::Lost{error.message};
}

}  // namespace tessaly::ssh
