// What an item on the server holds: a folder's size and its files and
// folders at any depth, counted by one shell command.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "bytes/bytes.h"
#include "operations/commands/commands.h"
#include "operations/folder_size.h"
#include "problem/problem.h"
#include "signals/signals.h"

namespace tessaly::ssh {
class SshConnection;
}

namespace tessaly::info {

// The count of the folder at `path` (a link to a folder counts as the
// folder it leads to): du's total and find's batches of files and folders.
commands::ShellCommand folder_size_command(BytesView path);

// The count read from the command's standard output; none when no size
// line came.
std::optional<FolderSize> read_folder_size(BytesView output);

// Counts the folder on the server, watching the cancellation node while the
// command runs. Parts that may not be read leave the totals of what was
// reached; a folder that cannot be counted at all gives the problem its
// words name (Missing, Denied, ...).
asio::awaitable<Result<FolderSize>> folder_size(std::shared_ptr<ssh::SshConnection> connection,
                                                Bytes path, signals::Node cancel);

// The weight of the folder at `path` as a deletion counts it, by one find
// whose items ls describes, summed on the server into one line.
commands::ShellCommand folder_weight_command(BytesView path);
// The weight read from the command's standard output; none when its line did
// not come or the folder itself was not reached.
std::optional<FolderWeight> read_folder_weight(BytesView output);
// Weighs the folder on the server, watching the cancellation node. Parts
// that may not be read leave the totals of what was reached; a folder that
// cannot be reached at all gives the problem its words name.
asio::awaitable<Result<FolderWeight>> folder_weight(std::shared_ptr<ssh::SshConnection> connection,
                                                    Bytes path, signals::Node cancel);

}  // namespace tessaly::info
