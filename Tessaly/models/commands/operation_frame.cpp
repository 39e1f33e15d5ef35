/*
 * Runs a window's long commands from start to end and builds the alerts that tell how they went.
 * run numbers a command, enters it in the shared tasks_ map and hands its work a Task. The work's
 * answer comes back through finished, which, while the window is alive, settles the panel line and
 * reports what failed; the map entry goes last. The panel line, the activity and stopAll cancel
 * that same Task. Answers reach the frame through the cell in self_, which the destructor and
 * stopAll set to null, so a late answer finds no frame.
 */
#include "models/commands/operation_frame.h"

#include <algorithm>

#include "models/bridge/texts.h"

namespace tessaly::app {

std::optional<AlertRole> RoledAlert::roleOf(int response) const {
  const int index = response - FIRST_BUTTON;
  if (index < 0 || index >= int(roles.size())) return std::nullopt;
  return roles[std::size_t(index)];
}

std::string shownDetails(const std::string& details) {
  std::size_t cut = std::min(details.size(), DETAILS_SHOWN_LIMIT);
  std::size_t lines = 0;
  // The twelfth line break ends the shown part and is itself left out, so twelve lines stay.
  // Setting cut to at also ends the loop.
  for (std::size_t at = 0; at < cut; ++at) {
    if (details[at] == '\n' && ++lines == DETAILS_SHOWN_LINES) cut = at;
  }
  if (cut >= details.size()) return details;
  // Back to the start of a character: a cut never splits one.
  while (cut > 0 && (static_cast<unsigned char>(details[cut]) & 0xC0) == 0x80) --cut;
  // A single line of 2500 ASCII bytes is cut at 2000 and the added line is told 500. Were byte
  // 2000 the second byte of a two-byte character, the cut would move back to 1999 and the count
  // would be 501.
  return details.substr(0, cut) + "\n" + texts::problemDetailsCut(details.size() - cut);
}

RoledAlert problemAlert(const std::string& title, const ServerProblem& problem,
                        const std::optional<std::string>& text, bool offerEmptyTrash) {
  RoledAlert alert;
  alert.spec.style = AlertSpec::Style::warning;
  alert.spec.message = title;
  alert.spec.informative = text ? *text : problem.text();
  // Buttons and roles must grow in step, since roleOf finds a role by its button's index. Close
  // stays at index 0 whatever is added after it, and escape below relies on that.
  alert.spec.buttons = {texts::commonClose()};
  alert.roles = {AlertRole::close};
  // The core marks a problem that a full server trash caused.
  if (offerEmptyTrash && problem.arguments.contains("trash")) {
    alert.spec.buttons.push_back(texts::trashEmpty());
    alert.roles.push_back(AlertRole::emptyTrash);
  }
  if (problem.details) {
    alert.spec.buttons.push_back(texts::commonCopyDetails());
    alert.roles.push_back(AlertRole::copyDetails);
    alert.spec.accessory = shownDetails(*problem.details);
  }
  alert.spec.escape = 0;
  return alert;
}

std::string failureReportText(const OperationOutcome& outcome) {
  if (outcome.failed.size() == 1) return outcome.failed.front().problem.text();
  std::string text;
  for (const ItemProblem& item : outcome.failed) {
    if (!text.empty()) text += "\n";
    text += item.path + texts::serverVoiceSeparator() + item.problem.text();
  }
  return text;
}

RoledAlert failureReportAlert(const std::string& title, const OperationOutcome& outcome) {
  RoledAlert alert;
  alert.spec.style = AlertSpec::Style::warning;
  alert.spec.message = title;
  alert.spec.informative = failureReportText(outcome);
  alert.spec.buttons = {texts::commonClose(), texts::serverMenuDeleteNow()};
  alert.roles = {AlertRole::close, AlertRole::deleteNow};
  alert.spec.escape = 0;
  alert.spec.destructive = 1;
  return alert;
}

std::string stoppedText(const OperationOutcome& outcome, const std::string& doneText) {
  std::string said = problemFromError(Failure{TaskCancelled{}}, {}).text();
  if (outcome.done == 0 || doneText.empty()) return said;
  return said + texts::serverVoiceSeparator() + doneText;
}

OperationFrame::OperationFrame(TransfersPanelModel& panel, std::map<std::uint64_t, RunningOperation>& tasks,
                               Hooks hooks)
    : panel_(panel), tasks_(tasks), hooks_(std::move(hooks)), self_(std::make_shared<OperationFrame*>(this)) {
  panel_.actions.stopOperation = [weak = std::weak_ptr<OperationFrame*>(self_)](std::uint64_t id) {
    if (auto held = weak.lock(); held && *held) (*held)->stop(id);
  };
}

// An answer may hold the cell locked while the frame is destroyed; the null tells it so, where the
// weak pointer alone would not.
OperationFrame::~OperationFrame() { *self_ = nullptr; }

std::uint64_t OperationFrame::run(WindowOperation operation) {
  const std::uint64_t id = next_++;
  if (operation.listed) {
    panel_.startOperation(id, operation.title);
    if (hooks_.updateTransfersButton) hooks_.updateTransfersButton();
  }
  // One stop for the line, the activity and the window's closing; the work
  // hands it to the core.
  auto stopping = std::make_shared<Task>();
  auto cancel = [stopping] { stopping->cancel(); };
  // The entry is made before the work starts: work that answers at once runs finished inside this
  // call, and an entry added afterwards would never be erased.
  tasks_[id] = RunningOperation{operation.title, cancel};
  std::function<void()> ended = hooks_.beginActivity ? hooks_.beginActivity(operation.title, cancel) : [] {};
  // Copied first, because operation itself is moved into the answer that is passed to this very
  // call.
  auto work = operation.work;
  std::weak_ptr<OperationFrame*> weak = self_;
  work(stopping, [weak, id, operation = std::move(operation), ended, stopping](Expected<WindowOperation::Done> done) mutable {
    // The activity is ended before the frame is looked for, so it ends even when the frame is
    // gone.
    ended();
    auto held = weak.lock();
    if (!held || !*held) return;
    (*held)->finished(id, operation, std::move(done), stopping->isCancelled());
  });
  return id;
}

void OperationFrame::finished(std::uint64_t id, const WindowOperation& operation,
                              Expected<WindowOperation::Done> done, bool stopped) {
  const bool alive = !hooks_.alive || hooks_.alive();
  auto endTask = [&] {
    tasks_.erase(id);
    if (hooks_.updateTransfersButton) hooks_.updateTransfersButton();
  };
  if (!alive) {
    tasks_.erase(id);
    return;
  }
  if (done) {
    if (hooks_.flushPendingViews) hooks_.flushPendingViews();
    if (done->first.stopped) {
      finishedStopped(id, operation, std::move(*done));
      return endTask();
    }
    panel_.endOperation(id, done->second, false);
    if (hooks_.reportFailures) hooks_.reportFailures(done->first, operation.failureTitle);
    return endTask();
  }
  // Any error that is no problem of the server is said nowhere.
  if (std::holds_alternative<ForeignError>(done.error().value)) {
    panel_.removeOperation(id);
    return endTask();
  }
  ServerProblem problem = problemFromError(done.error(), hooks_.context ? hooks_.context() : ProblemContext{});
  // Once a stop was asked for, whatever error came back counts as the cancellation. handlesProblem
  // and the quiet test below see that problem, not the raw error.
  if (stopped) problem = problemFromError(Failure{TaskCancelled{}}, {});
  if (operation.handlesProblem && operation.handlesProblem(problem)) {
    panel_.removeOperation(id);
    return endTask();
  }
  panel_.endOperation(id, problem.text(), true);
  // A listed command that was stopped says so in its line alone.
  const bool quiet = operation.listed && problem.code == ServerProblem::cancelledCode();
  if (!quiet && hooks_.showProblem) hooks_.showProblem(operation.failureTitle, problem, std::nullopt);
  endTask();
}

void OperationFrame::finishedStopped(std::uint64_t id, const WindowOperation& operation, WindowOperation::Done done) {
  OperationOutcome& outcome = done.first;
  const std::string said = stoppedText(outcome, done.second);
  panel_.endOperation(id, said, true);
  // The item the stop caught is no failure of its own.
  std::erase_if(outcome.failed,
                [](const ItemProblem& item) { return item.problem.code == ServerProblem::cancelledCode(); });
  // Real failures take precedence: their report is shown and the alert about the stop is not.
  if (!outcome.failed.empty()) {
    if (hooks_.reportFailures) hooks_.reportFailures(outcome, operation.failureTitle);
    return;
  }
  // With no line of its own, the command says in its alert what it did
  // before the stop.
  if (!operation.listed && hooks_.showProblem) {
    hooks_.showProblem(operation.failureTitle, problemFromError(Failure{TaskCancelled{}}, {}), said);
  }
}

void OperationFrame::stop(std::uint64_t id) {
  auto found = tasks_.find(id);
  if (found == tasks_.end()) return;
  // The stop may end the work at once, and with it the entry.
  auto cancel = found->second.cancel;
  if (cancel) cancel();
}

void OperationFrame::stopAll() {
  std::vector<std::function<void()>> cancels;
  // The cancels are copied before any is called, so the map is not walked while they run. With the
  // cell null, finished is not reached, hence the clear at the end. The cell stays null: a command
  // run after this would have its answer dropped too.
  for (auto& [id, running] : tasks_) cancels.push_back(running.cancel);
  *self_ = nullptr;
  for (auto& cancel : cancels) {
    if (cancel) cancel();
  }
  tasks_.clear();
}

}  // namespace tessaly::app
