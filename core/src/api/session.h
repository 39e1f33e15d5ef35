// A window's hold on the server session of its connection. Windows of one
// connection share one session inside the core; each has its own asker,
// observer and number.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/session_state.h"
#include "bytes/bytes.h"
#include "ssh/settings.h"

namespace tessaly::session {
class Shared;
}
namespace tessaly::browse {
class Browser;
}

namespace tessaly {

class Session {
 public:
  Session(std::shared_ptr<session::Shared> shared, std::uint64_t window);
  // Lets go of the window's hold, as close() does.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::uint64_t window() const { return window_; }
  SessionState state() const;
  ssh::ServerInfo server() const;
  // The server's realpath of "." at the last connection.
  Bytes home() const;
  // What the login shell printed before the first command's output, tidied
  // to one line; none without a live connection or talk.
  std::optional<std::string> shell_talk() const;
  // The folder a window opens at first.
  Bytes opening_folder() const;
  std::optional<SignedInBy> signed_in_by() const;

  // The computer woke or the network came back: a ready session checks its
  // connection, a waiting one tries at once.
  void reconnect_now();
  // The user asks to reconnect from this window, answering its questions.
  void retry();
  // Releases the window's hold once; the last hold ends the session.
  void close();

  // The window's way through its folders, over the session's browser cache.
  browse::Browser& browser() const { return *browser_; }

  const std::shared_ptr<session::Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<session::Shared> shared_;
  std::uint64_t window_;
  std::unique_ptr<browse::Browser> browser_;
  std::atomic<bool> released_{false};
};

}  // namespace tessaly
