// How a server window opens its session: the connection read, the window's
// asker, observer and problem context made, the core's open_session
// awaited, and the window's live session made over it, every step but the
// core's own work on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/core.h"
#include "models/bridge/core_asker.h"
#include "models/bridge/live_session.h"
#include "models/bridge/problems.h"
#include "models/bridge/records.h"

namespace tessaly::app {

class ServerConnecting {
 public:
  virtual ~ServerConnecting() = default;
  // Answers on the main thread: the window's live session, a ServerProblem,
  // or a cancellation (a question cancelled, a server key refused) of which
  // nothing is said.
  virtual void connect(std::string connectionId, std::weak_ptr<ServerAsking> asker,
                       std::weak_ptr<ServerSessionObserver> observer,
                       std::function<void(Expected<std::shared_ptr<ServerSession>>)> done) = 0;
};

class LiveConnector : public ServerConnecting {
 public:
  explicit LiveConnector(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  void connect(std::string connectionId, std::weak_ptr<ServerAsking> asker,
               std::weak_ptr<ServerSessionObserver> observer,
               std::function<void(Expected<std::shared_ptr<ServerSession>>)> done) override;

 private:
  std::shared_ptr<Core> core_;
};

// The user-default key of the root last shown in a connection's tree.
std::string treeRootKey(const std::string& connectionId);

// The problem of opening a connection that the store does not have.
ServerProblem missingConnectionProblem(const std::string& id);

}  // namespace tessaly::app
