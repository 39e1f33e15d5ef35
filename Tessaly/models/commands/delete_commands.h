// Deleting and emptying in a server window, as plain flows over what the
// window gives them: what a gesture takes (paths, names, whether it is one
// folder), the questions put before it (their texts by how many items go,
// for good or into the server trash, with the summary of what goes), the
// question when a gesture weighs more than the server trash keeps, the
// operation that deletes or empties with its undo step when the items went
// to the trash. The core decides what goes where and whether to ask; this
// decides what the user sees. Main thread only; a window gone meanwhile
// hears nothing and records nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/live_operations.h"
#include "models/commands/server_validation.h"
#include "models/commands/undo_step.h"
#include "models/commands/window_operation.h"
#include "models/common/alert.h"

namespace tessaly::app {

// What a delete takes, in the order of the rows, each item once: a row
// inside a folder chosen too goes with that folder.
struct DeleteTargets {
  std::vector<Bytes> paths;
  std::vector<std::string> names;
  // Exactly one row, a folder itself (a link to one is asked about as a file).
  bool isFolder = false;
  bool operator==(const DeleteTargets&) const = default;
};
DeleteTargets deleteTargets(const std::vector<RowFacts>& rows);

// Whether the operation gets a line in the transfers panel: a folder among
// what goes, or content not counted yet.
bool deleteListed(const DeletePlanSummary& plan);

// The summary of what goes, paragraph by paragraph: the counts (or that
// they are being counted, or could not be), the sites, the files being
// edited and the sensitive items in bold, then the names.
std::vector<AlertParagraph> deleteMessage(const std::vector<std::string>& names, const DeletePlanSummary& plan,
                                          bool counting);
// The height of the summary's view: taller when it lists names.
int deleteMessageHeight(const std::vector<std::string>& names);

// The days the server trash keeps what it holds, as the trash last read
// says, else the core's own number.
std::string trashDaysText(const std::optional<TrashSummary>& trash);

// "delete.failed.title" of the subject.
std::string deleteFailedText(const std::string& subject);

// The buttons of the questions, by their index: Cancel first (Return and
// Escape), then the one that acts; the large-gesture question has a third.
inline constexpr int DELETE_CONFIRM = 1;
inline constexpr int LARGE_INTO_TRASH = 1;
inline constexpr int LARGE_DELETE_NOW = 2;

// The question before a delete, into the trash or for good (`forGood`).
AlertSpec deleteAlert(const DeleteTargets& targets, const DeletePlanSummary& plan, bool forGood,
                      const std::string& days);
// The question before a folder is emptied; `name` is the folder's.
AlertSpec emptyAlert(const std::string& name, const DeletePlanSummary& plan, const std::string& days);
// The question when a gesture weighs more than the trash keeps, under
// `message`, telling the core's problem.
AlertSpec largeForTrashAlert(const std::string& message, const ServerProblem& problem);

// What the flows need of their window; each hook does nothing once the
// window is gone.
struct DeleteHooks {
  // Null while the window has no session or is gone.
  std::function<std::shared_ptr<ServerOperating>()> operations;
  std::function<void(WindowOperation)> runOperation;
  std::function<void(UndoStep)> registerUndo;
  // A question as a sheet of the window; `answer` gets the index of the
  // button chosen, or -1.
  std::function<void(AlertSpec, std::function<void(int)>)> ask;
  std::function<bool()> alive;
  // The rows at these paths are about to go: the window chooses what takes
  // their place once they have.
  std::function<void(const std::vector<Bytes>&)> going;
};

struct DeleteRequest {
  DeleteTargets targets;
  bool listed = false;
  bool forGood = false;
  // Into the trash whatever it weighs: only after the large-gesture question.
  bool large = false;
};

// The delete as an operation of the window: for good, into the trash
// whatever it weighs, or as the core's plan says; a gesture too large for
// the trash is asked about, and a gesture that went to the trash can be
// undone.
WindowOperation deleteOperation(const DeleteHooks& hooks, DeleteRequest request);
void runDelete(const DeleteHooks& hooks, DeleteRequest request);
// The answer to the question of deleteAlert.
void answerDelete(const DeleteHooks& hooks, DeleteRequest request, int response);

struct EmptyRequest {
  Bytes folder;
  std::string name;
  // None: as the core's plan says; true into the trash whatever it weighs;
  // false for good.
  std::optional<bool> into;
};
WindowOperation emptyOperation(const DeleteHooks& hooks, EmptyRequest request);
void runEmpty(const DeleteHooks& hooks, EmptyRequest request);

// The undo of a gesture that went into trash batch `lot`: it puts the batch
// back; its redo puts what came back into the trash again, and so on.
UndoStep restoreStep(const DeleteHooks& hooks, std::string lot, std::string name, std::string subject);

// A trash batch put back that brought nothing back and met nothing in the
// way is a batch no longer in the trash (emptied, or forgotten there):
// that is its failure, so that its undo says why it cannot be.
Expected<OperationOutcome> restoredOrGone(Expected<OperationOutcome> outcome);
// That failure's problem code.
inline constexpr const char* TRASH_LOT_GONE = "problem.trashLotGone";

}  // namespace tessaly::app
