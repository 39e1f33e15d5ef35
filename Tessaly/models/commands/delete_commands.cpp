/*
 * Carries a delete or an emptying from the chosen rows to an undo step. Rows are reduced to
 * distinct targets, a question is built from them and a plan, and a confirming answer becomes an
 * operation run through the window's hooks. An operation refused as too large for the trash asks a
 * second question and starts again with the choice made. An outcome that names a trash batch
 * yields a restore step, whose redo trashes the restored paths and can yield a restore step in
 * turn. The closures hold their own copies of hooks and request, because they run after the
 * function that made them has returned.
 */
#include "models/commands/delete_commands.h"

#include <unordered_set>
#include <utility>

#include "api/constants.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

constexpr int NAMES_HEIGHT = 120;
constexpr int SUMMARY_HEIGHT = 60;

// The one name, quoted as the titles name an item, or the count of items.
std::string subjectOf(const DeleteTargets& targets) {
  // Relies on names and paths running in parallel, as deleteTargets fills them. With no target or
  // several, the count of paths is the subject.
  if (targets.names.size() == 1) return texts::commonQuoted(targets.names.front());
  return texts::inspectorMany(static_cast<std::int64_t>(targets.paths.size()));
}

// The question's message when the trash cannot take the gesture.
std::string largeMessage(const DeleteTargets& targets) {
  if (targets.names.size() == 1) return texts::trashOneTitle(targets.names.front());
  return texts::trashManyTitle(static_cast<std::int64_t>(targets.paths.size()));
}

bool isLargeForTrash(const ServerProblem& problem) { return problem.code == ServerProblem::largeForTrashCode(); }

// The accessory of a question: the summary, when it says anything.
void setSummary(AlertSpec& alert, const std::vector<std::string>& names, const DeletePlanSummary& plan) {
  alert.accessoryText = deleteMessage(names, plan, true);
  // No paragraph means no height. One item whose plan has no counts, sites, edited files or
  // sensitive items gives 0, not the 60 of a summary without names.
  alert.accessoryTextHeight = alert.accessoryText.empty() ? 0 : deleteMessageHeight(names);
  alert.accessoryTextName = texts::serverDeleteChosen();
}

// The paths a restore put back, as the core names what it made there.
std::vector<Bytes> restoredPaths(const OperationOutcome& outcome) { return outcome.created; }

UndoStep trashStep(const DeleteHooks& hooks, std::vector<Bytes> paths, std::string name, std::string subject);

// An undo or redo as an operation of the window: `call` does the work and
// answers the outcome, `next` makes the step that reverses it.
using OutcomeCall = std::function<void(const std::shared_ptr<ServerOperating>&, const std::shared_ptr<Task>& stopping,
                                       Answered<OperationOutcome>)>;
using NextStep = std::function<std::optional<UndoStep>(const OperationOutcome&)>;

// Shared by undo and redo. `answer` gets the step that reverses this one, or nothing when there is
// no session, the work fails, or `next` finds nothing to reverse. The operation gets no
// handlesProblem here, so a failure does not lead to the large-gesture question.
void runStep(const DeleteHooks& hooks, std::string title, std::string failureTitle,
             std::function<std::string(const OperationOutcome&)> doneText, OutcomeCall call, NextStep next,
             std::function<void(std::optional<UndoStep>)> answer) {
  // The session is taken once and held by the closure, so the work runs on the one this step
  // started with, even if the window has another by then.
  std::shared_ptr<ServerOperating> operations = hooks.operations ? hooks.operations() : nullptr;
  if (!operations || !hooks.runOperation) return answer(std::nullopt);
  WindowOperation operation;
  operation.title = std::move(title);
  operation.failureTitle = std::move(failureTitle);
  operation.work = [operations, call = std::move(call), next = std::move(next), doneText = std::move(doneText),
                    answer = std::move(answer)](const std::shared_ptr<Task>& stopping,
                                                Answered<WindowOperation::Done> done) {
    call(operations, stopping, [next, doneText, answer, done](Expected<OperationOutcome> outcome) {
      if (!outcome) {
        answer(std::nullopt);
        return done(tl::unexpected(std::move(outcome.error())));
      }
      // `next` and `doneText` both read the outcome, so they must run before it is moved into
      // Done. The reversing step is also answered before the operation is reported done, as in the
      // failure branch.
      answer(next(*outcome));
      std::string text = doneText(*outcome);
      done(WindowOperation::Done{std::move(*outcome), std::move(text)});
    });
  };
  hooks.runOperation(std::move(operation));
}

UndoStep trashStep(const DeleteHooks& hooks, std::vector<Bytes> paths, std::string name, std::string subject) {
  auto run = [hooks, paths, name, subject](std::function<void(std::optional<UndoStep>)> answer) {
    if (paths.empty()) return answer(std::nullopt);
    // The gesture undone went to the trash already, whatever its weight:
    // its redo does not stop at the trash's limit.
    OutcomeCall call = [paths](const std::shared_ptr<ServerOperating>& operations,
                               const std::shared_ptr<Task>& stopping, Answered<OperationOutcome> done) {
      operations->deleteItemsLarge(paths, stopping, std::move(done));
    };
    // The step back is made from the batch this redo produced, not from the one undone before it:
    // batch A restored, then trashed again as batch B, gives a step that restores B.
    NextStep next = [hooks, name, subject](const OperationOutcome& outcome) -> std::optional<UndoStep> {
      if (!outcome.trashed) return std::nullopt;
      return restoreStep(hooks, *outcome.trashed, name, subject);
    };
    runStep(hooks, texts::serverOperationTrashing(subject), deleteFailedText(subject),
            [](const OperationOutcome& outcome) { return texts::serverOperationTrashed(outcome.done); },
            std::move(call), std::move(next), std::move(answer));
  };
  return {name, std::move(run)};
}

// The large-gesture question, when that is what ended the operation;
// `again` runs it anew with the button chosen.
std::function<bool(const ServerProblem&)> askingWhenLarge(DeleteHooks hooks, std::string message,
                                                          std::function<void(int)> again) {
  return [hooks = std::move(hooks), message = std::move(message), again = std::move(again)](const ServerProblem& problem) {
    // False says the problem was not taken: it is another problem, the window is gone, or there is
    // no way to ask. True says the question has taken over.
    if (!isLargeForTrash(problem) || !hooks.alive || !hooks.alive() || !hooks.ask) return false;
    hooks.ask(largeForTrashAlert(message, problem), [again](int response) {
      // Cancel (0) and no button (-1) match neither constant, so nothing is run again.
      if (response == LARGE_INTO_TRASH || response == LARGE_DELETE_NOW) again(response);
    });
    return true;
  };
}

// What went into a trash batch can be put back.
void registerRestore(const DeleteHooks& hooks, const OperationOutcome& outcome, const std::string& name,
                     const std::string& subject) {
  // An outcome without a batch, as after a delete for good, leaves nothing to restore. Whether the
  // window is alive is asked now, when the work has ended, since it may have gone since the
  // operation was built.
  if (!outcome.trashed || !hooks.alive || !hooks.alive() || !hooks.registerUndo) return;
  hooks.registerUndo(restoreStep(hooks, *outcome.trashed, name, subject));
}

}  // namespace

// Takes two passes, because a folder may stand after rows inside it: the first gathers the chosen
// folders, the second keeps the rows with no chosen folder above them. The rows /a/b, /a (a
// folder), /a again and /c give /a and /c.
DeleteTargets deleteTargets(const std::vector<RowFacts>& rows) {
  // A row inside a folder chosen too goes with that folder (what a link to
  // a folder shows stays where it is), and a row chosen twice goes once:
  // each item is counted, named and acted on once.
  std::unordered_set<Bytes> folders;
  for (const RowFacts& row : rows) {
    if (row.kind == FolderRowKind::folder) folders.insert(row.path);
  }
  const auto inChosenFolder = [&folders](const Bytes& path) {
    if (folders.empty()) return false;
    // The walk starts at the parent, so a chosen folder does not count as inside itself. It goes
    // on to the top, so /a/b/c is found under a chosen /a even when /a/b is not chosen.
    for (std::optional<Bytes> up = parent_path(path); up; up = parent_path(*up)) {
      if (folders.contains(*up)) return true;
    }
    return false;
  };
  DeleteTargets targets;
  std::unordered_set<Bytes> taken;
  const RowFacts* only = nullptr;
  for (const RowFacts& row : rows) {
    if (inChosenFolder(row.path) || !taken.insert(row.path).second) continue;
    only = &row;
    targets.paths.push_back(row.path);
    targets.names.push_back(row.display);
  }
  // `only` points to the last row kept, which is the single one when one path remains. The size
  // test must come first: with no rows the pointer is null. A folder chosen together with a file
  // inside it still counts as one folder.
  targets.isFolder = targets.paths.size() == 1 && only->kind == FolderRowKind::folder;
  return targets;
}

bool deleteListed(const DeletePlanSummary& plan) { return plan.folders > 0 || plan.contentUnknown; }

std::vector<AlertParagraph> deleteMessage(const std::vector<std::string>& names, const DeletePlanSummary& plan,
                                          bool counting) {
  std::vector<AlertParagraph> paragraphs;
  // Unknown content wins over the numbers: counts the plan already holds are not shown, since they
  // may be partial.
  if (plan.contentUnknown) {
    paragraphs.push_back({counting ? texts::serverDeleteCounting() : texts::serverDeleteUncounted(), false});
  } else if (plan.files != 0 || plan.folders != 0) {
    // A count of none is left out: "5,000 files", not "and 0 folders".
    const std::string files = texts::infoFiles(std::int64_t(plan.files));
    const std::string folders = texts::infoFolders(std::int64_t(plan.folders));
    // 3 files and 2 folders are joined in one text, 0 files and 2 folders name the folders alone,
    // and 0 of both never gets here.
    const std::string counts = plan.folders == 0 ? files
                               : plan.files == 0 ? folders
                                                 : texts::serverDeleteCounts(files, folders);
    paragraphs.push_back({counts, false});
  }
  for (const std::string& domain : plan.domains) paragraphs.push_back({texts::deleteDomain(domain), true});
  // The edited files share one paragraph, while each site and each sensitive item has its own.
  if (!plan.edited.empty()) paragraphs.push_back({texts::deleteEdited(joinedText(plan.edited, ", ")), true});
  for (const SensitiveSummary& item : plan.sensitive) {
    paragraphs.push_back({sensitiveKindName(item.name, item.kind), true});
  }
  if (!names.empty()) paragraphs.push_back({joinedText(names, "\n"), false});
  return paragraphs;
}

int deleteMessageHeight(const std::vector<std::string>& names) { return names.empty() ? SUMMARY_HEIGHT : NAMES_HEIGHT; }

std::string trashDaysText(const std::optional<TrashSummary>& trash) {
  return std::to_string(trash ? trash->days : trash_days());
}

std::string deleteFailedText(const std::string& subject) { return texts::deleteFailedTitle(subject); }

AlertSpec deleteAlert(const DeleteTargets& targets, const DeletePlanSummary& plan, bool forGood,
                      const std::string& days) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  const std::size_t count = targets.paths.size();
  // An empty gesture has no front to read. Its count of 0 then takes the plural texts below, which
  // do not use the name.
  const std::string name = targets.names.empty() ? std::string() : targets.names.front();
  if (count == 1) {
    if (forGood) {
      alert.message = targets.isFolder ? texts::deleteFolderTitle(name) : texts::deleteOneTitle(name);
      alert.informative = targets.isFolder ? texts::deleteFolderText() : texts::deleteOneText();
    } else {
      alert.message = targets.isFolder ? texts::trashFolderTitle(name) : texts::trashOneTitle(name);
      alert.informative = texts::trashOneText(days);
    }
  } else if (forGood) {
    alert.message = texts::deleteManyTitle(static_cast<std::int64_t>(count));
    alert.informative = texts::deleteManyText();
  } else {
    alert.message = texts::trashManyTitle(static_cast<std::int64_t>(count));
    alert.informative = texts::trashManyText(days);
  }
  // One item is named in the message already.
  setSummary(alert, count >= 2 ? targets.names : std::vector<std::string>{}, plan);
  // A button's position is its answer: the acting one must stay at index 1, because answerDelete
  // compares the response with DELETE_CONFIRM. `escape` and `destructive` are indexes into this
  // same list.
  alert.buttons = {texts::commonCancel(), forGood ? texts::deleteDelete() : texts::trashButton()};
  alert.escape = 0;
  alert.destructive = 1;
  return alert;
}

AlertSpec emptyAlert(const std::string& name, const DeletePlanSummary& plan, const std::string& days) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::deleteContentTitle(name);
  // Here the plan says whether the content goes to the trash, while deleteAlert is told so by its
  // caller.
  alert.informative = plan.trash ? texts::trashContentText(days) : texts::deleteContentText();
  setSummary(alert, {}, plan);
  alert.buttons = {texts::commonCancel(), texts::deleteContentEmpty()};
  alert.escape = 0;
  alert.destructive = 1;
  return alert;
}

AlertSpec largeForTrashAlert(const std::string& message, const ServerProblem& problem) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = message;
  alert.informative = problem.text();
  // The order must match LARGE_INTO_TRASH (1) and LARGE_DELETE_NOW (2), by which the response is
  // read. Only the last button is marked destructive.
  alert.buttons = {texts::commonCancel(), texts::trashButton(), texts::trashLargeDeleteNow()};
  alert.escape = 0;
  alert.destructive = 2;
  return alert;
}

WindowOperation deleteOperation(const DeleteHooks& hooks, DeleteRequest request) {
  const std::string subject = subjectOf(request.targets);
  WindowOperation operation;
  operation.title = request.forGood ? texts::serverOperationDeleting(subject) : texts::serverOperationTrashing(subject);
  operation.listed = request.listed;
  operation.failureTitle = deleteFailedText(subject);
  std::shared_ptr<ServerOperating> operations = hooks.operations ? hooks.operations() : nullptr;
  operation.work = [hooks, operations, request, subject](const std::shared_ptr<Task>& stopping,
                                                          Answered<WindowOperation::Done> done) {
    // A session missing when the operation was built ends the work as a cancelled task, not as a
    // server problem.
    if (!operations) return done(tl::unexpected(Failure{TaskCancelled{}}));
    auto answered = [hooks, subject, done](Expected<OperationOutcome> outcome) {
      if (!outcome) return done(tl::unexpected(std::move(outcome.error())));
      registerRestore(hooks, *outcome, texts::serverMenuTrash(), subject);
      // The text follows what happened, not what was asked: without a batch in the outcome the
      // items are reported as deleted, even if the request was not for good. It is made before the
      // outcome is moved away.
      std::string text = outcome->trashed ? texts::serverOperationTrashed(outcome->done)
                                          : texts::serverOperationDeleted(outcome->done);
      done(WindowOperation::Done{std::move(*outcome), std::move(text)});
    };
    const std::vector<Bytes>& paths = request.targets.paths;
    // `forGood` is tested first, so it overrides `large`. With neither set, the core's plan
    // decides.
    if (request.forGood) operations->deleteNow(paths, stopping, std::move(answered));
    else if (request.large) operations->deleteItemsLarge(paths, stopping, std::move(answered));
    else operations->deleteItems(paths, stopping, std::move(answered));
  };
  // Too much for the trash: nothing went; the user chooses the trash
  // anyway or for good.
  operation.handlesProblem = askingWhenLarge(hooks, largeMessage(request.targets), [hooks, request](int response) {
    DeleteRequest again = request;
    // Response 1 gives forGood false and large true, response 2 the reverse, so one and only one
    // is set. Targets and `listed` carry over from the first run.
    again.forGood = response == LARGE_DELETE_NOW;
    again.large = response == LARGE_INTO_TRASH;
    runDelete(hooks, std::move(again));
  });
  return operation;
}

void runDelete(const DeleteHooks& hooks, DeleteRequest request) {
  if (!hooks.operations || !hooks.operations() || !hooks.runOperation) return;
  // The window must hear of the paths before the operation starts, and before the request is moved
  // from. Without a session the return above leaves it untold, so it does not prepare for rows
  // that stay.
  if (hooks.going) hooks.going(request.targets.paths);
  hooks.runOperation(deleteOperation(hooks, std::move(request)));
}

void answerDelete(const DeleteHooks& hooks, DeleteRequest request, int response) {
  if (response != DELETE_CONFIRM) return;
  // The forced route belongs to the second question, so a first run starts without it and the
  // trash's limit can still be met.
  request.large = false;
  runDelete(hooks, std::move(request));
}

WindowOperation emptyOperation(const DeleteHooks& hooks, EmptyRequest request) {
  WindowOperation operation;
  operation.title = texts::serverOperationEmptying(request.name);
  // The request carries no plan to judge by, so an emptying is listed whatever the folder holds.
  operation.listed = true;
  operation.failureTitle = deleteFailedText(request.name);
  std::shared_ptr<ServerOperating> operations = hooks.operations ? hooks.operations() : nullptr;
  operation.work = [hooks, operations, request](const std::shared_ptr<Task>& stopping,
                                                 Answered<WindowOperation::Done> done) {
    if (!operations) return done(tl::unexpected(Failure{TaskCancelled{}}));
    auto answered = [hooks, name = request.name, done](Expected<OperationOutcome> outcome) {
      if (!outcome) return done(tl::unexpected(std::move(outcome.error())));
      registerRestore(hooks, *outcome, texts::serverMenuEmptyFolder(), name);
      // Stopped part-way, the folder is not empty: what went is counted.
      std::string text = !outcome->stopped ? texts::serverOperationEmptied(name)
                         : outcome->trashed ? texts::serverOperationTrashed(outcome->done)
                                            : texts::serverOperationDeleted(outcome->done);
      done(WindowOperation::Done{std::move(*outcome), std::move(text)});
    };
    // This tests whether a choice was made, not which one: an `into` of false also goes through
    // emptyFolderAs, and means for good.
    if (request.into) operations->emptyFolderAs(request.folder, *request.into, stopping, std::move(answered));
    else operations->emptyFolder(request.folder, stopping, std::move(answered));
  };
  operation.handlesProblem = askingWhenLarge(hooks, texts::deleteContentTitle(request.name), [hooks, request](int response) {
    EmptyRequest again = request;
    // Either answer fills `into`, true for response 1 and false for response 2, so the second run
    // no longer follows the plan.
    again.into = response == LARGE_INTO_TRASH;
    runEmpty(hooks, std::move(again));
  });
  return operation;
}

void runEmpty(const DeleteHooks& hooks, EmptyRequest request) {
  if (!hooks.operations || !hooks.operations() || !hooks.runOperation) return;
  // `going` is not called here, unlike in runDelete: the content goes, while the folder itself is
  // not among the items deleted.
  hooks.runOperation(emptyOperation(hooks, std::move(request)));
}

Expected<OperationOutcome> restoredOrGone(Expected<OperationOutcome> outcome) {
  // All four conditions are needed. A restore with 0 done but 2 skipped did find its batch and
  // passes unchanged, as does an outcome that is a failure already; only one with nothing done,
  // created, failed or skipped is turned into the failure.
  if (outcome && outcome->done == 0 && outcome->created.empty() && outcome->failed.empty() && outcome->skipped == 0) {
    return tl::unexpected(Failure{ServerProblem{TRASH_LOT_GONE, {}, false, std::nullopt, false}});
  }
  return outcome;
}

UndoStep restoreStep(const DeleteHooks& hooks, std::string lot, std::string name, std::string subject) {
  auto run = [hooks, lot, name, subject](std::function<void(std::optional<UndoStep>)> answer) {
    OutcomeCall call = [lot](const std::shared_ptr<ServerOperating>& operations, const std::shared_ptr<Task>& stopping,
                             Answered<OperationOutcome> done) {
      // The check sits between the core and runStep, so a batch that is gone takes runStep's
      // failure path: the problem is reported and no redo is answered.
      operations->restoreLot(lot, stopping, [done = std::move(done)](Expected<OperationOutcome> outcome) {
        done(restoredOrGone(std::move(outcome)));
      });
    };
    // What came back can go to the trash again; nothing back, nothing to redo.
    NextStep next = [hooks, name, subject](const OperationOutcome& outcome) -> std::optional<UndoStep> {
      // The paths come from this outcome and not from the first gesture, so the redo takes just
      // what the restore made.
      if (restoredPaths(outcome).empty()) return std::nullopt;
      return trashStep(hooks, restoredPaths(outcome), name, subject);
    };
    runStep(hooks, texts::serverOperationRestoring(subject), texts::trashRestoreFailed(subject),
            [](const OperationOutcome& outcome) { return texts::serverOperationRestored(outcome.done); },
            std::move(call), std::move(next), std::move(answer));
  };
  // `run` has its own copies of the name and the batch, so both can be moved into the step. `lots`
  // names the batch this step depends on, readable without running it.
  UndoStep step{std::move(name), std::move(run)};
  step.lots = {std::move(lot)};
  return step;
}

}  // namespace tessaly::app
