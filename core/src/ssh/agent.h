// Signing in with the keys of the user's SSH agent, the one SSH_AUTH_SOCK
// names: its identities are offered to the server one after the other, in
// the agent's order, and the agent signs; no private key passes through us.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "ssh/client.h"

namespace tessaly::ssh {

// The agent protocol's messages that we speak.
inline constexpr std::uint8_t AGENT_FAILURE = 5;
inline constexpr std::uint8_t AGENTC_REQUEST_IDENTITIES = 11;
inline constexpr std::uint8_t AGENT_IDENTITIES_ANSWER = 12;
inline constexpr std::uint8_t AGENTC_SIGN_REQUEST = 13;
inline constexpr std::uint8_t AGENT_SIGN_RESPONSE = 14;
// Far above any answer of a real agent; a longer message is refused unread.
inline constexpr std::uint32_t AGENT_MESSAGE_LIMIT = 256 * 1024;
// How long one answer of the agent is waited for.
inline constexpr std::chrono::seconds AGENT_ANSWER_WAIT{10};

struct AgentIdentity {
  Bytes blob;            // the public key blob
  std::string comment;
  std::string key_type;  // the blob's own name: "ssh-ed25519", "ssh-rsa-cert-v01@openssh.com", ...
  bool certificate() const;
  bool operator==(const AgentIdentity&) const = default;
};

// The identities of an SSH_AGENT_IDENTITIES_ANSWER, its body after the
// message type; none when the body is not one.
std::optional<std::vector<AgentIdentity>> read_identities(BytesView body);

// AgentUnavailable with the failure's words.
Problem agent_problem(std::string message);

// Asks the agent at socket_path for its identities (blocking, bounded by
// AGENT_ANSWER_WAIT per exchange).
Result<std::vector<AgentIdentity>> list_agent_identities(const std::string& socket_path);

// Offers each plain identity of the agent, certificates never, until the
// server accepts one: SignedInBy::Agent. A key the server refuses or the agent
// cannot sign with is passed over; every key passed over ends in LoginRefused
// by Agent. The agent unreachable: AgentUnavailable. A failure of the
// connection ends it with that failure; the deadline passing, TimedOut.
asio::awaitable<Result<SignedInBy>> sign_in_with_agent(std::shared_ptr<Client> client,
                                                       std::string user,
                                                       Clock::time_point deadline);

}  // namespace tessaly::ssh
