#include "models/desktop/app_events.h"

#include <algorithm>
#include <set>

#include "models/bridge/live_session.h"
#include "models/bridge/records.h"
#include "models/bridge/texts.h"
#include "models/common/cases.h"
#include "models/common/main_thread.h"
#include "models/folders/server_format.h"
#include "models/server/server_windows.h"
#include "models/server/session_overlays.h"
#include "models/transfers/transfers_panel_model.h"

namespace tessaly::app {

void SystemEvents::start() {
  if (started_) return;
  started_ = true;
  // No debounce and no filter: the core probes a ready session and ignores
  // what does not apply.
  for (auto& watch : watches_) watch->start([] { reconnectAllSessions(); });
}

std::function<void(ServerSession&)>& SystemEvents::reconnectSession() {
  static std::function<void(ServerSession&)> reconnect = [](ServerSession& live) {
    live.session()->reconnect_now();
  };
  return reconnect;
}

void SystemEvents::reconnectAllSessions() {
  // A copy: a window may close while its session is asked.
  const auto windows = ServerWindows::registry();
  for (const auto& controller : windows) {
    if (auto live = controller->liveSession()) reconnectSession()(*live);
  }
}

std::vector<TransfersSnapshot> transfersOfAllConnections() {
  std::vector<TransfersSnapshot> snapshots;
  std::set<std::string> seen;
  for (const auto& controller : ServerWindows::registry()) {
    auto live = controller->liveSession();
    auto queue = live ? live->transfers() : nullptr;
    if (!queue || !seen.insert(controller->connectionId()).second) continue;
    snapshots.push_back(queue->snapshot());
  }
  return snapshots;
}

std::vector<TransferLine> allTransferLines(const std::vector<TransfersSnapshot>& snapshots) {
  std::vector<TransferLine> lines;
  for (const auto& snapshot : snapshots) {
    for (const auto& line : snapshot.items) {
      if (line.direction != TransferDirection::toOtherServer) lines.push_back(line);
    }
  }
  return lines;
}

std::size_t activeTransferCount(const std::vector<TransferLine>& lines) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const TransferLine& line) { return line.state.active(); }));
}

std::optional<double> overallTransferFraction(const std::vector<TransferLine>& lines) {
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  for (const auto& line : lines) {
    if (!line.state.active()) continue;
    total += line.bytesTotal;
    done += line.bytesDone;
  }
  if (total == 0) return std::nullopt;
  return std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

Notice transferNotice(const EndedTransfers& ended, const std::string& connection) {
  using E = EndedTransfers;
  const auto withProblem = [](std::string text, const ServerProblem& problem) {
    return text + " " + problem.text();
  };
  return std::visit(
      Cases{
          [&](const E::Copied& c) {
            return Notice{texts::transferNotifyCopiedTitle(),
                          texts::transferNotifyCopiedText(c.name, c.source, connection)};
          },
          [&](const E::NotCopied& c) {
            return Notice{texts::transferNotifyNotCopiedTitle(),
                          withProblem(texts::transferNotifyNotCopiedText(c.name, c.source, connection), c.problem)};
          },
          [&](const E::Uploaded& u) {
            return Notice{texts::transferNotifyUploadedTitle(), texts::transferNotifyUploadedText(u.name, connection)};
          },
          [&](const E::NotSent& n) {
            return Notice{texts::transferNotifyNotSentTitle(),
                          withProblem(texts::transferNotifyNotSentText(n.name, connection), n.problem)};
          },
          [&](const E::Downloaded& d) {
            return Notice{texts::transferNotifyDownloadedTitle(), texts::transferNotifyDownloadedText(d.name, d.folder)};
          },
          [&](const E::NotDownloaded& n) {
            return Notice{texts::transferNotifyNotDownloadedTitle(),
                          withProblem(texts::transferNotifyNotDownloadedText(n.name), n.problem)};
          },
          [&](const E::Many& m) { return Notice{texts::transferNotifyManyTitle(m.count), connection}; },
      },
      ended.value);
}

Notice editNotice(const EditSummary& edit, EditChange kind, const std::string& connection) {
  using State = EditSummary::State;
  switch (kind) {
    case EditChange::sent: return Notice{connection, texts::editSent(edit.name, connection), true};
    case EditChange::failed: {
      const auto* failed = std::get_if<State::Failed>(&edit.state.value);
      std::string body = failed ? failed->problem.text() + " " + texts::editKept() : texts::editKept();
      return Notice{texts::editSendFailedTitle(edit.name), std::move(body)};
    }
    case EditChange::asked: break;
  }
  const auto* plain = std::get_if<State::Plain>(&edit.state.value);
  switch (plain ? *plain : State::Plain::conflict) {
    case State::Plain::serverGone: return Notice{texts::editGoneOnServerTitle(edit.name), texts::editGoneOnServerText()};
    case State::Plain::emptied: return Notice{texts::editEmptiedTitle(edit.name), texts::editEmptiedText()};
    case State::Plain::byteOrderMark:
      return Notice{texts::editByteOrderMarkTitle(edit.name), texts::editByteOrderMarkText()};
    default: {
      const std::string when = edit.serverModified ? longDateTime(dateOfSeconds(*edit.serverModified)) : "";
      return Notice{texts::editChangedOnServerTitle(edit.name), texts::editChangedOnServerText(when)};
    }
  }
}

std::optional<double> overallTransferFractionShown() {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::set<std::string> seen;
  for (const auto& controller : ServerWindows::registry()) {
    const TransfersPanelModel* panel = controller->transfersPanel();
    if (!panel || !controller->liveSession() || !seen.insert(controller->connectionId()).second) continue;
    const TransfersPanelModel::MovingBytes moving = panel->movingBytes();
    done += moving.done;
    total += moving.total;
  }
  if (total == 0) return std::nullopt;
  return std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

void DesktopNotices::showProgress() {
  // Only when a bar could show are the windows' queues read.
  if (applicationActive()) return showProgress(std::nullopt);
  showProgress(overallTransferFractionShown());
}

void DesktopNotices::showProgress(std::optional<double> fraction) {
  if (applicationActive() || !fraction) {
    if (!barShown_) return;
    barShown_ = false;
    if (launcher) launcher->hideProgress();
    return;
  }
  barShown_ = true;
  if (launcher) launcher->showProgress(*fraction);
}

void DesktopNotices::postNotification(const std::string& title, const std::string& body, bool silent,
                                      const ServerWindowController* window) {
  if (!poster) return;
  NotificationPoster::Clicked clicked;
  if (window) {
    std::weak_ptr<ServerWindowController> held;
    for (const auto& open : ServerWindows::registry()) {
      if (open.get() == window) held = open;
    }
    clicked = [held] {
      const std::shared_ptr<ServerWindowController> told = held.lock();
      if (!told || !told->hasWindow()) return false;
      told->bringToFront();
      return true;
    };
  }
  poster->post(title, body, silent, std::move(clicked));
}

void DesktopNotices::notifyTransferFinished(const TransfersSnapshot& snapshot, const std::string& connection,
                                            const ServerWindowController* window) {
  if (!notifyTransfersOn() || !snapshot.ended) return;
  const Notice notice = transferNotice(*snapshot.ended, connection);
  // While the application is in front the notice is not kept for later.
  if (applicationActive()) return;
  postNotification(notice.title, notice.body, false, window);
}

void DesktopNotices::notifyEdit(const EditSummary& edit, EditChange kind, const std::string& connection,
                                const ServerWindowController* window) {
  if (kind == EditChange::sent && !notifyEditsOn()) return;
  if (applicationActive()) return;
  const Notice notice = editNotice(edit, kind, connection);
  postNotification(notice.title, notice.body, notice.silent, window);
}

void DesktopNotices::lossBegan(const ServerWindowController& window, const TransfersSnapshot& queue) {
  LossNotice loss;
  loss.firstWindowOfConnection = window.isFirstWindowOfConnection();
  loss.connected = window.liveSession() != nullptr;
  loss.activeTransfers = queue.active;
  if (loss.firstWindowOfConnection && loss.connected && loss.activeTransfers > 0) {
    loss.notifySetting = notifyTransfersOn();
    loss.applicationActive = applicationActive();
  }
  if (!loss.due()) return;
  postNotification(texts::connectLostNotifyTitle(),
                   texts::connectLostNotifyText(window.connectionName(), loss.activeTransfers), false, &window);
}

DesktopNotices& desktopNotices() {
  static DesktopNotices notices;
  return notices;
}

void tellEditNews(ServerWindowController& window, std::uint64_t number, EditChange kind) {
  if (kind == EditChange::asked) {
    window.editsAsked.erase(number);
    window.reviewEdits();
  }
  auto live = window.liveSession();
  if (!live || !window.isFirstWindowOfConnection()) return;
  for (const auto& edit : live->edits()) {
    if (edit.id == number) return desktopNotices().notifyEdit(edit, kind, window.connectionName(), &window);
  }
}

}  // namespace tessaly::app
