// Signing in once the server's key is accepted: by password (with
// keyboard-interactive as its second way), by a key file, or with the agent.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "problem/problem.h"
#include "ssh/asker.h"
#include "ssh/client.h"

namespace tessaly::ssh {

// A sign-in answers at most this many keyboard-interactive pages; the next
// one ends it as refused.
inline constexpr int KBDINT_REQUEST_LIMIT = 4;

// What a sign-in is given.
struct Credentials {
  struct Password {
    std::string password;
  };
  struct KeyFile {
    std::string file;
    std::optional<std::string> passphrase;  // none: try the key without one
  };
  struct Agent {};
  std::variant<Password, KeyFile, Agent> value;
};

// Signs `user` in by the way the credentials give. Every wait on the server
// ends at the deadline (TimedOut), which a sign-in question moves later by
// the time it waited for the user. `questions` absent: prompts of a second
// factor give SecondFactorAsked.
asio::awaitable<Result<SignedInBy>> sign_in(std::shared_ptr<Client> client, std::string user,
                                            Credentials credentials,
                                            std::shared_ptr<asker::Questions> questions,
                                            Clock::time_point deadline);

// Why a key file could not be used: a pass phrase missing or wrong
// (KeyPassphrase), no such file (Missing), the public half, or no key at all
// (NotAKey, with the decoder's words in `failure`).
Problem key_problem(std::string_view file, bool passphrase_given, std::string_view failure);

}  // namespace tessaly::ssh
