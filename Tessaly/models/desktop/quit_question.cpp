/*
 * Adds up what still runs across the connections and the open server windows, then turns the three
 * counts into one alert or none. countForQuit reads the live state, while quitQuestion works from
 * the counts it is given and touches no window, so the two can be changed apart.
 */
#include "models/desktop/quit_question.h"

#include <set>
#include <string>
#include <vector>

#include "models/bridge/live_session.h"
#include "models/bridge/texts.h"
#include "models/desktop/app_events.h"
#include "models/server/server_windows.h"

namespace tessaly::app {

QuitCounts countForQuit() {
  QuitCounts counts;
  const std::vector<TransfersSnapshot> snapshots = transfersOfAllConnections();
  counts.transfers = activeTransferCount(allTransferLines(snapshots));
  // A gesture whose lines are still being made counts whole.
  for (const TransfersSnapshot& snapshot : snapshots) counts.transfers += snapshot.coming;
  std::set<std::string> seen;
  for (const auto& controller : ServerWindows::registry()) {
    counts.operations += controller->operationTasks.size();
    // Windows of one connection share its session and its edits.
    auto live = controller->liveSession();
    // The session is tested before the id is recorded, so a window without one does not use up its
    // connection: a later window of that connection with a live session still has its edits
    // counted.
    if (!live || !seen.insert(controller->connectionId()).second) continue;
    counts.edits += controller->pendingEdits(*live).size();
  }
  return counts;
}

std::optional<AlertSpec> quitQuestion(const QuitCounts& counts) {
  if (counts.transfers == 0 && counts.operations == 0 && counts.edits == 0) return std::nullopt;
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  // With 2 transfers and 3 edits the title speaks of transfers, while the text below still tells
  // of both.
  alert.message = counts.transfers > 0    ? texts::transferQuitTitle()
                  : counts.operations > 0 ? texts::operationQuitTitle()
                                          : texts::editClosePendingTitle();
  std::vector<std::string> lines;
  const auto count = [](std::size_t n) { return static_cast<std::int64_t>(n); };
  if (counts.transfers > 0) lines.push_back(texts::transferQuitText(count(counts.transfers)));
  if (counts.operations > 0) lines.push_back(texts::operationQuitText(count(counts.operations)));
  if (counts.edits > 0) lines.push_back(texts::editQuitPendingText(count(counts.edits)));
  for (const auto& line : lines) {
    if (!alert.informative.empty()) alert.informative += "\n\n";
    alert.informative += line;
  }
  // The two indexes below follow this order: 0 is Cancel and QUIT_ANYWAY is 1.
  alert.buttons = {texts::commonCancel(), texts::transferQuitQuitAnyway()};
  alert.destructive = QUIT_ANYWAY;
  alert.escape = 0;
  return alert;
}

}  // namespace tessaly::app
