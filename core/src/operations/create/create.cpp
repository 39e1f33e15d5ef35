#include "operations/create/create.h"

#include <utility>

#include "domains/domain.h"
#include "names/names.h"
#include "operations/changes.h"
#include "paths/paths.h"
#include "sftp/wire.h"

namespace tessaly::create {

asio::awaitable<Result<Bytes>> make_folder(const work::Context& context, Bytes folder,
                                           std::string name) {
  auto checked = names::check_name(name);
  if (!checked) co_return fail(checked.error());
  Bytes path = paths::join(folder, *checked);
  // No attributes: the server's default mode and the account's umask.
  auto made = co_await context.sftp().mkdir(path);
  if (!made) co_return fail(made.error());
  co_return path;
}

asio::awaitable<Result<Bytes>> create_text_file(const work::Context& context, Bytes folder,
                                                std::string name) {
  auto checked = names::check_name(name);
  if (!checked) co_return fail(checked.error());
  Bytes path = paths::join(folder, *checked);
  // Exclusive, never truncating: the server refuses any name already there.
  sftp::Attrs none;
  auto handle = co_await context.sftp().open(
      path, sftp::fxf::WRITE | sftp::fxf::CREAT | sftp::fxf::EXCL, std::move(none));
  if (!handle) {
    // A version-3 server answers an existing name with its plain failure.
    if (handle.error().is<Problem::Refused>()) {
      auto there = co_await context.sftp().lstat(path);
      if (there) co_return fail(Problem::Exists{path});
    }
    co_return fail(handle.error());
  }
  auto closed = co_await context.sftp().close(std::move(*handle));
  if (!closed) co_return fail(closed.error());
  co_return path;
}

namespace {

// The item at `path` under `new_name` in its folder; nothing is sent for
// the name it has.
asio::awaitable<Result<Bytes>> renamed_to(const work::Context& context, Bytes path,
                                          const Bytes& parent, const Bytes& new_name) {
  Bytes renamed = paths::join(parent, new_name);
  if (new_name == paths::last_name(path)) co_return path;
  auto moved = co_await context.sftp().rename(path, renamed);
  if (!moved) co_return fail(moved.error());
  if (renamed != path) {
    Changes changes;
    changes.add_renaming(path, renamed);
    co_await context.apply_changes(std::move(changes));
  }
  co_return renamed;
}

}  // namespace

asio::awaitable<Result<Bytes>> rename(const work::Context& context, Bytes path, std::string name) {
  if (auto domain = domains::marked_folder(path))
    co_return fail(Problem::DomainMark{std::move(*domain)});
  const Bytes old_name = paths::last_name(path);
  // The same name as the user reads it: nothing to send.
  if (names::compose(names::text(old_name)) == names::compose(name)) co_return path;
  auto checked = names::check_name(name);
  if (!checked) co_return fail(checked.error());
  auto parent = paths::parent_folder(path);
  if (!parent) co_return fail(Problem::Refused{path, "the root has no name"});
  // Typed over the name as shown: what the user left as it was keeps its
  // bytes, even where they are no UTF-8.
  co_return co_await renamed_to(context, std::move(path), *parent,
                                names::edited_name(old_name, *checked));
}

asio::awaitable<Result<Bytes>> rename_exact(const work::Context& context, Bytes path, Bytes name) {
  if (auto domain = domains::marked_folder(path))
    co_return fail(Problem::DomainMark{std::move(*domain)});
  auto checked = names::check_server_name(name);
  if (!checked) co_return fail(checked.error());
  auto parent = paths::parent_folder(path);
  if (!parent) co_return fail(Problem::Refused{path, "the root has no name"});
  co_return co_await renamed_to(context, std::move(path), *parent, *checked);
}

}  // namespace tessaly::create
