#include "windows/server/server_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "models/common/main_thread.h"
#include "models/desktop/questions.h"
#include "models/bridge/texts.h"
#include "windows/common/plain_text.h"
#include "windows/desktop/question_sheets.h"
#include "windows/common/window_frame.h"

namespace tessaly::app {
namespace {

// A connection that succeeds sooner never shows that it is connecting.
constexpr int CONNECTING_SHOWN_AFTER_MS = 500;
// How often a question waits for another sheet of its window to go.
constexpr int QUESTION_RETRY_MS = 300;
// The rows of a folder are read in pages of this many.
constexpr std::uint32_t ROWS_PAGE = 64;

}  // namespace

ServerWindow::ServerWindow(std::string id, std::string name, std::optional<Bytes> startFolder)
    : id_(std::move(id)), name_(std::move(name)), startFolder_(std::move(startFolder)) {
  setObjectName("serverWindow");
  setWindowTitle(qs(name_));
  resize(720, 480);
  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  auto* line = new QHBoxLayout;
  state_ = plainLabel("", content);
  state_->setObjectName("sessionState");
  state_->setWordWrap(true);
  state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  retryButton_ = new QPushButton(qs(texts::commonRetry()), content);
  retryButton_->setObjectName("retry");
  retryButton_->hide();
  QObject::connect(retryButton_, &QPushButton::clicked, this, [this] {
    if (retry_) retry_();
  });
  line->addWidget(state_, 1);
  line->addWidget(retryButton_);
  layout->addLayout(line);
  rows_ = new QListWidget(content);
  rows_->setObjectName("rows");
  layout->addWidget(rows_, 1);
  setCentralWidget(content);
}

ServerWindow::~ServerWindow() = default;

std::optional<CommandState> ServerWindow::validate(Command command) {
  switch (command) {
    case Command::newTab:
    case Command::closeWindow:
    case Command::minimize:
    case Command::zoom: return CommandState{true};
    default: return std::nullopt;
  }
}

void ServerWindow::perform(Command command) {
  switch (command) {
    case Command::newTab: ServerWindows::showConnectionsForNewTab(); break;
    case Command::closeWindow: close(); break;
    case Command::minimize: showMinimized(); break;
    case Command::zoom: isMaximized() ? showNormal() : showMaximized(); break;
    default: break;
  }
}

void ServerWindow::showWindow() {
  // A window opened from a server window stands a little below it; the
  // first keeps its frame.
  if (auto* front = dynamic_cast<ServerWindow*>(QApplication::activeWindow())) {
    move(front->pos() + QPoint(24, 24));
  } else {
    keepFrame(this, "server.window");
  }
  show();
}

void ServerWindow::bringToFront() {
  show();
  raise();
  activateWindow();
}

void ServerWindow::showState(const std::string& text, bool retry) {
  state_->setText(qs(text));
  retryButton_->setVisible(retry);
}

void ServerWindow::connect(bool declinesQuestions) {
  auto connector = ServerWindows::serverConnector;
  if (!connector) return;
  declinesQuestions_ = declinesQuestions;
  isConnecting_ = true;
  failure_.reset();
  const std::uint64_t attempt = ++attempt_;
  showState("", false);
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  QTimer::singleShot(CONNECTING_SHOWN_AFTER_MS, this, [this, attempt] {
    if (isConnecting_ && attempt == attempt_) showState(texts::connectConnecting(name_), false);
  });
  connector->connect(id_, weak, weak, [weak](Expected<std::shared_ptr<ServerSession>> opened) {
    auto self = weak.lock();
    if (!self) return;
    if (opened) {
      self->declinesQuestions_ = false;
      return self->connected(std::move(*opened));
    }
    if (auto problem = std::get_if<ServerProblem>(&opened.error().value)) {
      return self->connectionFailed(*problem);
    }
    // Stopped by the user: nothing is said, the next attempt asks again.
    self->isConnecting_ = false;
    self->declinesQuestions_ = false;
    self->retry_ = [weak] {
      if (auto window = weak.lock()) window->connect(false);
    };
    self->showState(texts::connectDisconnected(), true);
  });
}

void ServerWindow::connected(std::shared_ptr<ServerSession> live) {
  live_ = std::move(live);
  ServerWindows::noteConnectionOpened();
  isConnecting_ = false;
  const Bytes folder = startFolder_ ? *startFolder_ : live_->browser()->current();
  listing_ = live_->browser()->folder(folder);
  readRows();
  sessionStateChanged(ServerSessionState::fromCore(live_->session()->state(), live_->context()));
}

void ServerWindow::connectionFailed(const ServerProblem& problem) {
  isConnecting_ = false;
  failure_ = problem;
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  retry_ = [weak] {
    if (auto window = weak.lock()) window->connect(false);
  };
  showState(texts::connectFailedTitle(name_) + "\n" + problem.text(), problem.canRetry);
  showHostKeyChanged(problem);
}

void ServerWindow::showHostKeyChanged(const ServerProblem& problem) {
  auto change = serverKeyChangeOf(problem);
  if (!change) return;
  std::function<void()> settings;
  if (ServerWindows::editConnection) {
    QPointer<ServerWindow> window(this);
    settings = [window, id = id_] {
      if (window && ServerWindows::editConnection) ServerWindows::editConnection(id, window);
    };
  }
  runHostKeyChangedAlert(*change, this, settings);
}

void ServerWindow::sessionStateChanged(ServerSessionState state) {
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  auto retrySession = [weak] {
    if (auto window = weak.lock(); window && window->live_) window->live_->session()->retry();
  };
  using S = ServerSessionState;
  if (auto lost = std::get_if<S::Reconnecting>(&state.value)) {
    std::string text = lost->nextInSeconds > 0 ? texts::connectLostRetry(lost->nextInSeconds)
                                               : texts::connectLost();
    if (lost->problem) text += "\n" + lost->problem->text();
    retry_ = retrySession;
    showState(text, true);
  } else if (auto stuck = std::get_if<S::NeedsUser>(&state.value)) {
    retry_ = retrySession;
    showState(stuck->problem.text(), true);
    showHostKeyChanged(stuck->problem);
  } else if (std::holds_alternative<S::Ready>(state.value)) {
    showState(texts::connectReady(), false);
    // Connected again: what the points would send may have changed meanwhile.
    lookAtSyncPoints();
  } else if (std::holds_alternative<S::Connecting>(state.value)) {
    showState(texts::connectConnecting(name_), false);
  } else {
    showState(texts::connectDisconnected(), false);
  }
}

void ServerWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) lookAtSyncPoints();
}

// The counts come later, in the background; the session's news of its
// connection tells when one is known.
void ServerWindow::lookAtSyncPoints() {
  if (live_) live_->sync().lookAtPoints();
}

void ServerWindow::folderViewChanged(std::uint64_t view) {
  if (!listing_ || view != listing_->id() || rowsDue_) return;
  // Doorbells before the next turn of the event loop cost one reading.
  rowsDue_ = true;
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  postToMain([weak] {
    if (auto window = weak.lock()) {
      window->rowsDue_ = false;
      window->readRows();
    }
  });
}

void ServerWindow::readRows() {
  if (!listing_) return;
  const FolderChangeSet changes = listing_->takeChanges();
  rows_->clear();
  for (std::uint32_t start = 0; start < changes.count; start += ROWS_PAGE) {
    for (const FolderRow& row : listing_->rows(start, ROWS_PAGE)) {
      auto* item = new QListWidgetItem(qs(row.display), rows_);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
  }
}

void ServerWindow::ask(ServerQuestion question, std::function<void(ServerAnswer)> reply) {
  if (declinesQuestions_) return reply({ServerAnswer::Cancel{}});
  questions_.emplace_back(std::move(question), std::move(reply));
  askQuestion();
}

void ServerWindow::askQuestion() {
  if (asking_ || questions_.empty()) return;
  std::weak_ptr<ServerWindow> weak = shared_from_this();
  if (hasAttachedSheet(this)) {
    QTimer::singleShot(QUESTION_RETRY_MS, this, [weak] {
      if (auto window = weak.lock()) window->askQuestion();
    });
    return;
  }
  auto [question, reply] = std::move(questions_.front());
  questions_.pop_front();
  asking_ = true;
  bringToFront();
  questionPresenter()->present(std::move(question), this, [weak, reply = std::move(reply)](ServerAnswer answer) {
    reply(std::move(answer));
    if (auto window = weak.lock()) {
      window->asking_ = false;
      window->askQuestion();
    }
  });
}

void ServerWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  // What waits for an answer is answered Cancel: nobody is left to ask.
  auto waiting = std::move(questions_);
  for (auto& [question, reply] : waiting) reply({ServerAnswer::Cancel{}});
  listing_.reset();
  // The window goes at once; its close goes on in the core, which keeps the
  // window's hold until the last window's edits have sent what they could
  // and the session has ended. What they could not send the core keeps for
  // the connection's next opening, where it is offered: the report has
  // nobody left to read it here.
  if (live_) live_->close([] {});
  ServerWindows::serverWindowClosed(this);
}

}  // namespace tessaly::app
