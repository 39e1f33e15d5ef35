// The session's server operations, each run through the operation runner
// (the live connection taken first, a failure settled once). The read-only
// guard is the caller's.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "bytes/bytes.h"
#include "operations/commands/commands.h"
#include "operations/folder_size.h"
#include "operations/info/info.h"
#include "problem/problem.h"
#include "signals/signals.h"

namespace tessaly::session {

class Shared;

// The server's tools from the session's cell, probed on first need. The
// connection is taken first: while the session reconnects, this fails even
// with the cell filled.
asio::awaitable<Result<ServerTools>> tools(std::shared_ptr<Shared> shared);

// Adds the public key line to the account's authorized keys unless they
// hold the key already.
asio::awaitable<Result<void>> install_public_key(std::shared_ptr<Shared> shared,
                                                 std::string public_key);

// A new folder, or a new empty file, named as the user typed it: its path.
// Every window showing the folder gets the new row without a listing.
asio::awaitable<Result<Bytes>> make_folder(std::shared_ptr<Shared> shared, Bytes folder,
                                           std::string name);
asio::awaitable<Result<Bytes>> create_text_file(std::shared_ptr<Shared> shared, Bytes folder,
                                                std::string name);
// The item under the name the user typed, in its folder: its new path. The
// views, histories, domains and bookmarks follow before this returns.
asio::awaitable<Result<Bytes>> rename(std::shared_ptr<Shared> shared, Bytes path, std::string name);
// The same under a name given as the server's bytes, used as they are.
asio::awaitable<Result<Bytes>> rename_exact(std::shared_ptr<Shared> shared, Bytes path, Bytes name);

// What the item is, for the information panel, with the session's domain
// that holds it.
asio::awaitable<Result<ItemInfo>> info(std::shared_ptr<Shared> shared, Bytes path);
// What the folder holds, counted on the server by one command.
asio::awaitable<Result<FolderSize>> folder_size(std::shared_ptr<Shared> shared, Bytes path,
                                                signals::Node cancel);

}  // namespace tessaly::session
