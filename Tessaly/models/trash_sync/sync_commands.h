// The synchronisation commands of a server window as plain flows over what
// the window gives them: when Link to Local Folder, Synchronise, Fetch and
// Remove may run, the sheet that links or edits a point and its save, the
// preview read into its sheet and its confirmation (the point's options
// saved first, then the run queued), the follow-up of the runs this window
// queued, and a point's label and removal. Main thread only; a window gone
// meanwhile hears nothing and records nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/bridge/answers.h"
#include "models/bridge/live_session.h"
#include "models/bridge/sync_records.h"
#include "models/bridge/transfer_records.h"
#include "models/common/commands.h"
#include "models/common/alert.h"
#include "models/trash_sync/sync_link_sheet.h"
#include "models/trash_sync/sync_preview_sheet.h"

namespace tessaly::app {

// What the commands ask of the window's session about its points.
class SyncService {
 public:
  virtual ~SyncService() = default;
  virtual std::vector<SyncPointSummary> syncPoints() const = 0;
  virtual void savePoint(SyncPointSummary point, Answered<SyncPointSummary> done) = 0;
  virtual void previewSync(std::string id, SyncWay way, bool keepDeleted, Answered<SyncPreviewSummary> done) = 0;
  // The point goes; what its two folders hold stays on both sides.
  virtual void removePoint(std::string id, Answered<void> done) = 0;
  virtual void suggestedExclusions(Bytes folder, Answered<std::optional<SuggestedExclusionsSummary>> done) = 0;
  // Queues the run and gives its queue item's id.
  virtual Expected<std::uint64_t> synchronize(std::string id, SyncWay way, bool keepDeleted,
                                              std::vector<std::string> seen) = 0;
};

// The service over a window's live session, worded for its connection.
std::shared_ptr<SyncService> liveSyncService(std::shared_ptr<ServerSession> live);

// What the commands need of their server window.
class SyncWindow {
 public:
  virtual ~SyncWindow() = default;
  // Null while the window has no session, or once it closed.
  virtual std::shared_ptr<SyncService> syncService() = 0;
  // The session is ready.
  virtual bool sessionReady() const = 0;
  // The connection is read-only.
  virtual bool syncReadOnly() const = 0;
  // The session's home; none without a session.
  virtual std::optional<Bytes> syncHome() const = 0;
  // The single selected row when it is a folder, the folder shown when
  // nothing is selected, else none.
  virtual std::optional<Bytes> syncTargetFolder() const = 0;
  // The window's title of a server folder.
  virtual std::string syncFolderTitle(const Bytes& folder) const = 0;
  virtual ConnectionTag syncConnectionTag() const = 0;
  // A sheet or an alert is over the window now.
  virtual bool showsSheet() const = 0;
  // Every sheet over the window goes.
  virtual void closeSheets() = 0;
  virtual void presentSyncLinkSheet(std::shared_ptr<SyncLinkSheetModel> model) = 0;
  virtual void presentSyncPreviewSheet(std::shared_ptr<SyncPreviewSheetModel> model) = 0;
  // An alert over the window; `answer` takes the index of its button (-1
  // when it closed without one).
  virtual void askSync(AlertSpec alert, std::function<void(int)> answer) = 0;
  virtual void showProblem(std::string title, ServerProblem problem, std::string text) = 0;
  // The details on the clipboard, and the window's toast that says so.
  virtual void copyProblemDetails(const std::string& details) = 0;
};

// What enables the four commands: the session (none, or ready), the target
// folder, whether a point has it, whether it is the home or holds it.
struct SyncCommandFacts {
  bool live = false;
  bool readOnly = false;  // a read-only connection never synchronises towards its server
  bool ready = false;
  bool target = false;
  bool hasPoint = false;
  bool holdsHome = false;
};
// None for a command that is not one of the four.
std::optional<CommandState> validateSyncAction(Command command, const SyncCommandFacts& facts);

// The point a save of the link sheet keeps: `existing` (or a new one on
// `folder`) with the sheet's local folder and exclusions, the kept
// suggestion's patterns added after those typed, each once, as the core
// gave them.
SyncPointSummary pointToSave(const std::optional<SyncPointSummary>& existing, const Bytes& folder,
                             const SyncLinkSheetModel& model);
// The question before a point is removed: Remove first and default.
AlertSpec removeSyncPointAlert(const SyncPointSummary& point);
inline constexpr int SYNC_REMOVE = 0;

class SyncCommands : public std::enable_shared_from_this<SyncCommands> {
 public:
  explicit SyncCommands(std::weak_ptr<SyncWindow> window) : window_(std::move(window)) {}

  std::optional<CommandState> validate(Command command);
  // Performs one of the four; false for any other command.
  bool perform(Command command);

  void linkTargetFolder();
  void synchronizeTargetFolder(SyncWay way);
  void removeTargetSyncPoint();
  void synchronizePoint(const std::string& id, SyncWay way, bool stopped);
  void editSyncPoint(const std::string& id);
  void confirmRemoveSyncPoint(const std::string& id);
  void labelSyncPoint(const std::string& id, const std::string& label);
  void showSyncLinkSheet(const Bytes& folder, const std::optional<SyncPointSummary>& existing);
  void startSyncPreview(const SyncPointSummary& point, SyncWay way, bool stopped);
  void runSynchronization(const SyncPreviewSummary& preview, const std::shared_ptr<SyncPreviewSheetModel>& model,
                          const SyncPointSummary& point, SyncWay way);
  void saveSyncLink(const std::optional<SyncPointSummary>& existing, const Bytes& folder,
                    const SyncLinkSheetModel& model);
  // A new snapshot of the queue, with the one before.
  void syncEventArrived(const TransfersSnapshot& snapshot, const TransfersSnapshot& previous);

  struct Started {
    std::string point;
    SyncWay way = SyncWay::toServer;
    bool operator==(const Started&) const = default;
  };
  // The runs this window queued, by their queue item's id.
  const std::map<std::uint64_t, Started>& syncsStarted() const { return syncsStarted_; }

 private:
  std::shared_ptr<SyncWindow> window() const;
  std::optional<SyncPointSummary> pointWithId(SyncService& service, const std::string& id) const;
  std::optional<SyncPointSummary> targetPoint(SyncWindow& window, SyncService* service) const;
  // A closure that does nothing once the commands or their window are gone.
  template <class F>
  auto weakly(F body);
  void queue(const SyncPreviewSummary& preview, const SyncPointSummary& point, SyncWay way, bool keepDeleted);

  std::weak_ptr<SyncWindow> window_;
  std::map<std::uint64_t, Started> syncsStarted_;
};


}  // namespace tessaly::app
