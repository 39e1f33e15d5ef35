#include "models/bridge/live_connector.h"

#include "models/bridge/texts.h"
#include "models/common/main_thread.h"

namespace tessaly::app {

ServerProblem missingConnectionProblem(const std::string& id) {
  // The text says where the thing is missing from: the list of connections.
  return {"problem.missing", {{"name", id}, {"folder", texts::connectionsTitle()}}, false, std::nullopt,
          false};
}

std::string treeRootKey(const std::string& connectionId) { return "serverTree.root." + connectionId; }

void LiveConnector::connect(std::string connectionId, std::weak_ptr<ServerAsking> asker,
                            std::weak_ptr<ServerSessionObserver> observer,
                            std::function<void(Expected<std::shared_ptr<ServerSession>>)> done) {
  assumeMainThread();
  std::optional<Connection> connection = core_->connection(connectionId);
  if (!connection) {
    postToMain([done, id = connectionId] { done(tl::unexpected(Failure{missingConnectionProblem(id)})); });
    return;
  }
  auto gauge = std::make_shared<TrashGauge>();
  ProblemContext context{connection->name, connection->host, connection->port, connection->user,
                         false, gauge};
  auto news = std::make_shared<SessionNews>(std::move(observer), context);
  auto questions = CoreAsker::forServerWindow(std::move(asker), connectionNamesOf(core_),
                                              connection->host);
  ProblemContext failing = context;
  failing.connecting = true;
  failing.trash = nullptr;
  core_->open_session(
      connectionId, questions, news,
      [core = core_, id = connectionId, first = *connection, gauge, news, failing,
       done](api::Outcome<std::shared_ptr<Session>> outcome) {
        runOnMainQueue([core, id, first, gauge, news, failing, done, outcome = std::move(outcome)]() mutable {
          Expected<std::shared_ptr<Session>> opened = fromOutcome<std::shared_ptr<Session>>(std::move(outcome));
          if (!opened) {
            if (isCancellation(opened.error())) return done(tl::unexpected(Failure{TaskCancelled{}}));
            return done(tl::unexpected(Failure{problemFromError(opened.error(), failing)}));
          }
          // The record as the opening left it (its last use, say).
          std::optional<Connection> now = core->connection(id);
          auto live = LiveSession::make(core, std::move(*opened), now ? std::move(*now) : first, gauge);
          news->setSession(live);
          done(std::shared_ptr<ServerSession>(std::move(live)));
        });
      });
}

}  // namespace tessaly::app
