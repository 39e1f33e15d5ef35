// Keeping what the session holds by path in step with what the app itself
// changed on the server: the browser cache, every window's views and
// history, and the stored connection's show-hidden setting.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <vector>

#include "bytes/bytes.h"
#include "operations/changes.h"

namespace tessaly::session {

class Shared;

// Applies an operation's changes, item by item: removed paths leave the
// cache, renamed ones move with their ids, views and history entries, the
// relist folders are listed again (or marked stale), and created and
// modified paths are refreshed from the server.
asio::awaitable<void> apply_changes(Shared& shared, Changes changes);

// Asks the server for the entries of the paths and puts each into its
// folder's rows; a path gone from the server leaves the cache, and any other
// failure lists its folder again when shown.
asio::awaitable<void> refresh_paths(Shared& shared, std::vector<Bytes> paths);

// Where web domains and site checks follow the changed paths: a domain
// folder renamed or moved, and the pending checks of the sites touched.
// Called by apply_changes once the cache, views and history are in step.
asio::awaitable<void> changes_for_domains(Shared& shared, const Changes& changes);

// Records the session-wide show-hidden value in the stored connection, in a
// task of its own; a failure goes to the journal.
void record_show_hidden(const std::shared_ptr<Shared>& shared, bool show);

}  // namespace tessaly::session
