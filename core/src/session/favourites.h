// What a window arranges on this computer and keeps in its connection's
// record: the sidebar's favourites and the folder it shows, for the next
// opening. Neither touches the server.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "store/connection.h"

namespace tessaly {
class Store;
}

namespace tessaly::session {

class Shared;

// The connection's favourites replaced by `bookmarks`, in their order and as
// given, on the record as the store holds it when its write begins (inside
// the store's writing turn): a change another window made meanwhile to
// another field is kept. Every window then hears connection_changed. A
// connection the store no longer has is ConnectionUnknown, journalled by
// nobody; any other failure is journalled.
asio::awaitable<Result<void>> set_bookmarks(std::shared_ptr<Shared> shared,
                                            std::vector<Bookmark> bookmarks);

// The connection's last folder and the time of its last use, for its next
// opening. Nobody is told and nothing is journalled.
asio::awaitable<Result<void>> set_last_folder(std::shared_ptr<Store> store, std::string id,
                                              Bytes folder);

}  // namespace tessaly::session
