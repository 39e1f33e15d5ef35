// Live edits: a server file copied into the edits' folder, watched while an
// editor has it open, and sent back through the session's transfer queue at
// each save. What the session lends its edits (the server, the queue, the
// windows) comes in through the small interfaces below, so that the edits
// never hold a session alive and the tests can stand in for each.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "edit/copies.h"
#include "edit/edit_event.h"
#include "edit/edit_paths.h"
#include "edit/edit_record.h"
#include "edit/edit_status.h"
#include "edit/kept_edits.h"
#include "problem/problem.h"
#include "queue/queue_snapshot.h"
#include "runtime/runtime.h"
#include "sftp/wire.h"
#include "signals/async_lock.h"
#include "signals/signals.h"

namespace tessaly::queue {
class Queue;
}

namespace tessaly::edit {

// The server as one live connection of the session offers it to an edit.
class EditServer {
 public:
  virtual ~EditServer() = default;
  // STAT, links followed.
  virtual asio::awaitable<Result<sftp::Attrs>> stat(Bytes path) = 0;
  // The file to `local` through a partial file beside it that takes the
  // server's modification time and is renamed over it; stops with
  // Cancelled once `cancel` is. The bytes written.
  virtual asio::awaitable<Result<std::uint64_t>> download(Bytes path, std::filesystem::path local,
                                                          signals::Node cancel) = 0;
  // A request on this connection ended in TimedOut or Lost: the session
  // reconnects when it is still its live one.
  virtual void lost(const Problem& problem) = 0;
};

// The modification time the attributes carry, in seconds since 1970.
std::optional<std::int64_t> server_time(const sftp::Attrs& attrs);

// The session's side of its edits.
class EditHost {
 public:
  virtual ~EditHost() = default;
  // The live connection's server, or none while the session has none.
  virtual std::shared_ptr<EditServer> current() const = 0;
  // The next live connection; Lost "the session is closed" when it closes.
  virtual asio::awaitable<Result<std::shared_ptr<EditServer>>> wait_connected() const = 0;
};

// The session's transfer queue as an edit uses it.
class EditQueue {
 public:
  virtual ~EditQueue() = default;
  // The upload of a save, started at once; its item's id. With
  // `keep_replaced` the file it replaces goes to the server's trash first,
  // as an upload that replaces does.
  virtual std::uint64_t add_upload(std::string local, Bytes server, bool keep_replaced) = 0;
  // The item's state now; none when the queue has no such item.
  virtual std::optional<TransferState> state(std::uint64_t id) = 0;
  // Its final state once it ended; none when it left the queue.
  virtual asio::awaitable<std::optional<TransferState>> wait_end(std::uint64_t id) = 0;
  // Nothing for an item that ended or does not exist.
  virtual void cancel(std::uint64_t id) = 0;
};

// The session's queue as its edits use it; none while the queue is gone.
std::shared_ptr<EditQueue> queue_of(std::function<std::shared_ptr<queue::Queue>()> queue);

// Tells the session's windows that an edit changed.
class EditListener {
 public:
  virtual ~EditListener() = default;
  virtual void tell(EditStatus status, EditEvent event) = 0;
};

struct EditTimings {
  // The watch's sleep at rest, and the looks' pauses.
  std::chrono::milliseconds poll{500};
  // How long a copy stays unchanged before it is looked at.
  std::chrono::milliseconds quiet{300};
  // How long closing a session waits for its edits.
  std::chrono::milliseconds close_wait{5000};
};

class Edit;

// One session's edits: where they live, what they reach the session by,
// and the list of the open ones in the order they started.
class SessionEdits : public std::enable_shared_from_this<SessionEdits> {
 public:
  struct Parts {
    api::Runtime* runtime = nullptr;
    std::filesystem::path app_folder;
    std::string connection;
    std::shared_ptr<EditHost> host;
    std::shared_ptr<EditQueue> queue;
    std::shared_ptr<EditListener> listener;
    EditTimings timings;
  };
  explicit SessionEdits(Parts parts);

  api::Runtime& runtime() const { return *parts_.runtime; }
  const std::filesystem::path& edits_folder() const { return edits_folder_; }
  const std::filesystem::path& app_folder() const { return parts_.app_folder; }
  const std::string& connection() const { return parts_.connection; }
  const EditHost& host() const { return *parts_.host; }
  EditQueue& queue() const { return *parts_.queue; }
  EditListener& listener() const { return *parts_.listener; }
  const EditTimings& timings() const { return parts_.timings; }

  std::shared_ptr<Edit> find_by_path(BytesView path) const;
  std::shared_ptr<Edit> find_by_id(std::string_view id) const;
  // A copy of the list.
  std::vector<std::shared_ptr<Edit>> edits() const;
  // Adds the edit unless one of the same server path is open: that one is
  // given then, and the edit is not added. One step, so that two openings
  // of one file at once keep one edit.
  std::shared_ptr<Edit> add_unless_open(std::shared_ptr<Edit> edit);
  void remove(std::string_view id);

 private:
  const Parts parts_;
  const std::filesystem::path edits_folder_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Edit>> edits_;
};

// A session's edit context, made with the session.
std::shared_ptr<SessionEdits> editing_folder(SessionEdits::Parts parts);

// What the watch keeps, under the edit's watch lock.
struct WatchState {
  std::chrono::steady_clock::time_point changed_at;
  std::optional<CopyStamp> seen;    // at the last turn
  std::optional<CopyStamp> looked;  // when last looked at, sent or found equal
  bool stopped = false;
};

// A wake-up with one stored permit: one given while nobody waits ends the
// next wait at once.
class WakeUp {
 public:
  void give();
  // Arms `node` to be cancelled by the next give (at once when a permit is
  // stored); disarm takes it back.
  void arm(const signals::Node& node);
  void disarm();

 private:
  std::mutex mutex_;
  bool permit_ = false;
  signals::Node armed_;
};

enum class LookMode { Normal, SendAnyway, SendMine };

struct LookOutcome {
  enum class Kind { Sent, Nothing, Unsteady, Held, Doubt, Failed, Stopped };
  Kind kind = Kind::Nothing;
  std::optional<Problem> problem;  // Doubt, Failed, Stopped
};

enum class EditResolution { SendMine, TakeServer, KeepBoth, SendAnyway, RemoveMark };

// The shared part of one open edit, held by every window's handle on it, by
// the session's list and by its watch.
class Edit : public std::enable_shared_from_this<Edit> {
 public:
  Edit(std::shared_ptr<SessionEdits> context, EditPaths paths,
       std::unique_ptr<StoredRecord> record, LockFile lock, EditStatus status, WatchState watch,
       bool resumed);
  ~Edit();

  const std::string& id() const { return paths_.id; }
  const EditPaths& paths() const { return paths_; }
  SessionEdits& context() const { return *context_; }
  StoredRecord& record() const { return *record_; }
  EditRecord record_copy() const { return record_->value(); }
  // The working copy; its name was checked when the record was made or read.
  std::filesystem::path working_copy() const;

  EditStatus status() const;
  // The state replaced, the versions offered anew; told when it changed.
  void set_state(EditState state);
  // Any other change of the live status, made under its mutex with the
  // record at hand; the versions offered anew; told when it changed.
  void change_status(const std::function<void(EditStatus&, const EditRecord&)>& change);
  // What keeps a save from going: the server's file changed or is gone.
  std::optional<Problem> may_send() const;

  // The watch lock and what it guards.
  signals::AsyncLock& watch_lock() { return watch_lock_; }
  WatchState& watch_state() { return watch_; }  // only with the watch lock held
  WakeUp& wake_up() { return wake_; }
  // The first cancellation ends the watch and its looks; the second the
  // looks and downloads of choices and finishing.
  const signals::Node& watch_cancel() const { return watch_cancel_; }
  const signals::Node& second_cancel() const { return second_cancel_; }
  // Read and cleared in one step.
  bool take_look_request() { return look_requested_.exchange(false); }
  // A look at the next turn, whether or not the copy changed.
  void send_now();

  // The queue item of a save on its way.
  void set_in_flight(std::optional<std::uint64_t> item);
  // Cancels the save on its way, if any, in the queue.
  void cancel_in_flight();

  // Closes the lock file (letting the lock go); once.
  void release_lock();

 private:
  const std::shared_ptr<SessionEdits> context_;
  const EditPaths paths_;
  const std::unique_ptr<StoredRecord> record_;

  mutable std::mutex status_mutex_;
  EditStatus status_;

  signals::AsyncLock watch_lock_;
  WatchState watch_;
  WakeUp wake_;
  const signals::Node watch_cancel_ = signals::CancelNode::make();
  const signals::Node second_cancel_ = signals::CancelNode::make();
  std::atomic<bool> look_requested_;

  std::mutex send_mutex_;
  std::optional<std::uint64_t> in_flight_;

  std::mutex lock_mutex_;
  LockFile lock_;
};

// Opening: the open edit of that path, else the kept unsent edit of it,
// else a fresh one downloaded into the edits' folder and kept as version 1.
asio::awaitable<Result<std::shared_ptr<Edit>>> open(std::shared_ptr<SessionEdits> edits,
                                                    Bytes path, bool large_ok,
                                                    EditorChoice editor, signals::Node cancel);
// Taking up the kept edit of that id, of this connection.
asio::awaitable<Result<std::shared_ptr<Edit>>> find_unsent(std::shared_ptr<SessionEdits> edits,
                                                           std::string id);
// Puts the edit in the session's list, tells the windows, starts its watch;
// when an edit of the same server path is open already, gives that one and
// starts nothing.
std::shared_ptr<Edit> start(std::shared_ptr<SessionEdits> edits, EditPaths paths, LockFile lock,
                            std::unique_ptr<StoredRecord> record, bool fresh);

// The watch task of one edit.
asio::awaitable<void> watch(std::shared_ptr<Edit> edit);
// Both cancellations fired and the save on its way cancelled; the watch lock
// is not taken.
void stop_watch(Edit& edit);
// The orderly end, with the watch lock held: the lock file closed, the
// files removed (all, or only what a running holder uses), the edit out of
// the list, the state Finished.
void end(Edit& edit, WatchState& watch, bool remove_all);

// One look at the working copy, with the watch lock held.
asio::awaitable<LookOutcome> look(std::shared_ptr<Edit> edit, WatchState& watch,
                                  signals::Node cancel, LookMode mode, bool may_wait);
// One send of what the copy holds now, for the choices and finishing: the
// second cancellation, no waiting for the connection.
asio::awaitable<Result<void>> send_once(std::shared_ptr<Edit> edit, WatchState& watch,
                                        LookMode mode);
// True when the whole duration passed, false when cancelled first.
asio::awaitable<bool> pause(std::chrono::milliseconds duration, signals::Node cancel);

// The user's choices and the ends on request.
asio::awaitable<Result<std::optional<std::string>>> resolve(std::shared_ptr<Edit> edit,
                                                            EditResolution choice,
                                                            std::string mark);
asio::awaitable<Result<std::string>> server_copy(std::shared_ptr<Edit> edit, std::string mark);
asio::awaitable<Result<void>> send_instead(std::shared_ptr<Edit> edit, std::string name);
asio::awaitable<Result<void>> restore(std::shared_ptr<Edit> edit, std::uint32_t number);
asio::awaitable<Result<void>> finish_edit(std::shared_ptr<Edit> edit, bool removal_allowed);
asio::awaitable<void> drop_edit(std::shared_ptr<Edit> edit);

// Closing the session's last window: every edit finished at once, in
// parallel, for at most the close wait; what still runs is stopped; every
// edit then ends with its files kept.
asio::awaitable<void> close_edits(std::shared_ptr<SessionEdits> edits);
// Stops an edit that still runs and ends it with its files kept.
asio::awaitable<void> stop_and_keep(std::shared_ptr<Edit> edit);

// The server item `from` is now `to`, with all it holds: every open edit of
// a file at or under it takes the new path, its record written first (an
// edit whose record cannot be written stays where it was). The old and new
// paths of the edits that moved.
asio::awaitable<std::vector<std::pair<Bytes, Bytes>>> follow_move(
    std::shared_ptr<SessionEdits> edits, Bytes from, Bytes to);
// The items at or under `path` are gone from the server: an open edit there
// whose changes all went ends with its files; one that holds what the
// server has not (a save not sent, files saved beside it, a copy that cannot
// be read) ends with them kept, as an unsent edit.
asio::awaitable<void> follow_removal(std::shared_ptr<SessionEdits> edits, Bytes path);

namespace guards {
// A name of a file that breaks with a byte order mark before its content.
bool mark_breaks(std::string_view name);
// Whether the file begins with EF BB BF; false when it cannot be read.
bool starts_with_mark(const std::filesystem::path& path);
}  // namespace guards

}  // namespace tessaly::edit
