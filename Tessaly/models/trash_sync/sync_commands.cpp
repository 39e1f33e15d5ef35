/*
 * Carries the synchronisation commands of a window from menu state to queued run. A run goes from
 * startSyncPreview through runSynchronization to queue, which records the queue item's id in
 * syncsStarted_; syncEventArrived matches ended lines against that map and may open the preview
 * again. The steps look up window, service and, by id, the point afresh, because each can go while
 * a sheet, an alert or an answer is pending. Closures made by weakly drop what arrives too late;
 * they need the commands to be owned by a shared_ptr.
 */
#include "models/trash_sync/sync_commands.h"

#include <algorithm>

#include "api/records.h"
#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

// Puts a live session behind the SyncService interface. Points, saves and previews are passed on
// to live_->sync(); removal, suggestions and runs go to the core session, and their results are
// turned into the app's own types here.
class LiveSyncService : public SyncService {
 public:
  explicit LiveSyncService(std::shared_ptr<ServerSession> live) : live_(std::move(live)) {}

  std::vector<SyncPointSummary> syncPoints() const override { return live_->sync().syncPoints(); }
  void savePoint(SyncPointSummary point, Answered<SyncPointSummary> done) override {
    live_->sync().savePoint(std::move(point), std::move(done));
  }
  void previewSync(std::string id, SyncWay way, bool keepDeleted, Answered<SyncPreviewSummary> done) override {
    live_->sync().previewSync(std::move(id), way, keepDeleted, std::move(done));
  }
  void removePoint(std::string id, Answered<void> done) override {
    // The context is captured with the callback, so a failure can be worded without reaching back
    // into this service. The answer hops to the main queue before `done` runs, since the commands
    // and their window belong to the main thread.
    live_->session()->remove_sync_point(
        std::move(id), [context = live_->context(), done = std::move(done)](api::Outcome<void> outcome) {
          runOnMainQueue([context, done, outcome = std::move(outcome)]() mutable {
            Expected<void> removed = fromOutcome<void>(std::move(outcome));
            if (!removed) return done(tl::unexpected(Failure{problemFromError(removed.error(), context)}));
            done({});
          });
        });
  }
  void suggestedExclusions(Bytes folder, Answered<std::optional<SuggestedExclusionsSummary>> done) override {
    using Suggestion = std::optional<SuggestedExclusions>;
    live_->session()->suggested_exclusions(
        std::move(folder), answering<Suggestion, std::optional<SuggestedExclusionsSummary>>(
                               live_->context(), std::move(done),
                               [](const Suggestion& suggestion) -> std::optional<SuggestedExclusionsSummary> {
                                 // Having nothing to suggest is a successful answer without a
                                 // value, not a failure.
                                 if (!suggestion) return std::nullopt;
                                 return SuggestedExclusionsSummary::fromCore(*suggestion);
                               }));
  }
  Expected<std::uint64_t> synchronize(std::string id, SyncWay way, bool keepDeleted,
                                      std::vector<std::string> seen) override {
    // Success means only that the run was queued; how it ends is learnt from the transfers
    // snapshots.
    Result<std::uint64_t> queued =
        live_->session()->synchronize(std::move(id), directionOf(way), keepDeleted, std::move(seen));
    if (!queued) return tl::unexpected(Failure{ServerProblem::fromCore(queued.error(), live_->context())});
    return *queued;
  }

 private:
  const std::shared_ptr<ServerSession> live_;
};

// The pointer looks into `failure` and is valid only as long as that is; null when the failure
// holds something else.
const ServerProblem* serverProblemOf(const Failure& failure) { return std::get_if<ServerProblem>(&failure.value); }

// A failure's problem shown over the window, titled `title`; an error that
// is no problem of the server says nothing.
void showFailure(SyncWindow& window, const std::string& title, const Failure& failure) {
  if (const ServerProblem* problem = serverProblemOf(failure)) window.showProblem(title, *problem, problem->text());
}

std::string pointTitle(const SyncPointSummary& point) { return point.label.empty() ? point.name : point.label; }

}  // namespace

std::shared_ptr<SyncService> liveSyncService(std::shared_ptr<ServerSession> live) {
  // Without a session there is no service, and the commands take a null service as nothing to act
  // on.
  if (!live) return nullptr;
  return std::make_shared<LiveSyncService>(std::move(live));
}

// None says the command is not handled here, while CommandState{false} says it is known but
// disabled now.
std::optional<CommandState> validateSyncAction(Command command, const SyncCommandFacts& facts) {
  switch (command) {
    // A point opens its own sheet; else the home and what holds it never
    // become a point.
    case Command::linkSyncFolder:
      // With a point on the target, `holdsHome` no longer counts, so an existing point can still
      // be edited there. Without one, a target that holds the home stays disabled even on a live
      // session.
      return CommandState{facts.target && (facts.hasPoint || (facts.live && !facts.holdsHome))};
    case Command::synchronizeFolder: return CommandState{facts.ready && facts.target && facts.hasPoint && !facts.readOnly};
    // Unlike Synchronise, this stays enabled on a read-only connection, because it brings the
    // server's side to the local folder.
    case Command::fetchSyncFolder: return CommandState{facts.ready && facts.target && facts.hasPoint};
    // Asks neither for a ready session nor for write access: only the point goes, and the folders
    // on both sides keep their contents.
    case Command::removeSyncFolder: return CommandState{facts.target && facts.hasPoint};
    default: return std::nullopt;
  }
}

// Starting from `existing` carries over what the sheet does not edit, such as the id, the label
// and the point's options. Only a new point takes `folder`.
SyncPointSummary pointToSave(const std::optional<SyncPointSummary>& existing, const Bytes& folder,
                             const SyncLinkSheetModel& model) {
  SyncPointSummary point;
  if (existing) point = *existing;
  else point.folder = folder;
  point.local = model.local.get();
  point.excluded = model.excludedPatterns();
  // The suggestion may not have arrived, or may have come back empty, so both the choice and the
  // value are checked.
  if (model.keepsSuggested.get() && model.suggestion.get()) {
    for (const std::string& pattern : model.suggestion.get()->patterns) {
      // Typed patterns "a", "b" with suggested "b", "c" give "a", "b", "c": the typed ones keep
      // their place, and a suggested one already there is not repeated.
      if (std::find(point.excluded.begin(), point.excluded.end(), pattern) == point.excluded.end()) {
        point.excluded.push_back(pattern);
      }
    }
  }
  return point;
}

AlertSpec removeSyncPointAlert(const SyncPointSummary& point) {
  AlertSpec alert;
  alert.message = texts::syncRemoveTitle(pointTitle(point));
  alert.informative = texts::syncRemoveText();
  // The order is tied to SYNC_REMOVE, which confirmRemoveSyncPoint compares with the answer:
  // Remove is 0 and Cancel is 1, the index `escape` names.
  alert.buttons = {texts::syncRemoveRemove(), texts::commonCancel()};
  alert.escape = 1;
  return alert;
}

// Wraps `body` so that it holds neither the commands nor the window alive while it waits; both are
// locked anew on each call and stay alive until `body` returns. The references `body` receives are
// good for that call only, so a callback started inside it needs a weakly of its own. The return
// type is deduced, so this definition has to stand before its first use.
template <class F>
auto SyncCommands::weakly(F body) {
  return [weak = weak_from_this(), body = std::move(body)](auto&&... arguments) {
    auto self = weak.lock();
    if (!self) return;
    auto window = self->window();
    if (!window) return;
    body(*self, *window, std::forward<decltype(arguments)>(arguments)...);
  };
}

std::shared_ptr<SyncWindow> SyncCommands::window() const { return window_.lock(); }

std::optional<SyncPointSummary> SyncCommands::pointWithId(SyncService& service, const std::string& id) const {
  for (SyncPointSummary& point : service.syncPoints()) {
    // syncPoints() returns a list of its own, so moving an element out of it takes nothing from
    // the service.
    if (point.id == id) return std::move(point);
  }
  return std::nullopt;
}

// Accepts a null service, so callers can pass service.get() unchecked. The folder has to match
// byte for byte; a point on a parent folder does not count.
std::optional<SyncPointSummary> SyncCommands::targetPoint(SyncWindow& window, SyncService* service) const {
  const std::optional<Bytes> target = window.syncTargetFolder();
  if (!target || !service) return std::nullopt;
  for (SyncPointSummary& point : service->syncPoints()) {
    if (point.folder == *target) return std::move(point);
  }
  return std::nullopt;
}

std::optional<CommandState> SyncCommands::validate(Command command) {
  auto window = this->window();
  // Default facts are all false, so a closed window disables the four commands and still gives
  // none for others.
  if (!window) return validateSyncAction(command, {});
  const std::shared_ptr<SyncService> service = window->syncService();
  const std::optional<Bytes> target = window->syncTargetFolder();
  const std::optional<Bytes> home = window->syncHome();
  SyncCommandFacts facts;
  facts.live = service != nullptr;
  // The window is asked about its session only when it has one; otherwise both facts stay false.
  facts.ready = facts.live && window->sessionReady();
  facts.readOnly = facts.live && window->syncReadOnly();
  facts.target = target.has_value();
  facts.hasPoint = targetPoint(*window, service.get()).has_value();
  facts.holdsHome = target && home && holds_home(*target, *home);
  return validateSyncAction(command, facts);
}

// True tells that the command belongs here, not that anything ran: without a window or a target
// the flows return quietly.
bool SyncCommands::perform(Command command) {
  switch (command) {
    case Command::linkSyncFolder: linkTargetFolder(); return true;
    case Command::synchronizeFolder: synchronizeTargetFolder(SyncWay::toServer); return true;
    case Command::fetchSyncFolder: synchronizeTargetFolder(SyncWay::fromServer); return true;
    case Command::removeSyncFolder: removeTargetSyncPoint(); return true;
    default: return false;
  }
}

void SyncCommands::linkTargetFolder() {
  auto window = this->window();
  if (!window) return;
  const std::optional<Bytes> target = window->syncTargetFolder();
  if (!target) return;
  const std::shared_ptr<SyncService> service = window->syncService();
  // A null service needs no check here: targetPoint then finds no point, and showSyncLinkSheet
  // returns before it shows anything.
  showSyncLinkSheet(*target, targetPoint(*window, service.get()));
}

void SyncCommands::synchronizeTargetFolder(SyncWay way) {
  auto window = this->window();
  if (!window) return;
  const std::shared_ptr<SyncService> service = window->syncService();
  // Only the id is passed on; synchronizePoint reads the point again. `stopped` is false because
  // the user asked for this run.
  if (auto point = targetPoint(*window, service.get())) synchronizePoint(point->id, way, false);
}

void SyncCommands::removeTargetSyncPoint() {
  auto window = this->window();
  if (!window) return;
  const std::shared_ptr<SyncService> service = window->syncService();
  if (auto point = targetPoint(*window, service.get())) confirmRemoveSyncPoint(point->id);
}

// Serves both the commands and the follow-up in syncEventArrived, which passes `stopped` as true
// for the sheet to show. When the local folder is gone, the link sheet opens instead, and saving
// it saves only the point: the run has to be asked for again.
void SyncCommands::synchronizePoint(const std::string& id, SyncWay way, bool stopped) {
  auto window = this->window();
  const std::shared_ptr<SyncService> service = window ? window->syncService() : nullptr;
  if (!service) return;
  const std::optional<SyncPointSummary> point = pointWithId(*service, id);
  if (!point) return;
  // A local folder gone is chosen again before anything runs.
  if (localFolderExists(point->local)) startSyncPreview(*point, way, stopped);
  else showSyncLinkSheet(point->folder, point);
}

void SyncCommands::editSyncPoint(const std::string& id) {
  auto window = this->window();
  const std::shared_ptr<SyncService> service = window ? window->syncService() : nullptr;
  if (!service) return;
  if (auto point = pointWithId(*service, id)) showSyncLinkSheet(point->folder, point);
}

void SyncCommands::confirmRemoveSyncPoint(const std::string& id) {
  auto window = this->window();
  const std::shared_ptr<SyncService> service = window ? window->syncService() : nullptr;
  if (!service) return;
  const std::optional<SyncPointSummary> point = pointWithId(*service, id);
  if (!point) return;
  window->askSync(removeSyncPointAlert(*point), weakly([id](SyncCommands& commands, SyncWindow& window, int button) {
    // Cancel (1) and an alert closed without a button (-1) both end here.
    if (button != SYNC_REMOVE) return;
    // The session may have gone while the alert stood, so the service from before the question is
    // not reused.
    const std::shared_ptr<SyncService> service = window.syncService();
    if (!service) return;
    // On success the core tells every window of the connection, whose
    // places follow.
    service->removePoint(id, commands.weakly([](SyncCommands&, SyncWindow& window, Expected<void> removed) {
      if (!removed) showFailure(window, texts::syncLinkFailedTitle(), removed.error());
    }));
  }));
}

void SyncCommands::labelSyncPoint(const std::string& id, const std::string& label) {
  auto window = this->window();
  const std::shared_ptr<SyncService> service = window ? window->syncService() : nullptr;
  if (!service) return;
  // savePoint takes a whole point, so the current one is read first and only its label replaced; a
  // point built from the id and label alone would lose its folders and exclusions.
  std::optional<SyncPointSummary> point = pointWithId(*service, id);
  if (!point) return;
  point->label = label;
  service->savePoint(std::move(*point), weakly([](SyncCommands&, SyncWindow& window, Expected<SyncPointSummary> saved) {
    if (!saved) showFailure(window, texts::syncLinkFailedTitle(), saved.error());
  }));
}

void SyncCommands::showSyncLinkSheet(const Bytes& folder, const std::optional<SyncPointSummary>& existing) {
  auto window = this->window();
  const std::shared_ptr<SyncService> service = window ? window->syncService() : nullptr;
  if (!service) return;
  auto model = std::make_shared<SyncLinkSheetModel>(window->syncFolderTitle(folder), existing);
  // The save closure is stored in the model itself; a shared pointer captured there would form a
  // cycle and the model would never be freed.
  std::weak_ptr<SyncLinkSheetModel> weakModel = model;
  model->cancel = weakly([](SyncCommands&, SyncWindow& window) { window.closeSheets(); });
  model->save = weakly([existing, folder, weakModel](SyncCommands& commands, SyncWindow&) {
    if (auto held = weakModel.lock()) commands.saveSyncLink(existing, folder, *held);
  });
  // closeSheets takes every sheet over the window, so it has to come before the new one is
  // presented.
  window->closeSheets();
  window->presentSyncLinkSheet(model);
  // A saved point already has its exclusions, so a suggestion is asked for only when a folder is
  // linked for the first time.
  if (existing) return;
  // A failure leaves the sheet without a suggestion; a sheet gone meanwhile
  // takes none.
  service->suggestedExclusions(folder, [weakModel](Expected<std::optional<SuggestedExclusionsSummary>> answer) {
    auto held = weakModel.lock();
    if (held && answer) held->suggestion.set(*answer);
  });
}

void SyncCommands::saveSyncLink(const std::optional<SyncPointSummary>& existing, const Bytes& folder,
                                const SyncLinkSheetModel& model) {
  auto window = this->window();
  const std::shared_ptr<SyncService> service = window ? window->syncService() : nullptr;
  if (!service) return;
  SyncPointSummary point = pointToSave(existing, folder, model);
  // The sheet goes before the save is answered. A failed save is reported over the window, and the
  // sheet does not come back.
  window->closeSheets();
  service->savePoint(std::move(point), weakly([](SyncCommands&, SyncWindow& window, Expected<SyncPointSummary> saved) {
    if (!saved) showFailure(window, texts::syncLinkFailedTitle(), saved.error());
  }));
}

void SyncCommands::startSyncPreview(const SyncPointSummary& point, SyncWay way, bool stopped) {
  auto window = this->window();
  const std::shared_ptr<SyncService> service = window ? window->syncService() : nullptr;
  if (!service) return;
  auto model = std::make_shared<SyncPreviewSheetModel>(point, way, display_path(point.folder));
  model->tag.set(window->syncConnectionTag());
  model->stopped.set(stopped);
  // Weak for the same reason as in showSyncLinkSheet: the model owns the closures that refer to
  // it.
  std::weak_ptr<SyncPreviewSheetModel> weakModel = model;
  model->synchronize = weakly([weakModel, point, way](SyncCommands& commands, SyncWindow&) {
    auto held = weakModel.lock();
    // Until the dry run has been read into the model there is nothing to confirm, so an early
    // press does nothing.
    if (!held || !held->ready()) return;
    const SyncPreviewSummary preview = *held->ready();
    commands.runSynchronization(preview, held, point, way);
  });
  model->cancel = weakly([weakModel](SyncCommands&, SyncWindow& window) {
    // Cancelling does not stop the dry run, it only marks its answer as unwanted. The mark is set
    // before the sheets close.
    if (auto held = weakModel.lock(); held && held->task) held->task->cancelled = true;
    window.closeSheets();
  });
  model->copyDetails = weakly([](SyncCommands&, SyncWindow& window, const std::string& details) {
    window.copyProblemDetails(details);
  });
  // Shared by the model and the answer below, so the answer can read the flag even when the model
  // has gone.
  auto task = std::make_shared<SyncPreviewTask>();
  model->task = task;
  // The sheet shows its reading state while the dry run goes on.
  window->closeSheets();
  window->presentSyncPreviewSheet(model);
  // The dry run always lists every removal: the sheet's option decides what
  // is shown and done.
  service->previewSync(point.id, way, false,
                       weakly([weakModel, task, point, way](SyncCommands& commands, SyncWindow&,
                                                            Expected<SyncPreviewSummary> preview) {
                         auto held = weakModel.lock();
                         // Either sign is enough: the user cancelled, or the sheet's model no
                         // longer exists.
                         if (task->cancelled || !held) return;
                         if (!preview) {
                           if (const ServerProblem* problem = serverProblemOf(preview.error())) {
                             held->setState(SyncPreviewSheetModel::Failed{*problem});
                           }
                           return;
                         }
                         // No confirmation is waited for here; runSynchronization closes the
                         // reading sheet and takes the options as the model holds them.
                         if (preview->goesAtOnce) return commands.runSynchronization(*preview, held, point, way);
                         held->setState(SyncPreviewSheetModel::Ready{*preview});
                       }));
}

void SyncCommands::runSynchronization(const SyncPreviewSummary& preview,
                                      const std::shared_ptr<SyncPreviewSheetModel>& model,
                                      const SyncPointSummary& point, SyncWay way) {
  auto window = this->window();
  if (!window) return;
  window->closeSheets();
  const std::shared_ptr<SyncService> service = window->syncService();
  if (!service) return;
  // Closing the sheets does not lose the options: the caller still holds the model they are read
  // from.
  const bool keepDeleted = model->keepDeleted.get();
  const bool skipPreview = model->skipPreview.get();
  // Options left as the point has them need no save, so the run is queued at once. If the point
  // has `keepsDeleted` false and the sheet says true, the point is saved first.
  if (keepDeleted == point.keepsDeleted && skipPreview == point.skipsPreview) {
    return queue(preview, point, way, keepDeleted);
  }
  // The options changed in the sheet stay with the point before it runs.
  SyncPointSummary changed = point;
  changed.keepsDeleted = keepDeleted;
  changed.skipsPreview = skipPreview;
  // The run is queued only once the save has succeeded; a failed save shows its problem and
  // nothing runs. The closure may carry the point as it was, because queue takes only its id and
  // gets `keepDeleted` separately.
  service->savePoint(std::move(changed),
                     weakly([preview, point, way, keepDeleted](SyncCommands& commands, SyncWindow& window,
                                                               Expected<SyncPointSummary> saved) {
                       if (saved) return commands.queue(preview, point, way, keepDeleted);
                       showFailure(window, texts::syncPreviewFailedTitle(), saved.error());
                     }));
}

void SyncCommands::queue(const SyncPreviewSummary& preview, const SyncPointSummary& point, SyncWay way,
                         bool keepDeleted) {
  auto window = this->window();
  const std::shared_ptr<SyncService> service = window ? window->syncService() : nullptr;
  if (!service) return;
  // What the user was shown for removal, and nothing more, may leave the
  // server.
  std::vector<std::string> seen;
  // The paths are handed over whatever `keepDeleted` says; a preview with nothing to delete gives
  // an empty list.
  for (const SyncPreviewItem& item : preview.toDelete) seen.push_back(item.path);
  const Expected<std::uint64_t> queued = service->synchronize(point.id, way, keepDeleted, std::move(seen));
  if (queued) {
    // syncEventArrived ignores lines whose id is not in this map, so a run without this entry
    // would never be followed up.
    syncsStarted_[*queued] = {point.id, way};
    return;
  }
  // The window can be dereferenced here, since without one the service is null and the method has
  // already returned.
  showFailure(*window, texts::syncPreviewFailedTitle(), queued.error());
}

void SyncCommands::syncEventArrived(const TransfersSnapshot& snapshot, const TransfersSnapshot& previous) {
  auto window = this->window();
  if (!window || syncsStarted_.empty()) return;
  // Only a line whose record changed can have ended since; an end met at
  // an earlier snapshot was followed up then.
  std::vector<const TransferLine*> ended;
  for_each_change(
      previous.items, snapshot.items,
      [&](const TransferLine* before, const TransferLine& line) {
        if (!syncsStarted_.contains(line.id) || !line.state.ended()) return;
        // A run that shows its preview again keeps its entry in the map, so without this check a
        // later change to its ended record would open the preview once more. A line first met when
        // already ended has no record before and still counts.
        if (before && before->state.ended()) return;
        // The pointers look into `snapshot` and are used only within this call. Collecting first
        // keeps the follow-ups, which may open sheets, out of the walk over the changes.
        ended.push_back(&line);
      },
      [](const TransferLine&) {});
  for (const TransferLine* line : ended) {
    auto started = syncsStarted_.find(line->id);
    if (started == syncsStarted_.end()) continue;
    if (line->showsPreviewAgain) {
      // Never over another sheet, and not later either.
      if (!window->showsSheet()) synchronizePoint(started->second.point, started->second.way, true);
      continue;
    }
    // Other ends, done or failed, need nothing more from this window, so the run is forgotten.
    syncsStarted_.erase(started);
  }
}

}  // namespace tessaly::app
