// A server window as it stands for now: it opens the session of its
// connection as the session's asker and observer and holds its live
// session, shows in one line where the session stands, then the names of
// the opening folder's rows, read again at each doorbell of that folder. It
// asks the session's questions one at a time. The full server window takes
// its place.
#pragma once

#include <QMainWindow>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/commands/commands.h"
#include "models/bridge/live_connector.h"
#include "models/server/server_windows.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace tessaly::app {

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
  QLabel* stateLine() const { return state_; }
  QListWidget* rows() const { return rows_; }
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
  void showState(const std::string& text, bool retry);
  void askQuestion();
  void readRows();
  void showHostKeyChanged(const ServerProblem& problem);

  const std::string id_;
  const std::string name_;
  const std::optional<Bytes> startFolder_;
  std::shared_ptr<ServerSession> live_;
  std::shared_ptr<FolderListing> listing_;
  bool isConnecting_ = false;
  bool declinesQuestions_ = false;
  std::optional<ServerProblem> failure_;
  std::uint64_t attempt_ = 0;  // the connection attempt whose delays count
  std::deque<std::pair<ServerQuestion, std::function<void(ServerAnswer)>>> questions_;
  bool asking_ = false;
  bool rowsDue_ = false;
  std::function<void()> retry_;
  QLabel* state_;
  QPushButton* retryButton_;
  QListWidget* rows_;
};

}  // namespace tessaly::app
