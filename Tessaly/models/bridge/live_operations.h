// A window's operations on its server: making, renaming, moving and
// copying items, deleting and emptying, the server trash, rights, archives,
// one item's details and a folder's size, previews and edits. Each is one
// call of the window's core session, its record turned into the window's
// and every failure into a ServerProblem worded for the window. The long
// ones take the task that stops them (none: they run to their end), whose
// cancel cancels the core's call. Called on the main thread; every answer
// comes on it, later.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/answers.h"
#include "models/bridge/operation_records.h"
#include "models/common/task.h"

namespace tessaly::app {

// A local file as the address the desktop opens.
QUrl localFileAddress(const std::string& path);

class ServerOperating {
 public:
  virtual ~ServerOperating() = default;

  virtual void makeFolder(Bytes folder, std::string name, Answered<Bytes> done) = 0;
  virtual void createTextFile(Bytes folder, std::string name, Answered<Bytes> done) = 0;
  virtual void rename(Bytes path, std::string name, Answered<Bytes> done) = 0;
  // Under `name` as the server's bytes, used as they are: the name an item
  // had, given back.
  virtual void renameExact(Bytes path, Bytes name, Answered<Bytes> done) = 0;
  virtual void moveItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule,
                         std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;
  virtual void copyItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule,
                         std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;

  // Quick reads of what the session knows already.
  virtual bool emptyRefused(BytesView folder) const = 0;
  virtual std::vector<SensitiveSummary> sensitive(const std::vector<Bytes>& paths) const = 0;
  virtual DeletePlanSummary planDelete(const std::vector<Bytes>& paths) const = 0;
  virtual DeletePlanSummary planEmpty(BytesView folder) const = 0;
  // The same counted on the server where the session does not know; never
  // fail.
  virtual void countDelete(std::vector<Bytes> paths, std::function<void(DeletePlanSummary)> done) = 0;
  virtual void countEmpty(Bytes folder, std::function<void(DeletePlanSummary)> done) = 0;

  virtual void deleteItems(std::vector<Bytes> paths, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;
  virtual void deleteItemsLarge(std::vector<Bytes> paths, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;
  virtual void deleteNow(std::vector<Bytes> paths, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;
  virtual void emptyFolder(Bytes folder, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;
  virtual void emptyFolderAs(Bytes folder, bool intoTrash, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;

  // The trash as last read; none until the session read it.
  virtual std::optional<TrashSummary> trashSummary() const = 0;
  virtual void loadTrash(Answered<TrashSummary> done) = 0;
  virtual void restore(std::vector<TrashItemRef> items, ConflictRule rule, std::shared_ptr<Task> stopping,
                       Answered<OperationOutcome> done) = 0;
  virtual void restoreInto(std::vector<TrashItemRef> items, Bytes folder, ConflictRule rule,
                           std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;
  virtual void restoreLot(std::string lot, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;
  virtual void forget(std::vector<TrashItemRef> items, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;
  virtual void emptyTrash(std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) = 0;

  virtual void setRights(std::vector<Bytes> paths, RightsChange change, std::shared_ptr<Task> stopping,
                         Answered<OperationOutcome> done) = 0;
  // The archive's path.
  virtual void compress(std::vector<Bytes> paths, bool tarGz, std::shared_ptr<Task> stopping, Answered<Bytes> done) = 0;
  // The path to select afterwards.
  virtual void decompress(Bytes archive, ConflictRule rule, std::shared_ptr<Task> stopping, Answered<Bytes> done) = 0;
  // What unpacking the archive would take, and whether to ask first; it
  // changes nothing. Operations that cannot read it answer a failure, which
  // unpacks without a question.
  virtual void planDecompress(Bytes archive, Answered<DecompressPlan> done);
  virtual void info(Bytes path, Answered<ItemDetails> done) = 0;
  virtual void folderSize(Bytes path, std::shared_ptr<Task> stopping, Answered<FolderSizeSummary> done) = 0;
  // The local copy to show, as a file address.
  virtual void preview(Bytes path, Answered<QUrl> done) = 0;
  // The working copy to open in an editor, as a file address; a file above
  // the edits' limit is refused with the too-large code unless `largeOK`.
  virtual void edit(Bytes path, bool largeOK, Answered<QUrl> done) = 0;
};

class LiveOperations : public ServerOperating {
 public:
  LiveOperations(std::shared_ptr<Session> session, ProblemContext context)
      : session_(std::move(session)), context_(std::move(context)) {}

  void makeFolder(Bytes folder, std::string name, Answered<Bytes> done) override;
  void createTextFile(Bytes folder, std::string name, Answered<Bytes> done) override;
  void rename(Bytes path, std::string name, Answered<Bytes> done) override;
  void renameExact(Bytes path, Bytes name, Answered<Bytes> done) override;
  void moveItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule,
                 std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  void copyItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule,
                 std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  bool emptyRefused(BytesView folder) const override;
  std::vector<SensitiveSummary> sensitive(const std::vector<Bytes>& paths) const override;
  DeletePlanSummary planDelete(const std::vector<Bytes>& paths) const override;
  DeletePlanSummary planEmpty(BytesView folder) const override;
  void countDelete(std::vector<Bytes> paths, std::function<void(DeletePlanSummary)> done) override;
  void countEmpty(Bytes folder, std::function<void(DeletePlanSummary)> done) override;
  void deleteItems(std::vector<Bytes> paths, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  void deleteItemsLarge(std::vector<Bytes> paths, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  void deleteNow(std::vector<Bytes> paths, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  void emptyFolder(Bytes folder, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  void emptyFolderAs(Bytes folder, bool intoTrash, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  std::optional<TrashSummary> trashSummary() const override;
  void loadTrash(Answered<TrashSummary> done) override;
  void restore(std::vector<TrashItemRef> items, ConflictRule rule, std::shared_ptr<Task> stopping,
               Answered<OperationOutcome> done) override;
  void restoreInto(std::vector<TrashItemRef> items, Bytes folder, ConflictRule rule,
                   std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  void restoreLot(std::string lot, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  void forget(std::vector<TrashItemRef> items, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  void emptyTrash(std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) override;
  void setRights(std::vector<Bytes> paths, RightsChange change, std::shared_ptr<Task> stopping,
                 Answered<OperationOutcome> done) override;
  void compress(std::vector<Bytes> paths, bool tarGz, std::shared_ptr<Task> stopping, Answered<Bytes> done) override;
  void decompress(Bytes archive, ConflictRule rule, std::shared_ptr<Task> stopping, Answered<Bytes> done) override;
  void planDecompress(Bytes archive, Answered<DecompressPlan> done) override;
  void info(Bytes path, Answered<ItemDetails> done) override;
  void folderSize(Bytes path, std::shared_ptr<Task> stopping, Answered<FolderSizeSummary> done) override;
  void preview(Bytes path, Answered<QUrl> done) override;
  void edit(Bytes path, bool largeOK, Answered<QUrl> done) override;

 private:
  const std::shared_ptr<Session> session_;
  const ProblemContext context_;
};

}  // namespace tessaly::app
