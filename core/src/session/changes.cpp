// Applying an operation's changes to the session: the cache moves item by
// item, the windows' browsers follow renamed folders, and created or
// modified items are asked of the server, one entry each.
#include "session/changes.h"

#include <exception>
#include <optional>
#include <utility>

#include "browse/browser.h"
#include "browse/cache.h"
#include "browse/folder_key.h"
#include "domains/session_domains.h"
#include "operations/report.h"
#include "paths/paths.h"
#include "sftp/client.h"
#include "session/runner.h"
#include "session/domains.h"
#include "session/shared.h"
#include "store/connection_rules.h"

namespace tessaly::session {

namespace {

void note(Shared& shared, const Problem& problem) {
  if (shared.journal()) shared.journal()->note_problem(problem, shared.home());
}

}  // namespace

namespace {

// Whether the item that took the renaming's new path is a folder (a link
// to one is not): by its cached row when the cache knows it, else by an
// LSTAT of its new path. A failed LSTAT counts as not a folder.
asio::awaitable<bool> renamed_folder(Shared& shared, const Renaming& renaming) {
  auto [folder, name] = paths::folder_and_name(renaming.from);
  if (shared.cache())
    if (auto row = browse::cached_entry(shared.cache(), folder, name))
      co_return row->type == sftp::ItemType::Folder;
  auto live = shared.live();
  if (!live) co_return false;
  Bytes asked = renaming.to;
  auto attrs = co_await live->work->lstat(std::move(asked));
  co_return attrs && attrs->permissions && (*attrs->permissions & 0xF000) == 0x4000;
}

// The stored connection's synchronisation points, bookmarks and last folder
// follow a folder the app moved; every window hears of the changed record.
// A store that cannot be written leaves them where they were, unsaid.
asio::awaitable<void> follow_in_store(Shared& shared, const Renaming& renaming) {
  const std::shared_ptr<Store>& store = shared.store();
  if (!store) co_return;
  const std::string id = shared.id();
  auto current = store->connection(id);
  if (!current || !connections::follow_move(*current, renaming.from, renaming.to)) co_return;
  std::optional<Connection> saved;
  auto change = [&](std::vector<Connection>& list) -> Result<void> {
    for (Connection& connection : list)
      if (connection.id == id) {
        connections::follow_move(connection, renaming.from, renaming.to);
        saved = connection;
        return {};
      }
    return fail(Problem::ConnectionUnknown{id});
  };
  auto written = co_await store->change_connections(std::move(change));
  if (written && saved) shared.tell_connection_changed(std::move(*saved));
}

}  // namespace

asio::awaitable<void> apply_changes(Shared& shared, Changes changes) {
  const browse::CacheRef cache = shared.cache();
  const EditFollowers edits = shared.edit_followers();
  std::vector<Renaming> folder_renamings;
  for (const auto& renaming : changes.renamed) {
    auto [from_folder, from_name] = paths::folder_and_name(renaming.from);
    auto [to_folder, to_name] = paths::folder_and_name(renaming.to);
    if (from_name.empty() || to_name.empty()) continue;
    const bool is_folder = co_await renamed_folder(shared, renaming);
    // Moves the rows, the cached folders under it and the views' paths.
    if (cache) browse::cache_rename(cache, from_folder, from_name, to_folder, to_name);
    if (edits.moved) co_await edits.moved(renaming);
    if (!is_folder) continue;
    const Bytes from = browse::folder_key(renaming.from);
    const Bytes to = browse::folder_key(renaming.to);
    for (const auto& browser : shared.browsers()) browser->follow_rename(from, to);
    folder_renamings.push_back(renaming);
    co_await follow_in_store(shared, renaming);
  }
  bool domains_changed = false;
  for (const auto& path : changes.removed) {
    auto [folder, name] = paths::folder_and_name(path);
    if (cache && !name.empty()) browse::cache_update_path(cache, folder, name);
    if (edits.removed) co_await edits.removed(path);
    domains_changed = !domains::forget_within(*shared.domains(), path, cache).empty() || domains_changed;
  }
  if (cache) {
    std::vector<Bytes> refreshed = changes.created;
    refreshed.insert(refreshed.end(), changes.modified.begin(), changes.modified.end());
    co_await refresh_paths(shared, std::move(refreshed));
    for (const auto& folder : changes.relist) browse::relist_path(cache, folder);
  }
  domains_changed = co_await changes_for_domains(shared, changes, folder_renamings) || domains_changed;
  if (domains_changed) tell_domains_changed(shared);
}

asio::awaitable<void> refresh_paths(Shared& shared, std::vector<Bytes> paths) {
  const browse::CacheRef cache = shared.cache();
  std::erase_if(paths, [](const Bytes& path) { return !paths::names_item(path); });
  if (!cache || paths.empty()) co_return;
  auto relist_parents = [&cache, &paths] {
    for (const auto& path : paths)
      browse::relist_if_shown(cache, paths::folder_and_name(path).first);
  };
  auto context = work_context(shared.shared_from_this());
  if (!context) {
    relist_parents();
    co_return;
  }
  auto entries = co_await operations::entries_of(context->sftp(), paths);
  if (!entries) {
    context->report(entries.error());
    relist_parents();
    co_return;
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto [folder, name] = paths::folder_and_name(paths[i]);
    auto& entry = (*entries)[i];
    if (entry) {
      browse::cache_put_entry(cache, folder, std::move(*entry));
    } else if (entry.error().is<Problem::Missing>()) {
      browse::cache_update_path(cache, folder, name);
    } else {
      note(shared, entry.error());
      browse::relist_if_shown(cache, folder);
    }
  }
}

void record_show_hidden(const std::shared_ptr<Shared>& shared, bool show) {
  if (!shared || !shared->store() || !shared->cache()) return;
  auto task = [shared, show]() -> asio::awaitable<void> {
    const std::string id = shared->id();
    auto change = [&id, show](std::vector<Connection>& list) -> Result<void> {
      for (auto& connection : list)
        if (connection.id == id) {
          connection.show_hidden = show;
          return {};
        }
      return fail(Problem::ConnectionUnknown{id});
    };
    auto written = co_await shared->store()->change_connections(std::move(change));
    if (!written) note(*shared, written.error());
  };
  shared->cache()->runtime().spawn(std::move(task), [](std::exception_ptr) {});
}

}  // namespace tessaly::session
