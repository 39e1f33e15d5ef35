// How a server window opens its session: the connection read, the window's
// asker, observer and problem context made, the core's open_session
// awaited, and the window's live browser, transfers and domains made over
// the session, every step but the core's own work on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/core.h"
#include "models/desktop/core_asker.h"
#include "models/bridge/listing_records.h"
#include "models/bridge/live_transfers.h"
#include "models/bridge/problems.h"
#include "models/bridge/records.h"
#include "models/bridge/session_news.h"

namespace tessaly::app {

// A window's session as the opening leaves it.
struct OpenedSession {
  std::shared_ptr<Session> session;
  ConnectionRecord connection;  // as the store holds it after the opening
  // At the size of the server trash when the session had read it already.
  std::shared_ptr<TrashGauge> trash;
  // The window's own, over the session, each with the window's problem
  // context.
  std::shared_ptr<DomainsManaging> domains;
  std::shared_ptr<FolderBrowsing> browser;
  std::shared_ptr<TransfersQueueing> transfers;
};

class ServerConnecting {
 public:
  virtual ~ServerConnecting() = default;
  // Answers on the main thread: the session, a ServerProblem, or a
  // cancellation (a question cancelled, a server key refused) of which
  // nothing is said.
  virtual void connect(std::string connectionId, std::weak_ptr<ServerAsking> asker,
                       std::weak_ptr<ServerSessionObserver> observer,
                       std::function<void(Expected<OpenedSession>)> done) = 0;
};

class LiveConnector : public ServerConnecting {
 public:
  explicit LiveConnector(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  void connect(std::string connectionId, std::weak_ptr<ServerAsking> asker,
               std::weak_ptr<ServerSessionObserver> observer,
               std::function<void(Expected<OpenedSession>)> done) override;

 private:
  std::shared_ptr<Core> core_;
};

// The window's live objects over an opened session; the tree's root kept
// for the connection is forgotten.
OpenedSession makeOpenedSession(std::shared_ptr<Core> core, std::shared_ptr<Session> session,
                                ConnectionRecord connection, std::shared_ptr<TrashGauge> trash);

// The user-default key of the root last shown in a connection's tree.
std::string treeRootKey(const std::string& connectionId);

// The problem of opening a connection that the store does not have.
ServerProblem missingConnectionProblem(const std::string& id);

}  // namespace tessaly::app
