// How the session's edits follow what the app did on the server to the
// files they edit. The edits give these when they are set up in the
// session; without them, no edit is touched.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>

#include "bytes/bytes.h"
#include "operations/changes.h"

namespace tessaly::session {

struct EditFollowers {
  // The item `from` is now `to`, with all it holds: an edit of a file at or
  // under it takes the new path (its record written first; a record that
  // cannot be written leaves the edit where it was).
  std::function<asio::awaitable<void>(Renaming renaming)> moved;
  // The items at or under `path` are gone from the server. An edit whose
  // changes were all sent ends; one holding changes not sent yet is kept as
  // an unsent edit (its copy and record stay, for the user to send
  // elsewhere or drop), never deleted.
  std::function<asio::awaitable<void>(Bytes path)> removed;
};

}  // namespace tessaly::session
