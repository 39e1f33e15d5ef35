// The server window's close: the questions it asks first about its work
// still running, what it gives up once it closes, and what it reads again
// when it comes to the front.
#include <QPointer>

#include "models/bridge/texts.h"
#include "models/server/server_closing.h"
#include "windows/common/alert_dialog.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

CloseFacts ServerWindow::closeFacts() {
  CloseFacts facts;
  facts.operations = operationTitles(operationTasks);
  facts.passOperations = std::exchange(closesDespiteOperations_, false);
  facts.hasSession = live_ != nullptr;
  if (!live_) return facts;
  facts.windowsOfConnection = ServerWindows::serverWindowsForConnection(id_).size();
  if (facts.windowsOfConnection == 1) {
    facts.activeTransfers = live_->transfers()->snapshot().active;
    facts.editsBeingSent = pendingEdits(*live_).size();
  }
  return facts;
}

bool ServerWindow::shouldClose() {
  if (closed_) return true;
  // Asked already: the question stays the one to answer.
  if (closeQuestion_) {
    closeQuestion_->raise();
    return false;
  }
  const CloseFacts facts = closeFacts();
  switch (closeStep(facts)) {
    case CloseStep::close: return true;
    case CloseStep::askOperations: confirmCloseWithOperations(facts.operations); return false;
    case CloseStep::askTransfers: confirmCloseWithTransfers(facts.activeTransfers); return false;
    case CloseStep::askEdits: return confirmCloseWithEdits();
  }
  return false;
}

void ServerWindow::requestClose() {
  if (shouldClose()) closeWindow();
}

void ServerWindow::confirmCloseWithOperations(const std::vector<std::string>& titles) {
  if (!frame_) return;
  bringToFront();
  QPointer<ServerWindow> window(this);
  closeQuestion_ = AlertDialog::runAsSheet(operationsCloseQuestion(titles), frame_, [window](int button) {
    if (!window || window->closed_) return;
    window->closeQuestion_ = nullptr;
    if (button != CLOSE_ANYWAY) return;
    window->closesDespiteOperations_ = true;
    window->requestClose();
  });
}

// Closing anyway cancels every transfer of the connection and closes at
// once, without asking about the edits.
void ServerWindow::confirmCloseWithTransfers(std::uint32_t active) {
  if (!frame_ || !live_) return;
  bringToFront();
  QPointer<ServerWindow> window(this);
  closeQuestion_ = AlertDialog::runAsSheet(transfersCloseQuestion(live_->connection().name, active), frame_,
                                           [window](int button) {
                                             if (!window || window->closed_) return;
                                             window->closeQuestion_ = nullptr;
                                             if (button != CLOSE_ANYWAY) return;
                                             if (window->live_) window->live_->transfers()->cancelAll();
                                             window->closeWindow();
                                           });
}

// Its listings may have grown old while it was behind; the points' counts,
// the sidebar, the inspector and the news are read again.
void ServerWindow::catchUp() {
  if (live_) live_->browser()->refreshShown();
  lookAtSyncPoints();
  reloadSidebar();
  updateInspector();
  ServerWindows::readNews();
}

}  // namespace tessaly::app
