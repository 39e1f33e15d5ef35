/*
 * Runs searches, rights changes, archive work and previews over the session's connection. Bodies
 * whose results carry changes go through `changing`, which applies them inside the run;
 * plan_decompress and preview use run_operation directly, with no such step. A search goes another
 * way: new_search_folder makes a folder in the cache and gives its key, then search_task fills it,
 * and a missing connection is told through that folder since the task returns nothing.
 */
#include "session/server_work.h"

#include <atomic>
#include <utility>

#include "operations/preview/preview.h"
#include "operations/rights/set_rights.h"
#include "paths/paths.h"
#include "session/counting.h"
#include "session/runner.h"
#include "session/shared.h"
#include "store/store.h"
#include "transfer/transfer.h"

namespace tessaly::session {

namespace {

// The number of the session's next search, shared by every session of the
// process: a key never equals a server path, nor an earlier search's.
std::atomic<std::uint64_t> next_search{1};

// Runs the body, then applies the changes that its result carries.
template <class T, class Body, class ChangesOf>
asio::awaitable<Result<T>> changing(std::shared_ptr<Shared> shared, Body body,
                                    ChangesOf changes_of) {
  // The changes are applied only after a success; a failed result goes on to the runner untouched,
  // which settles it. The closure holds copies of both functions and is moved into run_operation,
  // whose frame keeps it until the body has ended.
  auto applying = [body, changes_of](const work::Context& context) -> asio::awaitable<Result<T>> {
    Result<T> result = co_await body(context);
    if (result) co_await context.apply_changes(changes_of(*result));
    co_return result;
  };
  co_return co_await run_operation<T>(std::move(shared), std::move(applying));
}

}  // namespace

Bytes new_search_folder(const Shared& shared) {
  // The key starts with a zero byte, which a POSIX path cannot hold; the first search of the
  // process gets that byte followed by "search/1". The byte is added by count because a plain
  // string literal starting with it would read as empty.
  Bytes key(1, '\0');
  key += "search/" + std::to_string(next_search.fetch_add(1));
  browse::make_search_folder(shared.cache(), key);
  return key;
}

asio::awaitable<void> search_task(std::shared_ptr<Shared> shared, SearchQuery query, Bytes key,
                                  std::shared_ptr<Cancellation> cancel) {
  auto context = work_context(shared);
  // The folder has to be ended here too, or its views would go on reading Loading with no search
  // running.
  if (!context) {
    browse::fail_search(shared->cache(), key, context.error());
    co_return;
  }
  co_await search::run_search(*context, std::move(query), std::move(key),
                              Cancellation::node_or_new(cancel));
}

asio::awaitable<Result<OperationReport>> set_rights(std::shared_ptr<Shared> shared,
                                                    std::vector<Bytes> paths, RightsChange change,
                                                    std::shared_ptr<Cancellation> cancel) {
  // The lambda only starts the work and returns its awaitable. The paths and the node are captured
  // by value and stay in the closure, which is held until the work ends, so they outlast it
  // however the work takes them.
  auto body = [paths, change, node = Cancellation::node_or_new(cancel)](
                  const work::Context& context) {
    return rights::set_rights(context, node, paths, context.home(), change);
  };
  auto changes = [](const OperationReport& report) { return report.changes; };
  co_return co_await changing<OperationReport>(std::move(shared), std::move(body), changes);
}

asio::awaitable<Result<Compressed>> compress(std::shared_ptr<Shared> shared,
                                             std::vector<Bytes> paths, ArchiveFormat format,
                                             std::shared_ptr<Cancellation> cancel) {
  auto body = [paths, format, node = Cancellation::node_or_new(cancel)](
                  const work::Context& context) {
    return archive::compress(context, paths, format, node);
  };
  auto changes = [](const Compressed& made) { return made.report.changes; };
  co_return co_await changing<Compressed>(std::move(shared), std::move(body), changes);
}

asio::awaitable<Result<DecompressPlan>> plan_decompress(std::shared_ptr<Shared> shared,
                                                        Bytes archive,
                                                        std::shared_ptr<Cancellation> cancel) {
  auto body = [archive, node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return archive::plan_decompress(context, archive, node);
  };
  co_return co_await run_operation<DecompressPlan>(std::move(shared), std::move(body));
}

asio::awaitable<Result<Decompressed>> decompress(std::shared_ptr<Shared> shared,
                                                 std::uint64_t window, Bytes archive,
                                                 Conflicts conflicts,
                                                 std::shared_ptr<Cancellation> cancel) {
  // When the window has no way to ask, the function in this rule is empty.
  operations::GestureConflicts rule{conflicts, conflict_ask(*shared, window)};
  // What the archive replaces goes to the trash as a move's would: unless
  // the setting is off or the archive's folder is in the trash already.
  const bool trash = deletes_to_trash(*shared, {paths::parent_folder(archive).value_or(archive)});
  auto body = [archive, rule, trash,
               node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return archive::decompress(context, archive, rule, trash, node);
  };
  auto changes = [](const Decompressed& opened) { return opened.changes; };
  // `shared` is copied here and not moved, as the trash is read through it afterwards.
  auto opened = co_await changing<Decompressed>(shared, std::move(body), changes);
  // An opening that failed may have filled its lot first, which stays in
  // the trash with its manifest: the windows are shown it as well.
  const bool lot_may_stand =
      opened ? opened->trashed.has_value() : trash && !opened.error().connection_gone();
  // An opening that succeeded and put nothing in the trash skips this reading. So does a failure
  // with the trash not in use, or one that lost the connection the reading would need.
  if (lot_may_stand) co_await refresh_trash(shared);
  co_return opened;
}

asio::awaitable<Result<std::string>> preview(std::shared_ptr<Shared> shared, Bytes path,
                                             std::shared_ptr<Cancellation> cancel) {
  // One folder per connection keeps the copies of the same path on two servers apart.
  const std::filesystem::path previews =
      shared->store()->app_folder() / Store::PREVIEW_FOLDER / shared->id();
  preview::Fetch fetch = [](sftp::SftpClient& client, Bytes from, sftp::Attrs attrs,
                            std::filesystem::path to, signals::Node node) {
    return transfer::fetch_file(client, std::move(from), std::move(attrs), to.string(), true,
                                std::move(node));
  };
  // Only the runtime's address is captured, so the runtime must outlive the run; the other values
  // are copies. What is needed from `shared` is taken before it is moved into the runner below.
  auto body = [rt = &shared->runtime(), fetch, previews, path,
               node = Cancellation::node_or_new(cancel)](const work::Context& context) {
    return preview::preview(context, *rt, fetch, previews, path, node);
  };
  co_return co_await run_operation<std::string>(std::move(shared), std::move(body));
}

}  // namespace tessaly::session
