// What an item on the server holds: a folder's size and its files and
// folders at any depth, counted by one shell command.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "browse/order.h"
#include "bytes/bytes.h"
#include "domains/domain.h"
#include "domains/session_domains.h"
#include "domains/web_address.h"
#include "operations/commands/commands.h"
#include "operations/folder_size.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "work/work.h"

namespace tessaly::ssh {
class SshConnection;
}

namespace tessaly {

// What the information panel shows of an item.
struct ItemInfo {
  Bytes path;           // as asked
  std::string display;  // the path to read
  // A link is classed by what it leads to.
  browse::RowKind kind = browse::RowKind::File;
  std::uint64_t size = 0;
  std::uint32_t rights = 0;  // the twelve mode bits
  // Their names when the server says them, else their numbers; empty when
  // the server gave no numbers.
  std::string owner;
  std::string group;
  std::optional<std::int64_t> modified;
  std::optional<std::int64_t> accessed;
  std::optional<std::string> link;  // what a link says it leads to
  std::optional<Domain> domain;     // the web domain holding the item
  std::optional<WebAddress> web_address;
  bool edited = false;  // open in an editor of the session
  bool operator==(const ItemInfo&) const = default;
};

}  // namespace tessaly

namespace tessaly::info {

// What the item at `path` is, a link not followed: its attributes, what a
// link leads to and says, its owner's and group's names (from the server's
// extension, else from its folder's listing, else their numbers), the
// session's domain holding it with its web address, and whether one of the
// edited paths is it.
asio::awaitable<Result<ItemInfo>> item_info(const work::Context& context, Bytes path,
                                            const domains::SessionDomains& domains,
                                            std::vector<Bytes> edited);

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
