/*
 * Forwards a window's operations to the core session. In most of them the window's callback is
 * wrapped in a completion that converts the core's answer; the stoppable ones then link that
 * completion to a task through stoppedBy and hand the session both the cancellation and the
 * completion. Quick reads convert what the session returns at once. The two counts run as
 * coroutines on the core's runtime and fall back on a plan read beforehand. The closures made here
 * capture values and shared pointers, never the LiveOperations object itself.
 */
#include "models/bridge/live_operations.h"

#include "api/edit_session.h"
#include "api/gesture.h"
#include "models/bridge/session_news.h"

namespace tessaly::app {
namespace {

api::Completion<Bytes> madePath(const ProblemContext& context, Answered<Bytes> done) {
  return answering<Bytes, Bytes>(context, std::move(done), [](Bytes made) { return made; });
}

// The conversion captures the context by value because it runs when the core answers, long after
// the reference passed in here may have ended.
api::Completion<OperationReport> reported(const ProblemContext& context, Answered<OperationOutcome> done) {
  return answering<OperationReport, OperationOutcome>(
      context, std::move(done),
      [context](const OperationReport& report) { return OperationOutcome::fromCore(report, context); });
}

// The core's cancellation for one call, cancelled with `stopping` (none
// without one), and the call's completion, which lets go of the link once
// the call has answered.
template <class T>
std::pair<std::shared_ptr<Cancellation>, api::Completion<T>> stoppedBy(const std::shared_ptr<Task>& stopping,
                                                                       api::Completion<T> done) {
  // With no task there is nothing to link: the caller gets a null cancellation and its completion
  // back unwrapped.
  if (!stopping) return {nullptr, std::move(done)};
  auto cancel = Cancellation::make();
  // The handler shares ownership of `cancel`, so the cancellation is still there to be called for
  // as long as the task keeps the handler.
  const Task::HandlerId handler = stopping->onCancel([cancel] { cancel->cancel(); });
  // The completion holds the task as well, so the task outlives the call even when the window
  // drops its pointer, and there is still a task to remove the handler from.
  return {cancel, [stopping, handler, done = std::move(done)](api::Outcome<T> outcome) {
            // Unlinked before the answer goes on, so a task used for several calls does not gather
            // old handlers, and cancelling it once `done` runs no longer reaches this call.
            stopping->removeHandler(handler);
            done(std::move(outcome));
          }};
}

std::vector<TrashRef> refsOf(const std::vector<TrashItemRef>& items) {
  std::vector<TrashRef> refs;
  refs.reserve(items.size());
  for (const TrashItemRef& item : items) refs.push_back(item.toCore());
  return refs;
}

// A count on the server that never fails: when the core's runtime is gone,
// the plan the session knows stands.
void counted(const std::shared_ptr<Session>& session, api::Body<DeletePlan> body, DeletePlan known,
             std::function<void(DeletePlanSummary)> done) {
  // The session serves here only to reach the core's runtime; the completion does not hold it, so
  // a body that uses the session must own a pointer of its own.
  api::call<DeletePlan>(
      api::runtime_of(*session->shared()), std::move(body),
      [known = std::move(known), done = std::move(done)](api::Outcome<DeletePlan> plan) {
        // Two layers can fail: the call, then the count inside it. If the call answers but the
        // count failed, `plan` is true and `*plan` false, so `known` is taken. `plan` has to be
        // tested first, since `*plan` may be read only when it holds a value.
        const DeletePlan& counted = plan && *plan ? **plan : known;
        // The summary is made before the hop: `counted` refers to `plan` or `known`, which may be
        // gone by the time the main queue runs the closure.
        runOnMainQueue([summary = DeletePlanSummary::fromCore(counted), done] { done(summary); });
      });
}

}  // namespace

// The text is read as UTF-8 and taken as a path, not parsed as an address: in "/tmp/a#1.txt" the
// "#" stays part of the file name instead of starting a fragment.
QUrl localFileAddress(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// The answer is the path the session reports, not one joined here from `folder` and `name`. Like
// the other naming calls, this takes no task, so the window has no way to stop it.
void LiveOperations::makeFolder(Bytes folder, std::string name, Answered<Bytes> done) {
  session_->make_folder(std::move(folder), std::move(name), madePath(context_, std::move(done)));
}

void LiveOperations::createTextFile(Bytes folder, std::string name, Answered<Bytes> done) {
  session_->create_text_file(std::move(folder), std::move(name), madePath(context_, std::move(done)));
}

void LiveOperations::rename(Bytes path, std::string name, Answered<Bytes> done) {
  session_->rename(std::move(path), std::move(name), madePath(context_, std::move(done)));
}

void LiveOperations::renameExact(Bytes path, Bytes name, Answered<Bytes> done) {
  session_->rename_exact(std::move(path), std::move(name), madePath(context_, std::move(done)));
}

void LiveOperations::moveItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule,
                               std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) {
  // Read it from the inside out: the core's answer first drops the task's link, then has its
  // report converted, then reaches `done`. The other stoppable operations are built the same way
  // and differ in the conversion and the session call.
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->move_items(std::move(paths), std::move(folder), conflictsOf(rule), cancel, std::move(answered));
}

void LiveOperations::copyItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule,
                               std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->copy_items(std::move(paths), std::move(folder), conflictsOf(rule), cancel, std::move(answered));
}

bool LiveOperations::emptyRefused(BytesView folder) const {
  return session_->empty_refused(folder).has_value();
}

std::vector<SensitiveSummary> LiveOperations::sensitive(const std::vector<Bytes>& paths) const {
  std::vector<SensitiveSummary> out;
  for (const SensitiveItem& item : session_->sensitive(paths)) out.push_back(SensitiveSummary::fromCore(item));
  return out;
}

DeletePlanSummary LiveOperations::planDelete(const std::vector<Bytes>& paths) const {
  return DeletePlanSummary::fromCore(session_->plan_delete(paths));
}

DeletePlanSummary LiveOperations::planEmpty(BytesView folder) const {
  return DeletePlanSummary::fromCore(session_->plan_empty(folder));
}

void LiveOperations::countDelete(std::vector<Bytes> paths, std::function<void(DeletePlanSummary)> done) {
  // Taken before `paths` is moved into the body; afterwards the list would be empty and the
  // fallback plan would cover nothing.
  DeletePlan known = session_->plan_delete(paths);
  // The coroutine reads `session` and `paths` through the closure, not from its own frame, so the
  // closure has to live until the coroutine ends. Its session pointer keeps the session alive
  // while the count runs, even if the window lets go.
  auto body = [session = session_, paths = std::move(paths)]() -> asio::awaitable<Result<DeletePlan>> {
    co_return co_await session->count_delete(paths, nullptr);
  };
  counted(session_, std::move(body), std::move(known), std::move(done));
}

void LiveOperations::countEmpty(Bytes folder, std::function<void(DeletePlanSummary)> done) {
  DeletePlan known = session_->plan_empty(folder);
  auto body = [session = session_, folder = std::move(folder)]() -> asio::awaitable<Result<DeletePlan>> {
    co_return co_await session->count_empty(folder, nullptr);
  };
  counted(session_, std::move(body), std::move(known), std::move(done));
}

// This and the next two deletes differ only in the session method they call; the choice between
// them is the caller's.
void LiveOperations::deleteItems(std::vector<Bytes> paths, std::shared_ptr<Task> stopping,
                                Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->delete_items(std::move(paths), cancel, std::move(answered));
}

void LiveOperations::deleteItemsLarge(std::vector<Bytes> paths, std::shared_ptr<Task> stopping,
                                Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->delete_items_large(std::move(paths), cancel, std::move(answered));
}

void LiveOperations::deleteNow(std::vector<Bytes> paths, std::shared_ptr<Task> stopping,
                                Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->delete_now(std::move(paths), cancel, std::move(answered));
}

void LiveOperations::emptyFolder(Bytes folder, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->empty_folder(std::move(folder), cancel, std::move(answered));
}

// The caller decides with `intoTrash`, where emptyFolder passes no such choice to the session.
void LiveOperations::emptyFolderAs(Bytes folder, bool intoTrash, std::shared_ptr<Task> stopping,
                                   Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->empty_folder_as(std::move(folder), intoTrash, cancel, std::move(answered));
}

std::optional<TrashSummary> LiveOperations::trashSummary() const {
  std::optional<TrashContents> read = session_->trash();
  // None is not the same as an empty trash: contents that were read, even with nothing in them,
  // still become a summary.
  if (!read) return std::nullopt;
  return TrashSummary::fromCore(*read);
}

void LiveOperations::loadTrash(Answered<TrashSummary> done) {
  session_->load_trash(answering<TrashContents, TrashSummary>(
      context_, std::move(done), [](const TrashContents& read) { return TrashSummary::fromCore(read); }));
}

void LiveOperations::restore(std::vector<TrashItemRef> items, ConflictRule rule, std::shared_ptr<Task> stopping,
                             Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->restore(refsOf(items), conflictsOf(rule), cancel, std::move(answered));
}

void LiveOperations::restoreInto(std::vector<TrashItemRef> items, Bytes folder, ConflictRule rule,
                                 std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->restore_into(refsOf(items), std::move(folder), conflictsOf(rule), cancel, std::move(answered));
}

// The lot is named by its string alone: no item references go with it, and no conflict rule can be
// given.
void LiveOperations::restoreLot(std::string lot, std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->restore_lot(std::move(lot), cancel, std::move(answered));
}

void LiveOperations::forget(std::vector<TrashItemRef> items, std::shared_ptr<Task> stopping,
                            Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->forget(refsOf(items), cancel, std::move(answered));
}

void LiveOperations::emptyTrash(std::shared_ptr<Task> stopping, Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->empty_trash(cancel, std::move(answered));
}

void LiveOperations::setRights(std::vector<Bytes> paths, RightsChange change, std::shared_ptr<Task> stopping,
                               Answered<OperationOutcome> done) {
  auto [cancel, answered] = stoppedBy(stopping, reported(context_, std::move(done)));
  session_->set_rights(std::move(paths), change, cancel, std::move(answered));
}

void LiveOperations::compress(std::vector<Bytes> paths, bool tarGz, std::shared_ptr<Task> stopping,
                              Answered<Bytes> done) {
  // Whether some file could not go into the archive, and its report, are
  // not the window's: the archive is there.
  auto [cancel, answered] = stoppedBy(stopping, answering<Compressed, Bytes>(context_, std::move(done),
                                                                             [](const Compressed& made) {
                                                                               return made.archive;
                                                                             }));
  session_->compress(std::move(paths), tarGz ? ArchiveFormat::TarGz : ArchiveFormat::Zip, cancel,
                     std::move(answered));
}

void LiveOperations::decompress(Bytes archive, ConflictRule rule, std::shared_ptr<Task> stopping,
                                Answered<Bytes> done) {
  auto [cancel, answered] = stoppedBy(stopping, answering<Decompressed, Bytes>(
                                                    context_, std::move(done), [archive](const Decompressed& opened) {
                                                      // The path to select depends on what was unpacked
                                                      // and on the archive's own path, so the closure
                                                      // keeps a copy of that path.
                                                      return decompressedSelection(opened, archive);
                                                    }));
  session_->decompress(archive, conflictsOf(rule), cancel, std::move(answered));
}

// The path is left unnamed because it plays no part: every archive gets the same refusal. As this
// is not pure, an implementation without plans need not override it.
void ServerOperating::planDecompress(Bytes, Answered<DecompressPlan> done) {
  done(tl::unexpected(Failure{ServerProblem{ServerProblem::refusedCode()}}));
}

// The plan passes through unconverted, since the window uses the core's own type here.
void LiveOperations::planDecompress(Bytes archive, Answered<DecompressPlan> done) {
  session_->plan_decompress(std::move(archive), nullptr,
                            answering<DecompressPlan, DecompressPlan>(context_, std::move(done),
                                                                      [](DecompressPlan plan) { return plan; }));
}

void LiveOperations::info(Bytes path, Answered<ItemDetails> done) {
  // `path` is copied to the session and into the closure. Moving it into the call could leave the
  // closure an empty path, as the order of evaluating arguments is not fixed.
  session_->info(path, answering<ItemInfo, ItemDetails>(context_, std::move(done), [path](const ItemInfo& read) {
    return ItemDetails::fromCore(read, path);
  }));
}

void LiveOperations::folderSize(Bytes path, std::shared_ptr<Task> stopping, Answered<FolderSizeSummary> done) {
  auto [cancel, answered] = stoppedBy(stopping, answering<FolderSize, FolderSizeSummary>(
                                                    context_, std::move(done), [](const FolderSize& size) {
                                                      return FolderSizeSummary::fromCore(size);
                                                    }));
  session_->folder_size(std::move(path), cancel, std::move(answered));
}

void LiveOperations::preview(Bytes path, Answered<QUrl> done) {
  session_->preview(std::move(path), nullptr,
                    answering<std::string, QUrl>(context_, std::move(done), localFileAddress));
}

void LiveOperations::edit(Bytes path, bool largeOK, Answered<QUrl> done) {
  // The conversion does more than convert: it registers the opened edit before it returns the
  // address, so whoever receives the address can already find the edit. `largeOK` goes to the
  // session unchanged; no size is checked here.
  session_->edit(std::move(path), largeOK, nullptr,
                 answering<std::shared_ptr<EditSession>, QUrl>(
                     context_, std::move(done), [](const std::shared_ptr<EditSession>& opened) {
                       // The window's later actions find the edit by its number.
                       keepOpenEditSession(opened);
                       return localFileAddress(opened->local_path());
                     }));
}

}  // namespace tessaly::app
