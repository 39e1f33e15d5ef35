// The session's side of its edits: the host through which an edit reaches
// the session's live connection, holding the session weakly so that an edit
// never keeps a closed session alive.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "edit/live.h"
#include "work/work.h"

namespace tessaly::session {

class Shared;

// The download of one server file to a local path over a live connection,
// as the transfer engine does it (a partial file beside it that takes the
// server's time and is renamed over it).
using EditFetch = std::function<asio::awaitable<Result<std::uint64_t>>(
    std::shared_ptr<work::LiveConnection>, Bytes, std::filesystem::path, signals::Node)>;

// The host of the session's edits: the live connection's server (its STAT
// on the connection's work client, its downloads by `fetch`), the wait for
// the next one, and a cut told against the connection it happened on.
std::shared_ptr<edit::EditHost> make_edit_host(const std::shared_ptr<Shared>& shared,
                                               EditFetch fetch);

}  // namespace tessaly::session
