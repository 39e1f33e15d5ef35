// From a signed-in SSH connection to a complete live connection of a server
// session: its two SFTP channels, its home folder, and the home as the login
// shell names it.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "sftp/client.h"
#include "ssh/asker.h"
#include "ssh/commands.h"
#include "connect/connect.h"
#include "ssh/connection.h"
#include "store/pwd_form.h"
#include "work/work.h"

namespace tessaly::session {

// A slow or silent login shell delays a connection by at most this much.
inline constexpr std::chrono::seconds PWD_WAIT{5};

// The last non-empty line of pwd's output, when the command ended with status
// 0 and the line is absolute; a carriage return before a line feed is
// dropped. None otherwise.
std::optional<Bytes> pwd_line(const ssh::ShellOutput& output);

// The home pair: the shell's form of the home is taken only when the server
// resolves it to the same folder as the home, so that login files that
// change folder, or leave the shell at "/", never pass for the home's other
// name. Otherwise, and when the command cannot run, both forms are the home.
asio::awaitable<PwdForm> shell_home(std::shared_ptr<ssh::SshConnection> connection,
                                    std::shared_ptr<sftp::SftpClient> sftp, Bytes home);

// Connects through the connector, then opens the channels and finds the
// home. A failure after sign-in says goodbye to the server first.
asio::awaitable<Result<std::shared_ptr<work::LiveConnection>>> after_connect(
    std::shared_ptr<connect::Connector> connector, std::shared_ptr<asker::Questions> questions,
    std::uint64_t generation);

}  // namespace tessaly::session
