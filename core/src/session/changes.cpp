// Applying an operation's changes to the session: the cache moves item by
// item, the windows' browsers follow renamed folders, and created or
// modified items are asked of the server one entry each.
#include "session/changes.h"

#include <exception>
#include <optional>
#include <utility>

#include "browse/browser.h"
#include "browse/cache.h"
#include "browse/folder_key.h"
#include "paths/paths.h"
#include "session/shared.h"
#include "sftp/sftp.h"

namespace tessaly::session {

namespace {

bool connection_problem(const Problem& problem) {
  return problem.is<Problem::TimedOut>() || problem.is<Problem::Lost>();
}

// One request with the path as its only argument, sent without waiting.
asio::awaitable<Result<sftp::InFlight>> send_path(sftp::SftpClient& client, std::uint8_t type,
                                                  const Bytes& path) {
  sftp::Request request = client.start_request(type, path.size() + 4);
  sftp::wire::put_string(request.packet, path);
  co_return co_await client.request(std::move(request));
}

sftp::Entry entry_from_attrs(BytesView path, const sftp::Attrs& attrs) {
  sftp::Entry entry;
  entry.name = paths::last_name(path);
  entry.modified = attrs.mtime;
  entry.uid = attrs.uid;
  entry.gid = attrs.gid;
  entry.size = attrs.size.value_or(0);
  entry.mode = attrs.permissions ? (*attrs.permissions & sftp::MODE_BITS) : 0;
  entry.type = sftp::item_type(attrs.permissions);
  return entry;
}

// What each path is, a link not followed, with what a link leads to and its
// target as stored; per path its entry or its problem. A time-out or a lost
// channel fails the whole call.
asio::awaitable<Result<std::vector<Result<sftp::Entry>>>> entries_of(
    sftp::SftpClient& client, const std::vector<Bytes>& paths) {
  std::vector<Result<sftp::Entry>> results;
  results.reserve(paths.size());
  for (std::size_t start = 0; start < paths.size(); start += REFRESH_IN_FLIGHT) {
    const std::size_t end = std::min(paths.size(), start + REFRESH_IN_FLIGHT);
    std::vector<sftp::InFlight> sent;
    sent.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      auto out = co_await send_path(client, sftp::fxp::LSTAT, paths[i]);
      if (!out) co_return fail(out.error());
      sent.push_back(std::move(*out));
    }
    struct Link {
      std::size_t index;
      sftp::InFlight stat;
      sftp::InFlight readlink;
    };
    std::vector<Link> links;
    for (std::size_t i = start; i < end; ++i) {
      auto reply = co_await client.await_reply(std::move(sent[i - start]));
      if (!reply) co_return fail(reply.error());
      auto attrs = sftp::expect_attrs(std::move(*reply), paths[i]);
      if (!attrs) {
        if (connection_problem(attrs.error())) co_return fail(attrs.error());
        results.push_back(fail(attrs.error()));
        continue;
      }
      results.push_back(entry_from_attrs(paths[i], *attrs));
      if (results.back()->type != sftp::ItemType::Link) continue;
      auto stat = co_await send_path(client, sftp::fxp::STAT, paths[i]);
      if (!stat) co_return fail(stat.error());
      auto target = co_await send_path(client, sftp::fxp::READLINK, paths[i]);
      if (!target) co_return fail(target.error());
      links.push_back({results.size() - 1, std::move(*stat), std::move(*target)});
    }
    // A broken link keeps no target type; a refused READLINK no target.
    for (auto& link : links) {
      sftp::Entry& entry = *results[link.index];
      auto stat = co_await client.await_reply(std::move(link.stat));
      if (!stat) co_return fail(stat.error());
      if (const auto* a = std::get_if<sftp::reply::Attributes>(&*stat))
        entry.target_type = sftp::item_type(a->attrs.permissions);
      auto target = co_await client.await_reply(std::move(link.readlink));
      if (!target) co_return fail(target.error());
      if (auto* n = std::get_if<sftp::reply::Name>(&*target); n && !n->entries.empty())
        entry.link_target = std::move(n->entries.front().name);
    }
  }
  co_return results;
}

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
  auto live = shared.connection();
  if (!live) {
    note(shared, live.error());
    relist_parents();
    co_return;
  }
  auto entries = co_await entries_of(*(*live)->work, paths);
  if (!entries) {
    if (connection_problem(entries.error()))
      shared.connection_lost((*live)->generation, entries.error());
    note(shared, entries.error());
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
