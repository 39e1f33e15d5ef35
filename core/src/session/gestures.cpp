/*
 * Wraps each server operation in a body that run_operation calls with a context holding the live
 * connection, and passes its result or problem back to the caller. Bodies own copies of their
 * arguments, because they run inside a coroutine that may suspend after the gesture's own
 * parameters were moved from. Making a folder or a file has a second step, in which the new row is
 * put into the views once the operation has succeeded.
 */
#include "session/gestures.h"

#include <utility>
#include <vector>

#include "browse/cache.h"
#include "connect/install_key.h"
#include "operations/create/create.h"
#include "session/changes.h"
#include "session/runner.h"
#include "session/shared.h"

namespace tessaly::session {

asio::awaitable<Result<ServerTools>> tools(std::shared_ptr<Shared> shared) {
  auto body = [shared](const work::Context& context) -> asio::awaitable<Result<ServerTools>> {
    auto ssh = context.live()->ssh;
    // The probe is handed to the cell instead of being run here, so the cell decides whether the
    // server has to be asked. It carries its own `ssh` and needs nothing from the context.
    ToolsCell::Probe probe = [ssh]() { return commands::probe_server(ssh); };
    co_return co_await shared->tools().get(std::move(probe));
  };
  co_return co_await run_operation<ServerTools>(shared, std::move(body));
}

asio::awaitable<Result<void>> install_public_key(std::shared_ptr<Shared> shared,
                                                 std::string public_key) {
  auto body = [public_key](const work::Context& context) -> asio::awaitable<Result<void>> {
    co_return co_await connect::install_public_key(context.live()->ssh, public_key);
  };
  co_return co_await run_operation<void>(shared, std::move(body));
}

namespace {

using MakeBody = asio::awaitable<Result<Bytes>> (*)(const work::Context&, Bytes, std::string);

// Makes the item, then puts its row into every view of its folder.
asio::awaitable<Result<Bytes>> make_item(std::shared_ptr<Shared> shared, MakeBody make,
                                         Bytes folder, std::string name) {
  // `make` takes the folder and name by value, so the coroutine it returns owns them and does not
  // depend on this closure.
  auto body = [make, folder, name](const work::Context& context) {
    return make(context, folder, name);
  };
  auto made = co_await run_operation<Bytes>(shared, std::move(body));
  // Only a made item has a row to add. The refresh runs after the operation has ended and leaves
  // `made` as it was, so the caller gets the new path whatever the refresh finds.
  if (made) {
    std::vector<Bytes> paths = {*made};
    co_await refresh_paths(*shared, std::move(paths));
  }
  co_return made;
}

}  // namespace

asio::awaitable<Result<Bytes>> make_folder(std::shared_ptr<Shared> shared, Bytes folder,
                                           std::string name) {
  co_return co_await make_item(std::move(shared), create::make_folder, std::move(folder),
                               std::move(name));
}

asio::awaitable<Result<Bytes>> create_text_file(std::shared_ptr<Shared> shared, Bytes folder,
                                                std::string name) {
  co_return co_await make_item(std::move(shared), create::create_text_file, std::move(folder),
                               std::move(name));
}

// Unlike make_item, this does no refresh of its own after the operation; the result of the runner
// is returned as it is.
asio::awaitable<Result<Bytes>> rename(std::shared_ptr<Shared> shared, Bytes path,
                                      std::string name) {
  auto body = [path, name](const work::Context& context) {
    return create::rename(context, path, name);
  };
  co_return co_await run_operation<Bytes>(std::move(shared), std::move(body));
}

asio::awaitable<Result<Bytes>> rename_exact(std::shared_ptr<Shared> shared, Bytes path,
                                            Bytes name) {
  auto body = [path, name](const work::Context& context) {
    return create::rename_exact(context, path, name);
  };
  co_return co_await run_operation<Bytes>(std::move(shared), std::move(body));
}

asio::awaitable<Result<ItemInfo>> info(std::shared_ptr<Shared> shared, Bytes path) {
  // `shared` is copied into the body, which keeps the session's domains and cache alive while it
  // runs, even though the parameter itself is moved into the runner below.
  auto body = [shared, path](const work::Context& context) {
    // The edits mark the files they hold in the cache, which every window's
    // rows read too.
    std::vector<Bytes> edited;
    // A session without a cache gives an empty list, so the item is then reported without an edit.
    // The list holds at most this one path: edits of files beneath a folder are not looked up.
    if (shared->cache() && browse::is_edited(shared->cache(), path)) edited.push_back(path);
    return info::item_info(context, path, *shared->domains(), std::move(edited));
  };
  co_return co_await run_operation<ItemInfo>(std::move(shared), std::move(body));
}

asio::awaitable<Result<FolderSize>> folder_size(std::shared_ptr<Shared> shared, Bytes path,
                                                signals::Node cancel) {
  // The body holds a copy of the caller's cancel node and passes it on to the count.
  auto body = [path, cancel](const work::Context& context) {
    return info::folder_size(context.live()->ssh, path, cancel);
  };
  co_return co_await run_operation<FolderSize>(std::move(shared), std::move(body));
}

}  // namespace tessaly::session
