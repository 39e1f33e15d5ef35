// Deletion and emptying plans from the browser cache, and their counts on
// the server when the cache does not know everything.
#include "session/counting.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "operations/info/info.h"
#include "paths/paths.h"
#include "session/after_connect.h"
#include "session/shared.h"
#include "sftp/sftp.h"

namespace tessaly::session {

namespace {

constexpr std::uint32_t FILE_TYPE_BITS = 0170000;
constexpr std::uint32_t FOLDER_TYPE = 0040000;

std::uint32_t clamp32(std::uint64_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

bool connection_problem(const Problem& problem) {
  return problem.is<Problem::TimedOut>() || problem.is<Problem::Lost>();
}

// The common end of a failed step on the connection: a dead connection is
// reported to the session, and every problem goes to the journal.
void note(Shared& shared, const Problem& problem) {
  if (shared.journal()) shared.journal()->note_problem(problem, shared.home());
}

void handle_problem(Shared& shared, std::uint64_t generation, const Problem& problem) {
  if (connection_problem(problem)) shared.connection_lost(generation, problem);
  note(shared, problem);
}

std::vector<Bytes> emptied_paths(BytesView folder, const std::vector<sftp::Entry>& entries) {
  std::vector<Bytes> paths;
  paths.reserve(entries.size());
  for (const auto& entry : entries)
    if (entry.name != DOMAIN_MARKER) paths.push_back(paths::join(folder, entry.name));
  return paths;
}

// The plan of deleting the paths, as the question before it says.
DeletePlan delete_plan(const Shared& shared, const std::vector<Bytes>& paths) {
  DeletePlan plan = cache_plan(shared.cache(), paths);
  plan.trash = deletes_to_trash(shared, paths);
  const bool confirm = shared.store() ? shared.store()->settings().confirm_trash : true;
  plan.asks = !plan.trash || (confirm && (!plan.bytes || *plan.bytes <= TRASH_CAP)) ||
              !plan.domains.empty() || !plan.edited.empty() || !plan.sensitive.empty();
  return plan;
}

// The LSTAT of every path, a bounded number in flight; per path its
// attributes or its problem. A time-out or a lost channel fails the whole.
asio::awaitable<Result<std::vector<Result<sftp::Attrs>>>> lstat_all(
    sftp::SftpClient& client, const std::vector<Bytes>& paths) {
  std::vector<Result<sftp::Attrs>> results;
  results.reserve(paths.size());
  for (std::size_t start = 0; start < paths.size(); start += COUNT_IN_FLIGHT) {
    const std::size_t end = std::min(paths.size(), start + COUNT_IN_FLIGHT);
    std::vector<sftp::InFlight> sent;
    for (std::size_t i = start; i < end; ++i) {
      sftp::Request request = client.start_request(sftp::fxp::LSTAT, paths[i].size() + 4);
      sftp::wire::put_string(request.packet, paths[i]);
      auto out = co_await client.request(std::move(request));
      if (!out) co_return fail(out.error());
      sent.push_back(std::move(*out));
    }
    for (std::size_t i = start; i < end; ++i) {
      auto reply = co_await client.await_reply(std::move(sent[i - start]));
      if (!reply) co_return fail(reply.error());
      auto attrs = sftp::expect_attrs(std::move(*reply), paths[i]);
      if (!attrs && connection_problem(attrs.error())) co_return fail(attrs.error());
      results.push_back(std::move(attrs));
    }
  }
  co_return results;
}

// One folder counted by one command on the session's connection.
asio::awaitable<Result<FolderSize>> size_on_server(std::shared_ptr<LiveConnection> live, Bytes path,
                                                   signals::Node cancel) {
  co_return co_await info::folder_size(live->ssh, std::move(path), std::move(cancel));
}

struct Totals {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
};

// The paths counted on the server; none when the count could not be made
// whole (its problem already handled).
asio::awaitable<std::optional<Totals>> server_count(Shared& shared, const std::vector<Bytes>& paths,
                                                    const std::shared_ptr<Cancellation>& cancel,
                                                    const FolderSizer& sizer) {
  auto live = shared.connection();
  if (!live) {
    note(shared, live.error());
    co_return std::nullopt;
  }
  const std::uint64_t generation = (*live)->generation;
  signals::Node node = Cancellation::node_or_new(cancel);
  auto looked = co_await lstat_all(*(*live)->work, paths);
  if (!looked) {
    handle_problem(shared, generation, looked.error());
    co_return std::nullopt;
  }
  Totals totals;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& attrs = (*looked)[i];
    // Gone since the window listed it, or refused: counted nowhere.
    if (!attrs) continue;
    const bool folder =
        attrs->permissions && (*attrs->permissions & FILE_TYPE_BITS) == FOLDER_TYPE;
    if (!folder) {
      totals.files += 1;
      totals.bytes += attrs->size.value_or(0);
      continue;
    }
    if (!sizer) co_return std::nullopt;
    if (node->is_cancelled()) co_return std::nullopt;
    auto size = co_await sizer(*live, paths[i], node);
    if (!size) {
      handle_problem(shared, generation, size.error());
      co_return std::nullopt;
    }
    totals.files += size->files;
    totals.folders += size->folders + 1;
    totals.bytes += size->bytes;
  }
  co_return totals;
}

}  // namespace

FolderSizer session_folder_sizer() { return FolderSizer(size_on_server); }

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
      if (entry.name == DOMAIN_MARKER) continue;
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
  if (listing) plan = cache_plan(shared.cache(), emptied_paths(folder, *listing));
  else plan.content_unknown = true;
  plan.trash = deletes_to_trash(shared, {Bytes(folder)});
  plan.asks = true;
  return plan;
}

asio::awaitable<DeletePlan> count_delete(Shared& shared, std::vector<Bytes> paths,
                                         std::shared_ptr<Cancellation> cancel, FolderSizer sizer) {
  DeletePlan plan = delete_plan(shared, paths);
  if (!plan.content_unknown) co_return plan;
  auto totals = co_await server_count(shared, paths, cancel, sizer);
  if (!totals) co_return plan;
  // The server's totals cover every path, those the cache knew as well.
  plan.files = clamp32(totals->files);
  plan.folders = clamp32(totals->folders);
  plan.bytes = totals->bytes;
  plan.content_unknown = false;
  co_return plan;
}

asio::awaitable<DeletePlan> count_empty(Shared& shared, Bytes folder,
                                        std::shared_ptr<Cancellation> cancel, FolderSizer sizer) {
  DeletePlan folder_plan = plan_empty(shared, folder);
  if (!folder_plan.content_unknown) co_return folder_plan;
  auto live = shared.connection();
  if (!live) {
    note(shared, live.error());
    co_return folder_plan;
  }
  // The empty path is the folder the SFTP server starts in, the home.
  Bytes listed = folder.empty() ? Bytes(".") : folder;
  auto entries = co_await (*live)->work->list_folder(std::move(listed));
  if (!entries) {
    handle_problem(shared, (*live)->generation, entries.error());
    co_return folder_plan;
  }
  std::vector<Bytes> paths = emptied_paths(folder, *entries);
  DeletePlan plan = co_await count_delete(shared, std::move(paths), cancel, std::move(sizer));
  plan.sensitive = std::move(folder_plan.sensitive);
  plan.trash = folder_plan.trash;
  plan.asks = folder_plan.asks;
  co_return plan;
}

}  // namespace tessaly::session
