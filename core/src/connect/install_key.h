// A public key added to the server account's authorized keys over a
// signed-in connection: the store's command, run through the login shell.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "problem/problem.h"
#include "ssh/connection.h"

namespace tessaly::connect {

// Runs the installation command of the public key line once on the
// connection: nothing runs for a text that is not one public key; a key the
// file holds already, under any comment, adds nothing.
asio::awaitable<Result<void>> install_public_key(std::shared_ptr<ssh::SshConnection> connection,
                                                 std::string public_key);

}  // namespace tessaly::connect
