/*
 * Both functions change one connection's record through the store; set_bookmarks edits the list
 * inside the store's own change and then tells the windows, while set_last_folder hands its value
 * straight on.
 */
#include "session/favourites.h"

#include <optional>
#include <utility>

#include "session/shared.h"
#include "store/store.h"

namespace tessaly::session {

asio::awaitable<Result<void>> set_bookmarks(std::shared_ptr<Shared> shared,
                                            std::vector<Bookmark> bookmarks) {
  const std::string id = shared->id();
  std::optional<Connection> saved;
  // Captures by reference are sound here: the locals live in the coroutine's frame, which stays in
  // place across the await below.
  auto change = [&](std::vector<Connection>& list) -> Result<void> {
    for (Connection& connection : list) {
      if (connection.id != id) continue;
      connection.bookmarks = std::move(bookmarks);
      saved = connection;
      return {};
    }
    return fail(Problem::ConnectionUnknown{id});
  };
  auto written = co_await shared->store()->change_connections(std::move(change));
  if (!written) {
    if (!written.error().is<Problem::ConnectionUnknown>() && shared->journal())
      shared->journal()->note_problem(written.error());
    co_return written;
  }
  // Told only after the write succeeded, with the record copied inside the change.
  if (saved) shared->tell_connection_changed(std::move(*saved));
  co_return Result<void>{};
}

asio::awaitable<Result<void>> set_last_folder(std::shared_ptr<Store> store, std::string id,
                                              Bytes folder) {
  // An empty path still makes an optional that holds a value, so it is not taken for no folder.
  std::optional<Bytes> asked = std::move(folder);
  co_return co_await store->update_connection(std::move(id), std::move(asked));
}

}  // namespace tessaly::session
