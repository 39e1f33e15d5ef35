// The session's relay for rsync runs: the paths of the programs as the core
// knows them, the check of the local rsync, and the one listener a session
// makes at its first rsync run and keeps for its life.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "queue/link.h"
#include "rsync/command.h"
#include "rsync/relay.h"

namespace tessaly::session {

class Shared;

class RelaySlot {
 public:
  using ProgramsSource = std::function<std::optional<rsync::Programs>()>;
  // Where the programs are read at each request (the core's record).
  void set_programs(ProgramsSource source);
  std::optional<rsync::Programs> programs() const;

  // The kept verdict on a local rsync, by its path.
  std::optional<bool> usable(const std::string& rsync) const;
  void set_usable(const std::string& rsync, bool usable);

  // The kept listener, else the one `make` gives (kept when it was made).
  std::shared_ptr<rsync::RelayListener> listener(
      const std::function<std::shared_ptr<rsync::RelayListener>()>& make);

  // The connection's record of rsync runs left behind.
  void set_left(std::shared_ptr<queue::LeftRuns> left);
  std::shared_ptr<queue::LeftRuns> left() const;

 private:
  mutable std::mutex mutex_;
  ProgramsSource source_;
  std::map<std::string, bool> usable_;
  std::shared_ptr<rsync::RelayListener> listener_;
  std::shared_ptr<queue::LeftRuns> left_;
};

// The relay's way to the session's connection, holding it weakly.
std::shared_ptr<rsync::RelayLink> make_relay_link(const std::shared_ptr<Shared>& shared);

// The programs, the relay listener and the socket for an rsync run; none
// when the programs are not set, the session has no live connection, the
// server has no usable rsync, the local rsync is too old, or no listener
// could be made (the next request tries again).
asio::awaitable<std::optional<queue::RsyncSetup>> rsync_setup(std::shared_ptr<Shared> shared);

// Reads the connection's record of runs left behind, keeps it for the
// session's runs and cleans what it lists in the background. After the
// session's queue is made.
asio::awaitable<void> open_left_runs(std::shared_ptr<Shared> shared);

}  // namespace tessaly::session
