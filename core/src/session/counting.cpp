#include "session/counting.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "paths/paths.h"
#include "session/runner.h"
#include "session/shared.h"
#include "trash/limits.h"

namespace tessaly::session {

namespace {

// The plan of deleting the paths, as the question before it says.
DeletePlan delete_plan(const Shared& shared, const std::vector<Bytes>& paths) {
  DeletePlan plan = operations::cache_plan(shared.cache(), paths);
  plan.trash = deletes_to_trash(shared, paths);
  const bool confirm = shared.store() ? shared.store()->settings().confirm_trash : true;
  plan.asks = !plan.trash || (confirm && (!plan.bytes || *plan.bytes <= TRASH_CAP)) ||
              !plan.domains.empty() || !plan.edited.empty() || !plan.sensitive.empty();
  return plan;
}

}  // namespace

bool deletes_to_trash(const Shared& shared, const std::vector<Bytes>& paths) {
  if (shared.store() && !shared.store()->settings().server_trash) return false;
  const Bytes home = shared.home();
  const Bytes trash = paths::trash_folder(home);
  for (const auto& path : paths)
    if (paths::is_within(paths::absolute(path, home), trash)) return false;
  return true;
}

DeletePlan plan_empty(const Shared& shared, BytesView folder) {
  DeletePlan plan;
  std::optional<std::vector<sftp::Entry>> listing;
  if (shared.cache()) listing = browse::cached_listing(shared.cache(), folder);
  if (listing) plan = operations::cache_plan(shared.cache(), operations::emptied_paths(folder, *listing));
  else plan.content_unknown = true;
  plan.trash = deletes_to_trash(shared, {Bytes(folder)});
  plan.asks = true;
  return plan;
}

asio::awaitable<DeletePlan> count_delete(std::shared_ptr<Shared> shared, std::vector<Bytes> paths,
                                         std::shared_ptr<Cancellation> cancel,
                                         operations::FolderSizer sizer) {
  DeletePlan plan = delete_plan(*shared, paths);
  if (!plan.content_unknown) co_return plan;
  auto context = work_context(shared);
  if (!context) co_return plan;
  auto totals = co_await operations::count_on_server(*context, std::move(paths),
                                                     Cancellation::node_or_new(cancel),
                                                     std::move(sizer));
  if (!totals) co_return plan;
  // The server's totals cover every path, those the cache knew as well.
  plan.files = static_cast<std::uint32_t>(std::min<std::uint64_t>(totals->files, UINT32_MAX));
  plan.folders = static_cast<std::uint32_t>(std::min<std::uint64_t>(totals->folders, UINT32_MAX));
  plan.bytes = totals->bytes;
  plan.content_unknown = false;
  co_return plan;
}

asio::awaitable<DeletePlan> count_empty(std::shared_ptr<Shared> shared, Bytes folder,
                                        std::shared_ptr<Cancellation> cancel,
                                        operations::FolderSizer sizer) {
  DeletePlan folder_plan = plan_empty(*shared, folder);
  if (!folder_plan.content_unknown) co_return folder_plan;
  auto list = [folder](const work::Context& context) {
    return operations::emptied_on_server(context, folder);
  };
  auto listed = co_await run_operation<std::vector<Bytes>>(shared, std::move(list));
  if (!listed) co_return folder_plan;
  DeletePlan plan = co_await count_delete(shared, std::move(*listed), cancel, std::move(sizer));
  plan.sensitive = std::move(folder_plan.sensitive);
  plan.trash = folder_plan.trash;
  plan.asks = folder_plan.asks;
  co_return plan;
}

}  // namespace tessaly::session
