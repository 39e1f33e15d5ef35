// A window's operations that answer nothing and know nothing: the base of
// the tests' own operations, which override only what their test calls.
#pragma once

#include "models/bridge/live_operations.h"

namespace tessaly::app::testing {

// Each call that takes a callback or an Answered argument has an empty body, so it drops its
// arguments and returns without reporting success or failure. The const queries return at once
// with a fixed value, whatever they are asked. The class holds no state, so no call changes what a
// later one returns. Code that waits for an answer waits until its own limit unless the derived
// class overrides that call and answers.
class SilentOperations : public ServerOperating {
 public:
  void makeFolder(Bytes, std::string, Answered<Bytes>) override {}
  void createTextFile(Bytes, std::string, Answered<Bytes>) override {}
  void rename(Bytes, std::string, Answered<Bytes>) override {}
  void renameExact(Bytes, Bytes, Answered<Bytes>) override {}
  // The shared Task is released on return, untouched: nothing here advances, finishes or cancels
  // it.
  void moveItems(std::vector<Bytes>, Bytes, ConflictRule, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void copyItems(std::vector<Bytes>, Bytes, ConflictRule, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  // False for every folder, so a caller that asks first is not held back; a test of the refusal
  // has to override this.
  bool emptyRefused(BytesView) const override { return false; }
  std::vector<SensitiveSummary> sensitive(const std::vector<Bytes>&) const override { return {}; }
  DeletePlanSummary planDelete(const std::vector<Bytes>&) const override { return {}; }
  DeletePlanSummary planEmpty(BytesView) const override { return {}; }
  // Unlike planDelete, which returns its summary directly, the count would come through the
  // function, which is never called.
  void countDelete(std::vector<Bytes>, std::function<void(DeletePlanSummary)>) override {}
  void countEmpty(Bytes, std::function<void(DeletePlanSummary)>) override {}
  void deleteItems(std::vector<Bytes>, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void deleteItemsLarge(std::vector<Bytes>, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void deleteNow(std::vector<Bytes>, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void emptyFolder(Bytes, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void emptyFolderAs(Bytes, bool, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  // No value at all, which a caller can tell from a summary of an empty trash; loadTrash does not
  // change it.
  std::optional<TrashSummary> trashSummary() const override { return std::nullopt; }
  void loadTrash(Answered<TrashSummary>) override {}
  void restore(std::vector<TrashItemRef>, ConflictRule, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void restoreInto(std::vector<TrashItemRef>, Bytes, ConflictRule, std::shared_ptr<Task>,
                   Answered<OperationOutcome>) override {}
  void restoreLot(std::string, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void forget(std::vector<TrashItemRef>, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void emptyTrash(std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void setRights(std::vector<Bytes>, RightsChange, std::shared_ptr<Task>, Answered<OperationOutcome>) override {}
  void compress(std::vector<Bytes>, bool, std::shared_ptr<Task>, Answered<Bytes>) override {}
  void decompress(Bytes, ConflictRule, std::shared_ptr<Task>, Answered<Bytes>) override {}
  void info(Bytes, Answered<ItemDetails>) override {}
  void folderSize(Bytes, std::shared_ptr<Task>, Answered<FolderSizeSummary>) override {}
  void preview(Bytes, Answered<QUrl>) override {}
  void edit(Bytes, bool, Answered<QUrl>) override {}
};

}  // namespace tessaly::app::testing
