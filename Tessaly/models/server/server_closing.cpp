/*
 * Decides whether a window may close, words the questions it may have to ask first, and ends the
 * window's work once it does close. closeStep names one step at a time from the facts given, so a
 * caller asks again with updated facts after an answer.
 */
#include "models/server/server_closing.h"

#include "models/bridge/live_session.h"
#include "models/bridge/texts.h"

namespace tessaly::app {

CloseStep closeStep(const CloseFacts& facts) {
  // Operations come before the session test, so they are asked about even without a session.
  // Setting passOperations skips this question but not those on transfers and edits.
  if (!facts.operations.empty() && !facts.passOperations) return CloseStep::askOperations;
  if (!facts.hasSession) return CloseStep::close;
  // Another window of the connection keeps its transfers and edits going.
  if (facts.windowsOfConnection != 1) return CloseStep::close;
  if (facts.activeTransfers != 0) return CloseStep::askTransfers;
  if (facts.editsBeingSent != 0) return CloseStep::askEdits;
  return CloseStep::close;
}

std::vector<std::string> operationTitles(const std::map<std::uint64_t, RunningOperation>& operations) {
  std::vector<std::string> titles;
  // The map is ordered by key, so titles come in rising operation number.
  for (const auto& [number, operation] : operations) titles.push_back(operation.title);
  return titles;
}

AlertSpec operationsCloseQuestion(const std::vector<std::string>& titles) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::operationCloseTitle();
  // This line feed and the one before each title leave a blank line between the text and the list.
  alert.informative = texts::operationCloseText(titles.size()) + "\n";
  for (const std::string& title : titles) alert.informative += "\n" + title;
  alert.buttons = {texts::operationCloseWait(), texts::transferCloseConnectionCloseAnyway()};
  alert.destructive = CLOSE_ANYWAY;
  alert.escape = CLOSE_WAIT;
  return alert;
}

AlertSpec transfersCloseQuestion(const std::string& connectionName, std::uint32_t activeTransfers) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::transferCloseConnectionTitle(connectionName);
  alert.informative = texts::transferCloseConnectionText(activeTransfers);
  // Waiting comes first and closing second, as in the operations question, which uses the same two
  // constants.
  alert.buttons = {texts::commonCancel(), texts::transferCloseConnectionCloseAnyway()};
  alert.destructive = CLOSE_ANYWAY;
  alert.escape = CLOSE_WAIT;
  return alert;
}

void giveUpWindowWork(const std::function<void()>& cancelConnect, const std::function<void()>& cancelSize,
                      std::map<std::uint64_t, RunningOperation>& operations,
                      const std::shared_ptr<ServerSession>& session) {
  if (cancelConnect) cancelConnect();
  if (cancelSize) cancelSize();
  // A copy: a cancel may end its operation at once, which takes it out.
  const auto running = operations;
  for (const auto& [number, operation] : running) {
    if (operation.cancel) operation.cancel();
  }
  // Nobody is left to read what the close reports.
  if (session) session->close([] {});
}

}  // namespace tessaly::app
