// What a session tells one server window, carried from the session's thread
// of observers to the main thread, one queued call per notification in the
// order the core sent them: the session's state, the doorbells of the
// window's folder views, its domains, transfers, edits, stored connection,
// trash and sites, in the window's own records. Of the queue's snapshots
// that wait for the main thread only the latest is applied. The window is
// held weakly, so a closed window hears nothing more; the trash's gauge and
// the tables of edits still follow.
#pragma once

#include <QUrl>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "api/core.h"
#include "models/bridge/problems.h"
#include "models/bridge/transfer_records.h"

namespace tessaly::app {

// Where the session stands, as the window shows it.
struct ServerSessionState {
  struct Reconnecting {
    std::uint32_t attempt = 0;
    std::uint32_t nextInSeconds = 0;  // 0: the attempt is under way
    std::optional<ServerProblem> problem;
    bool operator==(const Reconnecting&) const = default;
  };
  struct NeedsUser {
    ServerProblem problem;
    bool operator==(const NeedsUser&) const = default;
  };
  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct Closed {
    bool operator==(const Closed&) const = default;
  };
  std::variant<Reconnecting, NeedsUser, Connecting, Ready, Closed> value = Connecting{};
  bool operator==(const ServerSessionState&) const = default;

  // Problems are worded as while connecting: their "seconds" are the
  // connecting time-out's.
  static ServerSessionState fromCore(const SessionState& state, const ProblemContext& context);
};

// How an edit changed, when the window is told more than its status.
enum class EditChange { sent = 0, asked = 1, failed = 2 };

// A server window as the observer of its session; every call on the main
// thread.
class ServerSessionObserver {
 public:
  virtual ~ServerSessionObserver() = default;
  virtual void sessionStateChanged(ServerSessionState state) = 0;
  // The doorbell of one of the window's folder views: it reads the view's
  // changes now.
  virtual void folderViewChanged(std::uint64_t view) = 0;
  virtual void domainsChanged() {}
  virtual void transfersChanged(TransfersSnapshot /*snapshot*/) {}
  // An edit's status changed: the window reads its edits again.
  virtual void editFailed() {}
  // The edit numbered `number` was sent, asks the user, or failed to send.
  virtual void editChanged(std::uint64_t /*number*/, EditChange /*change*/) {}
  // The stored connection changed.
  virtual void sessionInfoChanged() {}
  // The server's trash was read again.
  virtual void trashChanged() {}
  // A site that answered well answers with an error since a change.
  virtual void siteFailed(SiteFailure /*failure*/) {}
  virtual void siteRecovered(Bytes /*folder*/) {}
};

// What the news keeps up to date in the window's live session: its copy of
// the stored connection.
class SessionConnectionKeeping {
 public:
  virtual ~SessionConnectionKeeping() = default;
  virtual void replaceConnection(Connection connection) = 0;
};

// The notice of what ended over two pushes in a row, as one push of both
// would have told it: the first push's when it told of a failure, else
// several ended, the first of them not failed.
std::optional<TransfersNotice> mergedNotice(const std::optional<TransfersNotice>& first,
                                            const std::optional<TransfersNotice>& then);

// The queue's snapshot that waits for the main thread, its lines made the
// window's records already: one pushed while another still waits takes its
// place, and takes its notice over, so that the main thread applies only
// the latest and nothing that ended goes untold. Any thread.
class WaitingSnapshot {
 public:
  // True when none waited: the caller then queues the one take.
  bool put(QueueSnapshot snapshot, TransfersSnapshot lines);
  // The latest put since the last take, with the notice of all of them;
  // none once taken.
  std::optional<TransfersSnapshot> take(const ProblemContext& context);

 private:
  std::mutex mutex_;
  std::optional<QueueSnapshot> waiting_;
  TransfersSnapshot lines_;
};

class SessionNews : public SessionObserver {
 public:
  SessionNews(std::weak_ptr<ServerSessionObserver> observer, ProblemContext context)
      : observer_(std::move(observer)), context_(std::move(context)) {}

  // The window's live session, once it is made (main thread); notifications
  // that arrive before do without it.
  void setSession(std::weak_ptr<SessionConnectionKeeping> session);

  void state_changed(SessionState state) override;
  void folder_changed(std::uint64_t view) override;
  void domains_changed() override;
  void transfers_changed(QueueSnapshot queue) override;
  void edit_changed(EditStatus edit, EditEvent event) override;
  void connection_changed(Connection connection) override;
  // The trash's size goes into the window's gauge on this thread, before
  // any problem of a full disk is worded, window or not.
  void trash_changed(TrashContents trash) override;
  void site_failed(SiteFailure failure) override;
  void site_recovered(Bytes folder) override;

 private:
  const std::weak_ptr<ServerSessionObserver> observer_;
  const ProblemContext context_;
  // Written and read on the main thread only.
  const std::shared_ptr<std::weak_ptr<SessionConnectionKeeping>> session_ =
      std::make_shared<std::weak_ptr<SessionConnectionKeeping>>();
  const std::shared_ptr<WaitingSnapshot> transfers_ = std::make_shared<WaitingSnapshot>();
  // The session's observers' thread only: the lines of the snapshots made
  // so far. Made there, a snapshot of thousands of new lines costs the
  // window's thread nothing.
  TransfersConverter converter_;
};

// The interface's numbers of edits, from 1 and never given twice in a run,
// and the open core edit sessions, both by the core's edit id and both
// freed when an edit is reported finished. Main thread only.
std::uint64_t editNumber(const std::string& id);
// The open edit session of the edit with that number, if any.
std::shared_ptr<EditSession> editSessionForNumber(std::uint64_t number);
// Kept under its own id where an edit is opened or taken up again.
void keepOpenEditSession(std::shared_ptr<EditSession> edit);
// The open edit session whose working copy is at that file address, if any.
std::shared_ptr<EditSession> editSessionForCopy(const QUrl& copy);

}  // namespace tessaly::app
