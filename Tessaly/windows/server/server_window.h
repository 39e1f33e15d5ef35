// A server window as it stands for now: it opens the session of its
// connection as the session's asker and observer and holds its live
// session, shows the connection's address, then the names of the opening
// folder's rows, read again at each doorbell of that folder, with the banner
// and the centre of its connection over them. It asks the session's
// questions one at a time. The full server window takes its place.
#pragma once

#include <QMainWindow>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/commands/commands.h"
#include "models/bridge/live_connector.h"
#include "models/server/server_view_state.h"
#include "models/server/server_windows.h"
#include "models/server/session_overlays.h"

class QLabel;
class QListWidget;

namespace tessaly::app {

class ServerOverlayFrame;

class ServerWindow : public QMainWindow,
                     public ServerWindowController,
                     public ServerAsking,
                     public ServerSessionObserver,
                     public Responder,
                     public std::enable_shared_from_this<ServerWindow> {
 public:
  ServerWindow(std::string id, std::string name, std::optional<Bytes> startFolder);
  ~ServerWindow() override;

  const std::string& connectionId() const override { return id_; }
  const std::string& connectionName() const override { return name_; }
  bool hasWindow() const override { return true; }
  void showWindow() override;
  void bringToFront() override;
  bool isFront() const override { return isActiveWindow(); }
  void connect(bool declinesQuestions) override;

  void ask(ServerQuestion question, std::function<void(ServerAnswer)> reply) override;
  void sessionStateChanged(ServerSessionState state) override;
  void folderViewChanged(std::uint64_t view) override;

  // The window's own commands; a new tab asks for a connection to open.
  std::optional<CommandState> validate(Command command) override;
  void perform(Command command) override;

  // What a person reads of it.
  QLabel* subtitle() const { return subtitle_; }
  QListWidget* rows() const { return rows_; }
  ServerViewState& viewState() const { return *view_; }
  ServerOverlayFrame* overlays() const { return overlays_; }
  const std::shared_ptr<ServerSession>& liveSession() const { return live_; }
  // The core's session under it; none before it connects.
  std::shared_ptr<Session> session() const { return live_ ? live_->session() : nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Coming back to the front has the connection's synchronisation points
  // counted again.
  void changeEvent(QEvent* event) override;

 private:
  void lookAtSyncPoints();
  void connected(std::shared_ptr<ServerSession> live);
  void connectionFailed(const ServerProblem& problem);
  void setActions();
  void askQuestion();
  void readRows();
  void showHostKeyChanged(const ServerProblem& problem);

  const std::string id_;
  const std::string name_;
  const std::optional<Bytes> startFolder_;
  std::shared_ptr<ServerSession> live_;
  std::shared_ptr<FolderListing> listing_;
  const std::shared_ptr<ServerViewState> view_;
  // Where the connection stands, and what it shows of it.
  std::unique_ptr<SessionOverlays> flow_;
  std::deque<std::pair<ServerQuestion, std::function<void(ServerAnswer)>>> questions_;
  bool asking_ = false;
  bool rowsDue_ = false;
  QLabel* subtitle_;
  QListWidget* rows_;
  ServerOverlayFrame* overlays_;
};

}  // namespace tessaly::app
