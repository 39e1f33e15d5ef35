// Signing in once the server's key is accepted: by password (with
// keyboard-interactive as its second way), by a private key, or with the agent.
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
  // A private key decoded already: the key file is read above the transport.
  struct Key {
    std::shared_ptr<ssh_key_struct> key;
  };
  struct Agent {};
  std::variant<Password, Key, Agent> value;
};

// Signs `user` in by the way the credentials give. Every wait on the server
// ends at the deadline (TimedOut), which a sign-in question moves later by
// the time it waited for the user. `questions` absent: prompts of a second
// factor give SecondFactorAsked.
asio::awaitable<Result<SignedInBy>> sign_in(std::shared_ptr<Client> client, std::string user,
                                            Credentials credentials,
                                            std::shared_ptr<asker::Questions> questions,
                                            Clock::time_point deadline);

}  // namespace tessaly::ssh
