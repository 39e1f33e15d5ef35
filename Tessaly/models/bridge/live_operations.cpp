#include "models/bridge/live_operations.h"

#include "api/edit_session.h"
#include "api/gesture.h"
#include "models/bridge/session_news.h"

namespace tessaly::app {
namespace {

api::Completion<Bytes> madePath(const ProblemContext& context, Answered<Bytes> done) {
  return answering<Bytes, Bytes>(context, std::move(done), [](Bytes made) { return made; });
}

api::Completion<OperationReport> reported(const ProblemContext& context, Answered<OperationOutcome> done) {
  return answering<OperationReport, OperationOutcome>(
      context, std::move(done),
      [context](const OperationReport& report) { return OperationOutcome::fromCore(report, context); });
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
  api::call<DeletePlan>(
      api::runtime_of(*session->shared()), std::move(body),
      [known = std::move(known), done = std::move(done)](api::Outcome<DeletePlan> plan) {
        const DeletePlan& counted = plan && *plan ? **plan : known;
        runOnMainQueue([summary = DeletePlanSummary::fromCore(counted), done] { done(summary); });
      });
}

}  // namespace

QUrl localFileAddress(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

void LiveOperations::makeFolder(Bytes folder, std::string name, Answered<Bytes> done) {
  session_->make_folder(std::move(folder), std::move(name), madePath(context_, std::move(done)));
}

void LiveOperations::createTextFile(Bytes folder, std::string name, Answered<Bytes> done) {
  session_->create_text_file(std::move(folder), std::move(name), madePath(context_, std::move(done)));
}

void LiveOperations::rename(Bytes path, std::string name, Answered<Bytes> done) {
  session_->rename(std::move(path), std::move(name), madePath(context_, std::move(done)));
}

void LiveOperations::moveItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule,
                               Answered<OperationOutcome> done) {
  session_->move_items(std::move(paths), std::move(folder), conflictsOf(rule), nullptr,
                       reported(context_, std::move(done)));
}

void LiveOperations::copyItems(std::vector<Bytes> paths, Bytes folder, ConflictRule rule,
                               Answered<OperationOutcome> done) {
  session_->copy_items(std::move(paths), std::move(folder), conflictsOf(rule), nullptr,
                       reported(context_, std::move(done)));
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
  DeletePlan known = session_->plan_delete(paths);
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

void LiveOperations::deleteItems(std::vector<Bytes> paths, Answered<OperationOutcome> done) {
  session_->delete_items(std::move(paths), nullptr, reported(context_, std::move(done)));
}

void LiveOperations::deleteItemsLarge(std::vector<Bytes> paths, Answered<OperationOutcome> done) {
  session_->delete_items_large(std::move(paths), nullptr, reported(context_, std::move(done)));
}

void LiveOperations::deleteNow(std::vector<Bytes> paths, Answered<OperationOutcome> done) {
  session_->delete_now(std::move(paths), nullptr, reported(context_, std::move(done)));
}

void LiveOperations::emptyFolder(Bytes folder, Answered<OperationOutcome> done) {
  session_->empty_folder(std::move(folder), nullptr, reported(context_, std::move(done)));
}

void LiveOperations::emptyFolderAs(Bytes folder, bool intoTrash, Answered<OperationOutcome> done) {
  session_->empty_folder_as(std::move(folder), intoTrash, nullptr, reported(context_, std::move(done)));
}

std::optional<TrashSummary> LiveOperations::trashSummary() const {
  std::optional<TrashContents> read = session_->trash();
  if (!read) return std::nullopt;
  return TrashSummary::fromCore(*read);
}

void LiveOperations::loadTrash(Answered<TrashSummary> done) {
  session_->load_trash(answering<TrashContents, TrashSummary>(
      context_, std::move(done), [](const TrashContents& read) { return TrashSummary::fromCore(read); }));
}

void LiveOperations::restore(std::vector<TrashItemRef> items, ConflictRule rule,
                             Answered<OperationOutcome> done) {
  session_->restore(refsOf(items), conflictsOf(rule), nullptr, reported(context_, std::move(done)));
}

void LiveOperations::restoreInto(std::vector<TrashItemRef> items, Bytes folder, ConflictRule rule,
                                 Answered<OperationOutcome> done) {
  session_->restore_into(refsOf(items), std::move(folder), conflictsOf(rule), nullptr,
                         reported(context_, std::move(done)));
}

void LiveOperations::restoreLot(std::string lot, Answered<OperationOutcome> done) {
  session_->restore_lot(std::move(lot), nullptr, reported(context_, std::move(done)));
}

void LiveOperations::forget(std::vector<TrashItemRef> items, Answered<OperationOutcome> done) {
  session_->forget(refsOf(items), nullptr, reported(context_, std::move(done)));
}

void LiveOperations::emptyTrash(Answered<OperationOutcome> done) {
  session_->empty_trash(nullptr, reported(context_, std::move(done)));
}

void LiveOperations::setRights(std::vector<Bytes> paths, RightsChange change,
                               Answered<OperationOutcome> done) {
  session_->set_rights(std::move(paths), change, nullptr, reported(context_, std::move(done)));
}

void LiveOperations::compress(std::vector<Bytes> paths, bool tarGz, Answered<Bytes> done) {
  // Whether some file could not go into the archive, and its report, are
  // not the window's: the archive is there.
  session_->compress(std::move(paths), tarGz ? ArchiveFormat::TarGz : ArchiveFormat::Zip, nullptr,
                     answering<Compressed, Bytes>(context_, std::move(done),
                                                  [](const Compressed& made) { return made.archive; }));
}

void LiveOperations::decompress(Bytes archive, ConflictRule rule, Answered<Bytes> done) {
  session_->decompress(archive, conflictsOf(rule), nullptr,
                       answering<Decompressed, Bytes>(context_, std::move(done),
                                                      [archive](const Decompressed& opened) {
                                                        return decompressedSelection(opened, archive);
                                                      }));
}

void ServerOperating::planDecompress(Bytes, Answered<DecompressPlan> done) {
  done(tl::unexpected(Failure{ServerProblem{ServerProblem::refusedCode()}}));
}

void LiveOperations::planDecompress(Bytes archive, Answered<DecompressPlan> done) {
  session_->plan_decompress(std::move(archive), nullptr,
                            answering<DecompressPlan, DecompressPlan>(context_, std::move(done),
                                                                      [](DecompressPlan plan) { return plan; }));
}

void LiveOperations::info(Bytes path, Answered<ItemDetails> done) {
  session_->info(path, answering<ItemInfo, ItemDetails>(context_, std::move(done), [path](const ItemInfo& read) {
    return ItemDetails::fromCore(read, path);
  }));
}

void LiveOperations::folderSize(Bytes path, Answered<FolderSizeSummary> done) {
  session_->folder_size(std::move(path), nullptr,
                        answering<FolderSize, FolderSizeSummary>(
                            context_, std::move(done),
                            [](const FolderSize& size) { return FolderSizeSummary::fromCore(size); }));
}

void LiveOperations::preview(Bytes path, Answered<QUrl> done) {
  session_->preview(std::move(path), nullptr,
                    answering<std::string, QUrl>(context_, std::move(done), localFileAddress));
}

void LiveOperations::edit(Bytes path, bool largeOK, Answered<QUrl> done) {
  session_->edit(std::move(path), largeOK, nullptr,
                 answering<std::shared_ptr<EditSession>, QUrl>(
                     context_, std::move(done), [](const std::shared_ptr<EditSession>& opened) {
                       // The window's later actions find the edit by its number.
                       keepOpenEditSession(opened);
                       return localFileAddress(opened->local_path());
                     }));
}

}  // namespace tessaly::app
