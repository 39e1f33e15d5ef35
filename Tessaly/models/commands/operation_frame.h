// The frame every long command of a server window runs in: a number of its
// own, a line in the window's transfers panel (the newest first) when the
// command asks for one, the window's activity with its stop (the task its
// work hands to the core), and at its end the line marked done, stopped
// (with what was done before the stop) or failed, the report of the items
// that failed or the alert of its problem. With it, the descriptions of those alerts: the
// problem alert (close, then empty the server trash when a full trash
// caused it, then copy the details when there are some) and the report of
// failed items (close, then delete now for items that could not go to the
// trash). Main thread only; a window gone meanwhile hears nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/operation_records.h"
#include "models/commands/window_operation.h"
#include "models/common/alert.h"
#include "models/server/server_windows.h"
#include "models/transfers/transfers_panel_model.h"

namespace tessaly::app {

// What the buttons of a problem alert or a failure report do.
enum class AlertRole { close, emptyTrash, copyDetails, deleteNow };

struct RoledAlert {
  AlertSpec spec;
  std::vector<AlertRole> roles;  // one per button, in order
  // The role of the button that answered (FIRST_BUTTON + index); none for
  // an answer that is no button.
  std::optional<AlertRole> roleOf(int response) const;
};

// Details beyond this many bytes or lines are shown cut; the copy takes
// them whole.
inline constexpr std::size_t DETAILS_SHOWN_LIMIT = 2000;
inline constexpr std::size_t DETAILS_SHOWN_LINES = 12;

// The alert of `problem` titled `title`, telling `text` (else the problem's
// own text). `offerEmptyTrash`: the window can empty its server's trash.
RoledAlert problemAlert(const std::string& title, const ServerProblem& problem,
                        const std::optional<std::string>& text, bool offerEmptyTrash);
// The details as the alert shows them: whole up to the limit, else cut at a
// character with a line that says how much more the copy holds.
std::string shownDetails(const std::string& details);

// The text of the items that failed: one item's problem text alone; for
// several, a line each of its path, the separator and its problem's text.
std::string failureReportText(const OperationOutcome& outcome);
// The report of items that could not go to the server trash: close first,
// then delete them now.
RoledAlert failureReportAlert(const std::string& title, const OperationOutcome& outcome);

// What a stopped command says: that it stopped, after what it did when it
// did something (`doneText`, the command's own words for what it did).
std::string stoppedText(const OperationOutcome& outcome, const std::string& doneText);

class OperationFrame {
 public:
  struct Hooks {
    // Whether the window is still there.
    std::function<bool()> alive;
    // The window's activity with its stop; the function it gives ends it.
    std::function<std::function<void()>(std::string title, std::function<void()> stop)> beginActivity;
    std::function<void()> flushPendingViews;
    std::function<void()> updateTransfersButton;
    std::function<void(const OperationOutcome& outcome, const std::string& title)> reportFailures;
    // The alert of `problem`, telling `text` when there is one.
    std::function<void(const std::string& title, const ServerProblem& problem, const std::optional<std::string>& text)>
        showProblem;
    std::function<ProblemContext()> context;
  };

  OperationFrame(TransfersPanelModel& panel, std::map<std::uint64_t, RunningOperation>& tasks, Hooks hooks);
  ~OperationFrame();

  // Starts `operation`; it gives its number (from 1, never reused).
  std::uint64_t run(WindowOperation operation);
  // The stop of the panel line or the activity; nothing for an id not running.
  void stop(std::uint64_t id);
  // The window closes: every running command is stopped, and what they
  // answer later is dropped.
  void stopAll();
  std::uint64_t nextOperation() const { return next_; }

 private:
  void finished(std::uint64_t id, const WindowOperation& operation, Expected<WindowOperation::Done> done,
                bool stopped);
  void finishedStopped(std::uint64_t id, const WindowOperation& operation, WindowOperation::Done done);

  TransfersPanelModel& panel_;
  std::map<std::uint64_t, RunningOperation>& tasks_;
  Hooks hooks_;
  std::uint64_t next_ = 1;
  // Held by the answers of the work: gone with the frame.
  std::shared_ptr<OperationFrame*> self_;
};

}  // namespace tessaly::app
