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

// Applies an operation's changes, item by item: renamed items move with
// their ids, views and edits, and a renamed folder with the history entries,
// the synchronisation points, bookmarks and last folder under it; removed
// paths leave the cache and forget the domains under them (an edit there
// with changes not sent is kept unsent); created and modified paths are
// refreshed from the server, the relist folders listed again (or marked
// stale); the domains under moved folders are found again. Windows hear
// domains_changed once at the end when the domains changed.
asio::awaitable<void> apply_changes(Shared& shared, Changes changes);

// Asks the server for the entries of the paths and puts each into its
// folder's rows; a path gone from the server leaves the cache, and any other
// failure lists its folder again when shown.
asio::awaitable<void> refresh_paths(Shared& shared, std::vector<Bytes> paths);

// Where web domains and site checks follow the changed paths: the domains
// under each moved folder found again where it now is (a failure noted in
// the journal), and the pending checks of the sites touched. Called by
// apply_changes once the cache, views, history, edits and store are in
// step; whether the kept domains changed (the windows are told by the
// caller).
asio::awaitable<bool> changes_for_domains(Shared& shared, const Changes& changes,
                                          const std::vector<Renaming>& folder_renamings);

// Records the session-wide show-hidden value in the stored connection, in a
// task of its own; a failure goes to the journal.
void record_show_hidden(const std::shared_ptr<Shared>& shared, bool show);

}  // namespace tessaly::session
