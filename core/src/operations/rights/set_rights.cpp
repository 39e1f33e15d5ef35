// Rights: each item looked at, guarded, the folders' insides changed by one
// batched run of find commands, then each item's own mode set; the SFTP
// requests go out in groups, never one round trip per item.
#include "operations/rights/set_rights.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "operations/commands/commands.h"
#include "operations/sensitive.h"
#include "paths/paths.h"
#include "sftp/client.h"

namespace tessaly::rights {

namespace {

constexpr std::uint32_t TYPE_MASK = 0170000;
constexpr std::uint32_t FOLDER_TYPE = 0040000;
constexpr std::uint32_t LINK_TYPE = 0120000;
constexpr std::uint32_t SPECIAL_BITS = 07000;
constexpr std::uint32_t PERMISSION_BITS = 0777;
constexpr std::uint32_t OPENS_WRITE = 0022;

struct Item {
  Bytes path;
  std::uint32_t mode = 0;
  Bytes real;
  bool folder() const { return (mode & TYPE_MASK) == FOLDER_TYPE; }
  bool link() const { return (mode & TYPE_MASK) == LINK_TYPE; }
};

bool opens(std::optional<std::uint32_t> mode) { return mode && (*mode & OPENS_WRITE) != 0; }

// The guard of one item: true when it goes on, else its refusal is in the
// report.
bool guard(const Item& item, BytesView home, const RightsChange& change, bool inside,
           bool opens_inside, OperationReport& report) {
  if (home.empty()) return true;
  const Bytes keys = paths::join(home, ".ssh");
  bool touches_keys = false;
  if (item.folder())
    for (const Bytes* path : {&item.path, &item.real})
      touches_keys = touches_keys || paths::is_within(keys, *path) || paths::is_within(*path, keys);
  if (item.folder() && inside &&
      (paths::inside(item.path, home) || paths::inside(item.real, home))) {
    operations::fail_item(report, item.path, Problem::InsideHome{item.path});
    return false;
  }
  if (change.mode && (sensitive::opens_key_access(item.path, home, *change.mode) ||
                      sensitive::opens_key_access(item.real, home, *change.mode))) {
    operations::fail_item(report, item.path, Problem::KeyAccessRights{item.path});
    return false;
  }
  if (touches_keys && opens_inside) {
    operations::fail_item(report, item.path, Problem::KeyAccessRights{item.path});
    return false;
  }
  return true;
}

}  // namespace

Bytes web_command(BytesView folder) {
  Bytes command("find ");
  paths::command_arg(command, paths::find_start(paths::trim(folder)));
  Bytes exclusions;
  for (auto name : SITE_PRIVATE) exclusions.append("! -name ").append(name).append(" ");
  command.append("-mindepth 1 \\( -type d -exec chmod 755 {} + \\) -o \\( -type f ");
  command.append(exclusions);
  command.append("-perm -100 -exec chmod 755 {} + \\) -o \\( -type f ");
  command.append(exclusions);
  command.append("-exec chmod 644 {} + \\)");
  return command;
}

asio::awaitable<Result<OperationReport>> set_rights(const work::Context& context,
                                                    signals::Node cancel, std::vector<Bytes> paths,
                                                    Bytes home, RightsChange change) {
  auto& sftp = context.sftp();
  OperationReport report;
  auto looked = co_await operations::join_bounded(sftp, paths);
  if (!looked) co_return fail(looked.error());
  std::vector<Item> items;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto& attrs = (*looked)[i];
    if (!attrs) {
      operations::fail_item(report, paths[i], attrs.error());
      continue;
    }
    items.push_back({paths[i], attrs->permissions.value_or(0), paths[i]});
  }

  const bool inside = change.inside_files || change.inside_folders;
  const bool opens_inside = opens(change.inside_files) || opens(change.inside_folders);

  // Real paths, for the guard to see through links; one refused leaves the
  // given path. An item that is no link is where its folder really is,
  // under its own name: its folder is asked once for all the items it
  // holds, a link alone for itself.
  if (!home.empty()) {
    std::vector<Bytes> asked;
    std::vector<std::size_t> asked_for(items.size());  // the answer each item reads
    std::vector<Bytes> names(items.size());  // empty: the item's own answer
    std::map<Bytes, std::size_t> folders;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto [folder, name] = paths::folder_and_name(items[i].path);
      const bool plain = !items[i].link() && !folder.empty() && !name.empty() && name != "." && name != "..";
      if (!plain) {
        asked_for[i] = asked.size();
        asked.push_back(items[i].path);
        continue;
      }
      auto [at, added] = folders.try_emplace(folder, asked.size());
      if (added) asked.push_back(std::move(folder));
      asked_for[i] = at->second;
      names[i] = std::move(name);
    }
    auto reals = co_await sftp.realpath_all(std::move(asked));
    if (!reals) co_return fail(reals.error());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto& real = (*reals)[asked_for[i]];
      if (!real) continue;
      items[i].real = names[i].empty() ? *real : paths::join(*real, names[i]);
    }
  }

  std::vector<Item> kept;
  for (auto& item : items)
    if (guard(item, home, change, inside, opens_inside, report)) kept.push_back(std::move(item));

  // The folders' insides, one command each.
  std::vector<std::optional<Problem>> folder_problem(kept.size());
  if (inside) {
    std::vector<std::size_t> folders;
    std::vector<Bytes> commands;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!kept[i].folder()) continue;
      std::optional<Bytes> command =
          change.web ? std::optional<Bytes>(web_command(kept[i].path))
                     : chmod_command(kept[i].path, change.inside_files, change.inside_folders);
      if (!command) continue;
      folders.push_back(i);
      commands.push_back(std::move(*command));
    }
    if (!commands.empty()) {
      std::vector<std::string> tools = {"find"};
      // A stop ends the find under way: what it changed stays changed, the
      // rest as it was.
      auto run = co_await operations::run_command(context.live()->ssh, cancel, std::move(tools),
                                                  std::move(commands),
                                                  operations::OnCancel::EndCommand);
      for (std::size_t k = 0; k < folders.size(); ++k) {
        const Item& folder = kept[folders[k]];
        if (k < run.results.size()) {
          report.changes.relist.push_back(folder.path);
          const auto& result = run.results[k];
          if (result.status != 0)
            folder_problem[folders[k]] =
                commands::problem_of("chmod", folder.path, result.status, result.output);
        } else if (run.stopped) {
          if (run.stopped->connection_gone()) co_return fail(*run.stopped);
          folder_problem[folders[k]] = *run.stopped;
          if (run.stopped->is<Problem::Cancelled>()) {
            report.stopped = true;
            // Its find may have changed part of what it holds.
            if (k == run.results.size()) report.changes.relist.push_back(folder.path);
          }
        }
      }
    }
  }

  std::vector<const Item*> remaining;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (folder_problem[i])
      operations::fail_item(report, kept[i].path, *folder_problem[i]);
    else
      remaining.push_back(&kept[i]);
  }

  if (!change.mode) {
    for (const Item* item : remaining) report.done.push_back(item->path);
    co_return report;
  }
  // The items' own modes, one group of requests at a time; a stop leaves
  // the items of the groups not sent as they are.
  for (std::size_t start = 0; start < remaining.size(); start += sftp::LOOKUP_BATCH) {
    if (cancel->is_cancelled()) {
      for (std::size_t i = start; i < remaining.size(); ++i) report.skipped.push_back(remaining[i]->path);
      report.stopped = true;
      break;
    }
    const std::size_t end = std::min(remaining.size(), start + sftp::LOOKUP_BATCH);
    std::vector<std::pair<Bytes, std::uint32_t>> modes;
    // The type bits the look gave, for all but links, which SETSTAT follows.
    std::vector<std::optional<std::uint32_t>> types;
    modes.reserve(end - start);
    types.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      const Item* item = remaining[i];
      const std::uint32_t mode =
          change.exact || (*change.mode & SPECIAL_BITS) != 0
              ? (*change.mode & 07777)
              : (*change.mode & PERMISSION_BITS) | (item->mode & SPECIAL_BITS);
      modes.emplace_back(item->path, mode);
      types.push_back(item->link() || (item->mode & TYPE_MASK) == 0 ? std::nullopt
                                                                       : std::optional<std::uint32_t>(item->mode & TYPE_MASK));
    }
    auto set = co_await sftp.set_mode_all(std::move(modes), std::move(types));
    if (!set) co_return fail(set.error());
    for (std::size_t i = start; i < end; ++i) {
      const Bytes& path = remaining[i]->path;
      if (!(*set)[i - start]) {
        operations::fail_item(report, path, (*set)[i - start].error());
        continue;
      }
      report.done.push_back(path);
      report.changes.modified.push_back(path);
    }
  }
  co_return report;
}

}  // namespace tessaly::rights
