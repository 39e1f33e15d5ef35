// A key file of a connection read into a private key for the sign-in: its
// own OpenSSH form, or PuTTY's turned into it; and why one cannot be used.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "problem/problem.h"

struct ssh_key_struct;

namespace tessaly::connect {

// Reads and decodes the key file on the blocking pool: KeyPassphrase when
// the pass phrase is missing or wrong, KeyUnreadable otherwise.
asio::awaitable<Result<std::shared_ptr<ssh_key_struct>>> load_key_file(
    std::string file, std::optional<std::string> passphrase);

// Why a key file could not be used: a pass phrase missing or wrong
// (KeyPassphrase), no such file (Missing), the public half, or no key at all
// (NotAKey, with the decoder's words in `failure`).
Problem key_problem(std::string_view file, bool passphrase_given, std::string_view failure);

}  // namespace tessaly::connect
