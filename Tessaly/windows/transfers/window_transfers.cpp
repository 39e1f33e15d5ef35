#include "windows/transfers/window_transfers.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QUrl>
#include <QWidget>

#include "models/common/launch.h"
#include "shell/desktop_bus.h"
#include "windows/transfers/transfers_button.h"
#include "windows/transfers/transfers_panel_view.h"

namespace tessaly::app {
void revealLocalFile(const std::string& path) {
  const QString file = QString::fromStdString(path);
  // Without a file manager on the bus, the file's folder opens.
  revealInFileManager(file, QUrl::fromLocalFile(QFileInfo(file).absolutePath()),
                      [](const QUrl& folder) { openOnDesktop(folder); });
}

WindowTransfers::WindowTransfers(TransfersPanelModel& model, QWidget* window, Hooks hooks)
    : model_(model), window_(window), hooks_(std::move(hooks)), button_(new TransfersButton(window)) {
  QObject::connect(button_, &TransfersButton::clicked, button_, [this] { toggle(); });
  // Its key (Ctrl+J) is the window's Show Transfers command, in its menu.
  installActions();
  for (Observers* observers : {&model_.snapshot.observers(), &model_.operations.observers()}) {
    watching_.emplace_back(observers, observers->observe([this] { updateButton(); }));
  }
  updateButton();
}

WindowTransfers::~WindowTransfers() {
  *alive_ = false;
  for (auto& [observers, token] : watching_) observers->forget(token);
  // The panel and the button show the model: they go first.
  delete popup_.data();
  delete button_.data();
}

TransfersPopup* WindowTransfers::popup() const { return popup_ && popup_->isVisible() ? popup_.data() : nullptr; }

void WindowTransfers::toggle() {
  if (!window_) return;
  if (popup_ && popup_->isVisible() && popup_->takesKeys()) {
    popup_->close();
    return;
  }
  show(true);
}

void WindowTransfers::showWithoutKeys() {
  if (!window_ || popup()) return;
  // Never over another window in front: Settings, another server's, a sheet.
  const QWidget* active = QApplication::activeWindow();
  if (active && active->isVisible() && active != window_->window()) return;
  show(false);
}

void WindowTransfers::show(bool takesKeys) {
  // The command shows the panel with or without a session: only the
  // button waits for one.
  if (!button_) return;
  if (!popup_) popup_ = new TransfersPopup(model_, window_);
  // Without the button in the toolbar, under the window's top right.
  popup_->showUnder(button_->isVisible() ? static_cast<QWidget*>(button_) : window_.data(), takesKeys);
}

void WindowTransfers::installActions() {
  std::weak_ptr<bool> alive = alive_;
  // Each closure does nothing once this object, or the window's session, is gone.
  const auto withQueue = [this, alive](auto body) {
    return [this, alive, body](auto&&... arguments) {
      if (alive.expired() || !hooks_.queue) return;
      if (TransfersQueueing* queue = hooks_.queue()) body(*queue, arguments...);
    };
  };
  auto& actions = model_.actions;
  actions.cancel = withQueue([](TransfersQueueing& queue, std::uint64_t id) { queue.cancel(id); });
  actions.retry = withQueue([](TransfersQueueing& queue, std::uint64_t id) { queue.retry(id); });
  actions.clearFinished = withQueue([this](TransfersQueueing& queue) {
    queue.clearFinished();
    model_.keepRunningOperations();
  });
  actions.reveal = [this, alive](const TransferLine& line) {
    if (alive.expired()) return;
    if (line.direction == TransferDirection::download && line.result) return revealLocalFile(*line.result);
    if (line.resultRemote && hooks_.showOnServer) hooks_.showOnServer(*line.resultRemote);
  };
  actions.stopOperation = [this, alive](std::uint64_t id) {
    if (!alive.expired() && hooks_.stopOperation) hooks_.stopOperation(id);
  };
}

void WindowTransfers::updateButton() {
  if (button_) button_->setState(TransfersButtonState::of(model_));
}

}  // namespace tessaly::app
