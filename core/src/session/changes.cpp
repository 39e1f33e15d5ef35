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
#include "operations/report.h"
#include "paths/paths.h"
#include "session/runner.h"
#include "session/shared.h"

namespace tessaly::session {

namespace {

void note(Shared& shared, const Problem& problem) {
  if (shared.journal()) shared.journal()->note_problem(problem, shared.home());
}

}  // namespace

asio::awaitable<void> apply_changes(Shared& shared, Changes changes) {
  const browse::CacheRef cache = shared.cache();
  if (cache) {
    for (const auto& path : changes.removed) {
      auto [folder, name] = paths::folder_and_name(path);
      if (!name.empty()) browse::cache_update_path(cache, folder, name);
    }
    for (const auto& renaming : changes.renamed) {
      auto [from_folder, from_name] = paths::folder_and_name(renaming.from);
      auto [to_folder, to_name] = paths::folder_and_name(renaming.to);
      if (from_name.empty() || to_name.empty()) continue;
      // Moves the rows, the cached folders under it and the views' paths.
      browse::cache_rename(cache, from_folder, from_name, to_folder, to_name);
      const Bytes from = browse::folder_key(renaming.from);
      const Bytes to = browse::folder_key(renaming.to);
      for (const auto& browser : shared.browsers()) browser->follow_rename(from, to);
    }
    for (const auto& folder : changes.relist) browse::relist_path(cache, folder);
    std::vector<Bytes> refreshed = changes.created;
    refreshed.insert(refreshed.end(), changes.modified.begin(), changes.modified.end());
    co_await refresh_paths(shared, std::move(refreshed));
  }
  co_await changes_for_domains(shared, changes);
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
