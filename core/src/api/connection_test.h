// A connection tried from the connection editor, saved or not, and a public
// key installed from it: each makes one SSH connection of its own, through
// the same flow and questions as a session, and closes it. Neither joins a
// session nor touches the list of connections or the keychain; a server key
// the user trusts on the way is kept among the known hosts.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "bytes/bytes.h"
#include "operations/commands/commands.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "ssh/asker.h"
#include "ssh/settings.h"
#include "store/connection.h"
#include "store/store.h"

namespace tessaly {

// What a connection test found.
struct TestReport {
  SignedInBy signed_in_by = SignedInBy::Password;
  ssh::ServerInfo server;
  Bytes home;  // the server's realpath of "."
  ServerTools tools;
  bool operator==(const TestReport&) const = default;
};

namespace api {

// `secret` is what the form holds: the key's pass phrase for a key file,
// else the password. A connection that cannot be saved as it stands fails
// with ConnectionInvalid before anything reaches the network (a name that
// another connection bears is no fault here). A null asker answers nothing:
// what would be asked fails the call. Once `cancel` is cancelled nothing
// more is asked, and the call ends at its next step with Cancelled, its
// connection closed.
asio::awaitable<Result<TestReport>> test_connection(std::shared_ptr<Store> store,
                                                    ssh::Timings timings, Connection connection,
                                                    std::optional<std::string> secret,
                                                    std::shared_ptr<asker::Asker> asker,
                                                    signals::Node cancel);

// The public key line added to the account's ~/.ssh/authorized_keys unless
// the key stands there already. The key text is looked at only once the
// connection is made.
asio::awaitable<Result<void>> install_public_key(std::shared_ptr<Store> store,
                                                 ssh::Timings timings, Connection connection,
                                                 std::optional<std::string> secret,
                                                 std::shared_ptr<asker::Asker> asker,
                                                 std::string public_key);

}  // namespace api
}  // namespace tessaly
