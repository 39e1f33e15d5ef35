// Deletion and emptying counts from the browser cache, and on the server
// when the cache does not know everything.
#include "operations/counting.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "names/names.h"
#include "operations/info/info.h"
#include "paths/paths.h"
#include "sftp/client.h"

namespace tessaly::operations {

namespace {

std::uint32_t clamp32(std::uint64_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

asio::awaitable<Result<FolderSize>> size_on_server(const work::Context& context, Bytes path,
                                                   signals::Node cancel) {
  co_return co_await info::folder_size(context.live()->ssh, std::move(path), std::move(cancel));
}

}  // namespace

FolderSizer folder_sizer() { return FolderSizer(size_on_server); }

DeletePlan cache_plan(const browse::CacheRef& cache, const std::vector<Bytes>& paths) {
  DeletePlan plan;
  if (!cache) {
    plan.content_unknown = !paths.empty();
    if (!plan.content_unknown) plan.bytes = 0;
    return plan;
  }
  std::uint64_t files = 0, folders = 0, weight = 0;
  std::vector<Bytes> stack;
  std::set<Bytes> walked;
  for (const auto& path : paths) {
    auto [folder, name] = paths::folder_and_name(path);
    auto entry = name.empty() ? std::nullopt : browse::cached_entry(cache, folder, name);
    if (!entry) {
      plan.content_unknown = true;
    } else if (entry->type == sftp::ItemType::Folder) {
      stack.push_back(path);
    } else {
      files += 1;
      weight += entry->size;
    }
  }
  while (!stack.empty()) {
    Bytes folder = std::move(stack.back());
    stack.pop_back();
    if (!walked.insert(folder).second) continue;
    folders += 1;
    auto listing = browse::cached_listing(cache, folder);
    if (!listing) {
      plan.content_unknown = true;
      continue;
    }
    for (const auto& entry : *listing) {
      if (entry.name == names::DOMAIN_MARKER) continue;
      if (entry.type == sftp::ItemType::Folder) {
        stack.push_back(paths::join(folder, entry.name));
      } else {
        files += 1;
        weight += entry.size;
      }
    }
  }
  plan.files = clamp32(files);
  plan.folders = clamp32(folders);
  if (!plan.content_unknown) plan.bytes = weight;
  return plan;
}

std::vector<Bytes> emptied_paths(BytesView folder, const std::vector<sftp::Entry>& entries) {
  std::vector<Bytes> paths;
  paths.reserve(entries.size());
  for (const auto& entry : entries)
    if (entry.name != names::DOMAIN_MARKER) paths.push_back(paths::join(folder, entry.name));
  return paths;
}

asio::awaitable<std::optional<ServerTotals>> count_on_server(const work::Context& context,
                                                             std::vector<Bytes> paths,
                                                             signals::Node cancel,
                                                             FolderSizer sizer) {
  auto looked = co_await context.sftp().lstat_all(paths);
  if (!looked) {
    context.report(looked.error());
    co_return std::nullopt;
  }
  ServerTotals totals;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& attrs = (*looked)[i];
    // Gone since the window listed it, or refused: counted nowhere.
    if (!attrs) continue;
    if (sftp::item_type(attrs->permissions) != sftp::ItemType::Folder) {
      totals.files += 1;
      totals.bytes += attrs->size.value_or(0);
      continue;
    }
    if (!sizer) co_return std::nullopt;
    if (cancel->is_cancelled()) co_return std::nullopt;
    auto size = co_await sizer(context, paths[i], cancel);
    if (!size) {
      context.report(size.error());
      co_return std::nullopt;
    }
    totals.files += size->files;
    totals.folders += size->folders + 1;
    totals.bytes += size->bytes;
  }
  co_return totals;
}

asio::awaitable<Result<std::vector<Bytes>>> emptied_on_server(const work::Context& context,
                                                              Bytes folder) {
  // The empty path is the folder the SFTP server starts in, the home.
  Bytes listed = folder.empty() ? Bytes(".") : folder;
  auto entries = co_await context.sftp().list_folder(std::move(listed));
  if (!entries) co_return fail(entries.error());
  co_return emptied_paths(folder, *entries);
}

}  // namespace tessaly::operations
