/*
 * Builds delete plans in two stages: a plan from what the session holds in memory, then, only when
 * that leaves the content unknown, a count on the server. plan_ground gathers the session's state
 * for the planners, and count_delete and count_empty start from their plans and fall back on them
 * when the server cannot be asked. Emptying is a deletion of what the folder holds, judged by the
 * folder itself.
 */
#include "session/counting.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "domains/session_domains.h"
#include "edit/live.h"
#include "operations/deletion.h"
#include "paths/paths.h"
#include "session/runner.h"
#include "session/shared.h"

namespace tessaly::session {

namespace {

std::vector<Bytes> domain_folders(const std::vector<Domain>& domains) {
  std::vector<Bytes> folders;
  folders.reserve(domains.size());
  for (const auto& domain : domains) folders.push_back(domain.folder);
  return folders;
}

}  // namespace

// A copy of the session's state, so one plan is made from one set of values even if settings
// change while it is made. Without a store the two trash settings keep the defaults of PlanGround.
operations::PlanGround plan_ground(const Shared& shared) {
  operations::PlanGround ground;
  ground.cache = shared.cache();
  ground.domains = domains::session_domains(*shared.domains());
  if (auto edits = shared.session_edits())
    for (const auto& open : edits->edits()) ground.edits.push_back(open->status());
  ground.home = shared.home();
  if (shared.store()) {
    const Settings settings = shared.store()->settings();
    ground.server_trash = settings.server_trash;
    ground.confirm_trash = settings.confirm_trash;
  }
  return ground;
}

bool deletes_to_trash(const Shared& shared, const std::vector<Bytes>& paths) {
  // Without a store the trash setting counts as on; the home and the paths still decide.
  const bool server_trash = shared.store() ? shared.store()->settings().server_trash : true;
  return operations::deletes_to_trash(server_trash, shared.home(), paths);
}

DeletePlan plan_delete(const Shared& shared, const std::vector<Bytes>& paths) {
  return operations::plan_delete(plan_ground(shared), paths);
}

DeletePlan plan_empty(const Shared& shared, BytesView folder) {
  const operations::PlanGround ground = plan_ground(shared);
  const std::vector<Bytes> emptied = {Bytes(folder)};
  DeletePlan plan;
  std::optional<std::vector<sftp::Entry>> listing;
  // No listing, whether for want of a cache or of this folder in it, is not an empty folder: it
  // leads to content_unknown, which sends count_empty to the server.
  if (ground.cache) listing = browse::cached_listing(ground.cache, folder);
  if (listing) {
    plan = operations::plan_delete(ground, operations::emptied_paths(folder, *listing));
  } else {
    plan.content_unknown = true;
  }
  // The folder itself stays: what counts is what it is, and the trash is
  // the folder's.
  plan.sensitive = sensitive::items_of(emptied, ground.home, domain_folders(ground.domains));
  plan.trash = operations::deletes_to_trash(ground.server_trash, ground.home, emptied);
  plan.asks = true;
  return plan;
}

std::vector<SyncPoint> sync_points(const Shared& shared) {
  if (shared.store())
    if (auto stored = shared.store()->connection(shared.id())) return stored->sync_points;
  return {};
}

std::optional<Problem> empty_refused(const Shared& shared, BytesView folder) {
  return deletion::empty_refusal(folder, shared.home(), sync_points(shared));
}

std::vector<SensitiveItem> sensitive(const Shared& shared, const std::vector<Bytes>& paths) {
  const auto folders = domain_folders(domains::session_domains(*shared.domains()));
  return sensitive::items_of(paths, shared.home(), folders);
}

std::vector<bool> visitors_reach(const Shared& shared, const std::vector<Bytes>& paths) {
  const Bytes home = shared.home();
  const auto folders = domain_folders(domains::session_domains(*shared.domains()));
  std::vector<bool> reached;
  reached.reserve(paths.size());
  for (const auto& path : paths)
    reached.push_back(sensitive::reaches_visitors(path, home, folders));
  return reached;
}

asio::awaitable<DeletePlan> count_delete(std::shared_ptr<Shared> shared, std::vector<Bytes> paths,
                                         std::shared_ptr<Cancellation> cancel,
                                         operations::FolderWeigher weigher) {
  DeletePlan plan = plan_delete(*shared, paths);
  // A plan known in full costs no round trip. From here on, each failure returns this same plan,
  // still marked content_unknown.
  if (!plan.content_unknown) co_return plan;
  auto context = work_context(shared);
  if (!context) co_return plan;
  // All the paths are counted, not only the unknown ones: with /a known and /b not, both are asked
  // for, so the totals can replace the plan's instead of being added to them.
  auto totals = co_await operations::count_on_server(
      *context, std::move(paths), Cancellation::node_or_new(cancel), std::move(weigher));
  if (!totals) co_return plan;
  // The server's totals cover every path, those the cache knew as well.
  operations::take_totals(plan, *totals);
  co_return plan;
}

asio::awaitable<DeletePlan> count_empty(std::shared_ptr<Shared> shared, Bytes folder,
                                        std::shared_ptr<Cancellation> cancel,
                                        operations::FolderWeigher weigher) {
  DeletePlan folder_plan = plan_empty(*shared, folder);
  // Also unknown when the folder is listed but one inside it is not; the server is then asked for
  // the folder's listing again.
  if (!folder_plan.content_unknown) co_return folder_plan;
  auto list = [folder](const work::Context& context) {
    return operations::emptied_on_server(context, folder);
  };
  auto listed = co_await run_operation<std::vector<Bytes>>(shared, std::move(list));
  if (!listed) co_return folder_plan;
  // The listed paths go through count_delete, which plans them as ordinary deletions. Its
  // sensitive items, trash and asks therefore speak of the children, and the three lines below put
  // the folder's own back; only the content's figures come from the count.
  DeletePlan plan = co_await count_delete(shared, std::move(*listed), cancel, std::move(weigher));
  plan.sensitive = std::move(folder_plan.sensitive);
  plan.trash = folder_plan.trash;
  plan.asks = folder_plan.asks;
  co_return plan;
}

}  // namespace tessaly::session
