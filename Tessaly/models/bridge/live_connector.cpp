#include "models/bridge/live_connector.h"

#include "models/bridge/live_browser.h"
#include "models/bridge/live_domains.h"
#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "models/common/user_defaults.h"

namespace tessaly::app {

ServerProblem missingConnectionProblem(const std::string& id) {
  // The text says where the thing is missing from: the list of connections.
  return {"problem.missing", {{"name", id}, {"folder", texts::connectionsTitle()}}, false, std::nullopt,
          false};
}

std::string treeRootKey(const std::string& connectionId) { return "serverTree.root." + connectionId; }

OpenedSession makeOpenedSession(std::shared_ptr<Core> core, std::shared_ptr<Session> session,
                                ConnectionRecord connection, std::shared_ptr<TrashGauge> trash) {
  if (std::optional<TrashContents> read = session->trash()) trash->set(read->bytes);
  ProblemContext context{connection.name, connection.host, connection.port, connection.user,
                         false, trash};
  auto domains = std::make_shared<LiveDomains>(session, context);
  auto browser = std::make_shared<LiveBrowser>(core, session, connection.id, context, domains);
  userDefaults()->remove(QString::fromStdString(treeRootKey(connection.id)));
  auto transfers = std::make_shared<LiveTransfers>(session, context);
  return {std::move(session), std::move(connection), std::move(trash), std::move(domains),
          std::move(browser), std::move(transfers)};
}

void LiveConnector::connect(std::string connectionId, std::weak_ptr<ServerAsking> asker,
                            std::weak_ptr<ServerSessionObserver> observer,
                            std::function<void(Expected<OpenedSession>)> done) {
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
      [core = core_, id = connectionId, first = *connection, gauge, failing,
       done](api::Outcome<std::shared_ptr<Session>> outcome) {
        runOnMainQueue([core, id, first, gauge, failing, done, outcome = std::move(outcome)]() mutable {
          Expected<std::shared_ptr<Session>> opened = fromOutcome<std::shared_ptr<Session>>(std::move(outcome));
          if (!opened) {
            if (isCancellation(opened.error())) return done(tl::unexpected(Failure{TaskCancelled{}}));
            return done(tl::unexpected(Failure{problemFromError(opened.error(), failing)}));
          }
          // The record as the opening left it (its last use, say).
          std::optional<Connection> now = core->connection(id);
          done(makeOpenedSession(core, std::move(*opened), ConnectionRecord::fromCore(now ? *now : first),
                                 gauge));
        });
      });
}

}  // namespace tessaly::app
