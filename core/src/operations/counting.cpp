// Deletion and emptying counts from the browser cache, and on the server
// when the cache does not know everything.
#include "operations/counting.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "names/names.h"
#include "operations/info/info.h"
#include "operations/sensitive.h"
#include "paths/paths.h"
#include "sftp/client.h"
#include "trash/in_trash.h"
#include "trash/limits.h"

namespace tessaly::operations {

namespace {

// Saturates instead of wrapping: the sums are 64-bit and the plan's counts 32-bit, so 4294967296
// becomes 4294967295, where the cast alone would give 0.
std::uint32_t clamp32(std::uint64_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

asio::awaitable<Result<FolderWeight>> weight_on_server(const work::Context& context, Bytes path,
                                                       signals::Node cancel) {
  co_return co_await info::folder_weight(context.live()->ssh, std::move(path), std::move(cancel));
}

// Whether `path` is one of the paths or lies inside one.
bool goes_with(BytesView path, const std::vector<Bytes>& paths) {
  for (const auto& given : paths)
    if (paths::is_within(path, given)) return true;
  return false;
}

}  // namespace

// The weigher holds no state: it takes the connection from the context at each call.
FolderWeigher folder_weigher() { return FolderWeigher(weight_on_server); }

DeletePlan cache_plan(const browse::CacheRef& cache, const std::vector<Bytes>& paths) {
  DeletePlan plan;
  if (!cache) {
    // Without a cache, deleting nothing is still fully known: no paths gives zero bytes, while one
    // path is enough to make the content unknown.
    plan.content_unknown = !paths.empty();
    if (!plan.content_unknown) plan.bytes = 0;
    return plan;
  }
  std::uint64_t files = 0, folders = 0, weight = 0;
  std::vector<Bytes> stack;
  std::set<Bytes> walked;
  for (const auto& path : paths) {
    auto [folder, name] = paths::folder_and_name(path);
    // A path without a last name has no row to be looked up in, so it goes the same way as a path
    // the cache does not hold.
    auto entry = name.empty() ? std::nullopt : browse::cached_entry(cache, folder, name);
    if (!entry) {
      plan.content_unknown = true;
    } else if (entry->type == sftp::ItemType::Folder) {
      // Not counted yet: the walk below counts a folder when it is taken off the stack, whether it
      // was given or found in a listing.
      stack.push_back(path);
    } else {
      files += 1;
      weight += entry->size;
    }
  }
  while (!stack.empty()) {
    Bytes folder = std::move(stack.back());
    stack.pop_back();
    // A folder given twice, or given along with its parent, reaches the stack twice; only the
    // first visit counts it and reads its listing.
    if (!walked.insert(folder).second) continue;
    // Counted before its listing is sought, so a folder that was never listed still adds one to
    // the folders while its content stays unknown.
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
  // A partial sum must not pass for the whole weight: plan_delete compares the bytes with the
  // trash's cap and takes none as not known.
  if (!plan.content_unknown) plan.bytes = weight;
  return plan;
}

// Replaces the counts and leaves the rest of the plan alone: the lists, trash and asks stay as
// they were.
void take_totals(DeletePlan& plan, const ServerTotals& totals) {
  plan.files = clamp32(totals.files);
  plan.folders = clamp32(totals.folders);
  plan.bytes = totals.bytes;
  plan.content_unknown = false;
}

// One path in the trash decides for the whole gesture, since a plan has a single trash flag.
bool deletes_to_trash(bool server_trash, BytesView home, const std::vector<Bytes>& paths) {
  return server_trash && !trash::any_in_trash(paths, home);
}

DeletePlan plan_delete(const PlanGround& ground, const std::vector<Bytes>& paths) {
  DeletePlan plan = cache_plan(ground.cache, paths);
  std::vector<Bytes> gone_domains;
  for (const auto& domain : ground.domains) {
    if (!goes_with(domain.folder, paths)) continue;
    plan.domains.push_back(domain.url);
    gone_domains.push_back(domain.folder);
  }
  for (const auto& edit : ground.edits)
    if (goes_with(edit.path, paths)) plan.edited.push_back(edit.display);
  std::vector<Bytes> folders;
  folders.reserve(ground.domains.size());
  for (const auto& domain : ground.domains) folders.push_back(domain.folder);
  // A site is left out when a domain that goes lies in it: with the domain folder /www/a going, a
  // site item at /www is already told by that domain's address.
  for (auto& item : sensitive::items_of(paths, ground.home, folders)) {
    // A site that goes is told by its address among the domains instead.
    const bool told =
        item.kind == Sensitive::Site &&
        std::any_of(gone_domains.begin(), gone_domains.end(),
                    [&item](const Bytes& folder) { return paths::is_within(folder, item.path); });
    if (!told) plan.sensitive.push_back(std::move(item));
  }
  // Set before asks, which reads it. With confirm_trash on and the three lists empty, a deletion
  // to the trash asks when the weight is unknown or equals TRASH_CAP, and does not one byte above
  // it.
  plan.trash = deletes_to_trash(ground.server_trash, ground.home, paths);
  // Deleting for good is always asked; into the trash, unless a known weight
  // over the cap leaves the question to the refusal that follows, or there
  // is something to say.
  plan.asks = !plan.trash || (ground.confirm_trash && (!plan.bytes || *plan.bytes <= TRASH_CAP)) ||
              !plan.domains.empty() || !plan.edited.empty() || !plan.sensitive.empty();
  return plan;
}

std::vector<Bytes> emptied_paths(BytesView folder, const std::vector<sftp::Entry>& entries) {
  std::vector<Bytes> paths;
  paths.reserve(entries.size());
  for (const auto& entry : entries)
    if (entry.name != names::DOMAIN_MARKER) paths.push_back(paths::join(folder, entry.name));
  return paths;
}

asio::awaitable<Result<ServerTotals>> weigh_on_server(const work::Context& context,
                                                      std::vector<Bytes> paths,
                                                      signals::Node cancel, FolderWeigher weigher) {
  // The paths are not moved here: the loop below reads them again, pairing each with the reply at
  // the same index.
  auto looked = co_await context.sftp().lstat_all(paths);
  if (!looked) co_return fail(looked.error());
  ServerTotals totals;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& attrs = (*looked)[i];
    // Gone since the window listed it, or refused: counted nowhere.
    if (!attrs) continue;
    // LSTAT does not follow links, so a link to a folder is counted here as one item with its own
    // size, and what it leads to is not weighed.
    if (sftp::item_type(attrs->permissions) != sftp::ItemType::Folder) {
      totals.files += 1;
      totals.bytes += attrs->size.value_or(0);
      continue;
    }
    // Checked only once a folder is met, so paths that are all files are counted without a
    // weigher.
    if (!weigher) co_return fail(Problem::ToolMissing{"find"});
    if (cancel->is_cancelled()) co_return fail(Problem::Cancelled{});
    auto weight = co_await weigher(context, paths[i], cancel);
    if (!weight) co_return fail(weight.error());
    totals.files += weight->files;
    // The weigher leaves out the folder it was given: one holding two folders reports 2 and adds 3
    // here, as the cache's walk would count it.
    totals.folders += weight->folders + 1;
    totals.bytes += weight->bytes;
  }
  co_return totals;
}

asio::awaitable<std::optional<ServerTotals>> count_on_server(const work::Context& context,
                                                             std::vector<Bytes> paths,
                                                             signals::Node cancel,
                                                             FolderWeigher weigher) {
  auto totals =
      co_await weigh_on_server(context, std::move(paths), std::move(cancel), std::move(weigher));
  // The sums made before the failure are dropped, so a caller never takes part of a count for the
  // whole.
  if (!totals) {
    context.report(totals.error());
    co_return std::nullopt;
  }
  co_return *totals;
}

asio::awaitable<Result<std::vector<Bytes>>> emptied_on_server(const work::Context& context,
                                                              Bytes folder) {
  // The empty path is the folder the SFTP server starts in, the home.
  Bytes listed = folder.empty() ? Bytes(".") : folder;
  auto entries = co_await context.sftp().list_folder(std::move(listed));
  if (!entries) co_return fail(entries.error());
  // Joined to the folder as it was given, not to the "." that was listed in place of an empty
  // path.
  co_return emptied_paths(folder, *entries);
}

}  // namespace tessaly::operations
