// A session's transfer queue: its items in numbered batches, the operations
// the windows and the edits call (all synchronous and quick), the worker that
// starts at most three items at once and carries each by its engine, and the
// pusher that tells the windows a fresh snapshot at most ten times a second.
//
// One mutex guards the queue's records; it is never held across a wait, and
// the change and end signals, the session and other queues are reached only
// after it is let go: the locks of two queues are never held together.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "browse/rows.h"
#include "bytes/bytes.h"
#include "queue/clock.h"
#include "queue/conflicts.h"
#include "queue/engines.h"
#include "queue/link.h"
#include "queue/queue_snapshot.h"
#include "queue/records.h"
#include "runtime/runtime.h"
#include "signals/watch.h"
#include "ssh/asker.h"

namespace tessaly::queue {

class Queue : public std::enable_shared_from_this<Queue> {
 public:
  struct Parts {
    api::Runtime* runtime = nullptr;  // where item and gesture tasks run
    std::shared_ptr<QueueLink> link;
    std::shared_ptr<QueueListener> listener;
    std::shared_ptr<Engines> engines;
    std::shared_ptr<Clock> clock;  // the steady clock when none
  };
  // Makes the queue of a session and starts its pusher.
  static std::shared_ptr<Queue> make(Parts parts);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  using Asker = std::shared_ptr<asker::ConflictQuestions>;

  // Adding. A gesture takes one new batch; its items are numbered in order
  // and start once its conflict task decided them.
  std::vector<std::uint64_t> add_items(std::vector<ItemRequest> requests, Conflicts rule,
                                       Asker asker, std::uint64_t announced = 0);
  // A gesture whose items come later, by the `download` given its number,
  // made off the caller's thread: the queue holds it from now on. Until its
  // items come they count in the snapshots as to come; a stop of every item
  // meanwhile makes them come stopped, and a Clear after that, or the
  // queue's close, drops them.
  std::uint64_t announce(std::size_t items);
  // The requests of an upload, a download, a copy from another server.
  std::vector<std::uint64_t> upload(const std::vector<std::string>& items, const Bytes& folder,
                                    Conflicts rule, Asker asker);
  std::vector<std::uint64_t> download(const std::vector<Bytes>& items, const std::string& folder,
                                      Conflicts rule, Asker asker, std::uint64_t announced = 0);
  struct CopySource {
    std::shared_ptr<Queue> queue;
    std::shared_ptr<QueueLink> link;
    std::string name;  // its connection's name
  };
  // `here` is this session's connection name, which the leaving views show.
  std::vector<std::uint64_t> copy_from(const CopySource& source, const std::string& here,
                                       const std::vector<Bytes>& items, const Bytes& folder,
                                       Conflicts rule, Asker asker);
  // A synchronisation point's item: decided, started as soon as it may.
  std::uint64_t add_sync_item(SyncRequest request);
  // An edit's save sent back: started at once, outside the count of three.
  // With `keep_replaced` the server's file goes to the trash as an upload's
  // Replace puts it there.
  std::uint64_t add_edit_item(std::string local, Bytes server, bool keep_replaced = false);

  // The edits' view of an item: its state now, or its view once it ended
  // (none when it is not in the queue, or the queue has gone).
  std::optional<TransferState> state_of(std::uint64_t id);
  asio::awaitable<std::optional<TransferItem>> wait_until_ended(std::uint64_t id);

  // The windows' operations. None fails: a number that names no item, or an
  // item in a state the operation does not apply to, is ignored.
  void cancel(std::uint64_t id);
  void cancel_all();
  void clear_finished();
  // A failed, cancelled or remarked item waits again; only what did not
  // arrive is carried again.
  void retry(std::uint64_t id);
  // The whole queue now, without a notice; takes no rate sample.
  QueueSnapshot snapshot();
  // The session let go of its queue: every active item is cancelled, nothing
  // starts any more and the pusher ends.
  void close();
  bool closed() const { return closed_.load(); }

  // The change signal: the pusher runs a round, and so do the pushers of the
  // queues that show copies leaving this one.
  void poke();

  // For the gestures' checks of names.
  // Sets an undecided Waiting or Asking item's decision; it waits again and
  // starts when it may.
  void decide(std::uint64_t id, ConflictChoice choice);
  // The batch's Waiting items that hold their job and have no decision; when
  // none, the batch's check is over (its checking flag cleared).
  std::vector<std::uint64_t> undecided_items(std::uint64_t batch);
  // Each given item Waiting with its job ends Failed with the problem.
  void fail_undecided(const std::vector<std::uint64_t>& items, const Problem& problem);
  // The rest of a gesture's check (queue/conflicts.cpp). The requests of the
  // given items that still hold their job, in the given order.
  std::vector<std::pair<std::uint64_t, ItemRequest>> requests_of(
      const std::vector<std::uint64_t>& items);
  // Waiting or Asking, holding its job, undecided.
  bool awaits_decision(std::uint64_t id);
  // The batch's for-all choice as a rule, else its gesture's rule.
  Conflicts batch_rule(std::uint64_t batch);
  // A Waiting item becomes Asking: the window to ask and the item's
  // cancellation; none when it is not Waiting or the batch has gone.
  std::optional<std::pair<Asker, ByteCounter>> start_asking(std::uint64_t batch,
                                                            std::uint64_t id);
  void set_for_all(std::uint64_t batch, ConflictChoice choice);
  // A running item's question about a file the trash did not take, put to
  // the window of its gesture one question at a time, the line Asking
  // meanwhile: the choice, or the gesture's choice for all such files. None
  // with nobody to ask, an answer that stops, or the item cancelled.
  asio::awaitable<std::optional<ConflictChoice>> ask_untrashed(std::uint64_t id,
                                                               ConflictQuestion question);
  // A download of the gesture arrives under `name` to keep apart from
  // another of the gesture that the local disk would take for the same.
  void rename_download(std::uint64_t id, std::string name);
  // An upload whose server name another item of the gesture takes: it
  // sends nothing and its report says why.
  void leave_same_name(std::uint64_t id, std::string path);

  // For the worker and the engines.
  // Sets the item's state when its present one is active; then pokes.
  void set_item_state(std::uint64_t id, TransferState state);
  // A cut the item goes on after: when still active, it waits for the
  // connection with its attempt, marked resumed; then pokes.
  void mark_resumed(std::uint64_t id, std::uint32_t attempt);
  // Keeps a file written on the server for the next round.
  void note_write(ServerWrite write);
  // Starts what can start: the first Waiting, decided User items up to
  // three active ones.
  void start_items();
  // Where the item tasks run; every queue that runs items has one.
  api::Runtime& runtime() const { return *runtime_; }
  const std::shared_ptr<QueueLink>& link() const { return link_; }
  const std::shared_ptr<Engines>& engines() const { return engines_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  // The item's lot in the server's trash: asked once, then kept by the job
  // (a none answer is asked again next time).
  asio::awaitable<std::optional<TransferLot>> item_lot(ItemJob& job, TrashGesture gesture,
                                                    Bytes subject);

  // The item's task ended with its outcome: its final state, report and
  // result go into its entry with the job.
  void finish_item(std::unique_ptr<ItemJob> job, const Result<void>& outcome);

  // One round of the pusher: samples taken, a snapshot pushed when it
  // changed, the writes handed on. The pusher's own; tests call it.
  void push_round();

 private:
  explicit Queue(Parts parts);
  friend asio::awaitable<void> push_loop(std::shared_ptr<Queue> queue);

  // `add_items` of `count` requests, each asked for as its entry is made.
  std::vector<std::uint64_t> add_made(std::size_t count,
                                      const std::function<ItemRequest(std::size_t)>& request_at,
                                      Conflicts rule, Asker asker, std::uint64_t announced);
  // Under the lock: the entry of that number, or null.
  static QueueEntry* find(QueueLocked& locked, std::uint64_t id);
  // Under the lock: the entry changed, so that its view is made again.
  static void touch(QueueLocked& locked, QueueEntry& entry);
  // Under the lock: the entries' views brought up to date, then the
  // snapshot made of them and the leaving views.
  static void refresh_views(QueueLocked& locked);
  static QueueSnapshot snapshot_locked(QueueLocked& locked, std::vector<TransferItem> leaving);
  // Under the lock: the entry may start now (decided, or waiting again):
  // the look for items to start passes it again.
  static void may_start(QueueLocked& locked, const QueueEntry& entry);
  // Under the lock: moves the job out, Preparing, spawns its task.
  void start_item(QueueLocked& locked, std::uint64_t id);
  // Under the lock: cancels the active entries of that number; whether one
  // was ended here.
  static bool cancel_locked(QueueLocked& locked, std::uint64_t id);
  // Under the lock: an ended entry whose job is back waits to run again;
  // the batch whose names must be checked first, if any.
  static std::optional<std::uint64_t> renew_locked(QueueLocked& locked, QueueEntry& entry);
  // Views of the copies leaving this queue, gathered from their receiving
  // queues with no lock of this one held; their last views refreshed.
  std::vector<TransferItem> gather_leaving();
  // Whether an item here, or the receiving item of a copy leaving, runs.
  bool anything_running();
  // Retry and cancel of a leaving view reach its receiving queue; true when
  // the number was one.
  bool forward_to_receiver(std::uint64_t id, bool retry);
  void bump_ended() { ended_.changed(); }
  // Cancels every active entry here (not the copies leaving); then pokes.
  void cancel_every_active();
  // The gesture's check of names, as a task of its own.
  void start_check(std::uint64_t batch);
  // Whether the announced gesture's items are still awaited.
  bool still_coming(std::uint64_t announced);
  // False when the runtime has stopped and the task was not started.
  bool spawn(std::function<asio::awaitable<void>()> task);
  // An entry waiting, its job not made until it is needed.
  QueueEntry make_entry(QueueLocked& locked, ItemRequest request, std::uint64_t batch,
                        Origin origin);
  // Under the lock: the job of an entry that holds it, made now when it was
  // not yet.
  ItemJob& job_of(QueueEntry& entry);
  // Whether the entry holds its job (made or not): its task does not run
  // and it did not arrive.
  static bool holds_job(const QueueEntry& entry) { return entry.job || entry.unmade; }
  static std::optional<ConflictChoice> decision_of(const QueueEntry& entry);
  static ItemRequest request_of(const QueueEntry& entry);
  // The report of an entry that holds its job, no job kept for it.
  static TransferReport report_now(const QueueEntry& entry);
  // The counter a cancel of the entry reaches, made when it had none.
  static const ByteCounter& counter_of(QueueEntry& entry);
  // The task ended: what the counters show stays in the entry's figures
  // and they go.
  static void let_go_counters(QueueEntry& entry, ItemJob& job);

  api::Runtime* const runtime_;
  const std::shared_ptr<QueueLink> link_;
  const std::shared_ptr<QueueListener> listener_;
  const std::shared_ptr<Engines> engines_;
  const std::shared_ptr<Clock> clock_;
  const SendOptions options_;
  const std::shared_ptr<signals::AsyncLock> permits_;
  // One question about a file the trash refused at a time.
  const std::shared_ptr<signals::AsyncLock> untrashed_asking_;

  std::mutex mutex_;
  QueueLocked locked_;

  std::atomic<bool> changed_{false};
  std::atomic<bool> closed_{false};
  signals::Watch bell_;   // wakes the pusher
  signals::Watch ended_;  // bumped each time an item ends

  std::mutex watchers_mutex_;
  std::vector<std::weak_ptr<Queue>> watchers_;
};

// The pusher: a round when the queue changed or something runs, then a
// pause; an idle queue sleeps until it is poked. Ends once it is closed.
asio::awaitable<void> push_loop(std::shared_ptr<Queue> queue);
// The task of one started item, and the worker that carries it: done, or
// the problem that ended it (Cancelled among them).
asio::awaitable<void> run_item(std::shared_ptr<Queue> queue, std::unique_ptr<ItemJob> job);
asio::awaitable<Result<void>> worker(std::shared_ptr<Queue> queue, ItemJob& job);

// What the item view, the rounds and the session's handling of a pushed
// snapshot are made of; pure, for the tests' tables.

// One entry as a line of the panel: its counters read now, its rate and
// time left from its samples while Running.
TransferItem item_view(const QueueEntry& entry);
// The rate over the samples and, once they span ESTIMATE_AFTER, the time
// left for `left` bytes.
struct Rate {
  std::uint64_t bytes_per_second = 0;
  std::optional<std::uint32_t> remaining_seconds;
  bool operator==(const Rate&) const = default;
};
Rate rate_of(const RateSamples& samples, std::uint64_t left);
// Adds the sample and drops what fell out of the window.
void add_sample(RateSamples& samples, RateSample sample);
// The whole queue: the entries' views, then the leaving views (then all by
// id), with the totals; no notice.
QueueSnapshot build_snapshot(const std::vector<QueueEntry>& entries,
                             std::vector<TransferItem> leaving);
// What ended between two pushed snapshots, in one line, or none.
std::optional<TransfersNotice> fold_notice(const QueueSnapshot& before, const QueueSnapshot& now);
// The row marks of a snapshot, by server path.
std::map<Bytes, browse::TransferMark> transfer_marks(const QueueSnapshot& snapshot);
// The mark an item gives its row, if any.
std::optional<browse::TransferMark> mark_of(const TransferItem& item);

// The row marks of the snapshots a queue pushes one after another: each
// snapshot changes the marks of the paths of its items that changed, as
// `transfer_marks` of the whole snapshot would have them.
class MarksKeeper {
 public:
  using Changes = std::vector<std::pair<Bytes, std::optional<browse::TransferMark>>>;
  // Each path whose mark the snapshot changed, with its mark now (none:
  // it has none any more).
  Changes update(const QueueSnapshot& snapshot);

 private:
  // The marks the items of one path give: mostly one item's, inline; those
  // of more, by item number, the last winning.
  struct PathMarks {
    std::uint64_t id = 0;  // 0: none inline
    browse::TransferMark mark;
    std::unique_ptr<std::map<std::uint64_t, browse::TransferMark>> more;
    void set(std::uint64_t item, browse::TransferMark now);
    // Whether the item had a mark here.
    bool erase(std::uint64_t item);
    bool empty() const { return id == 0 && (!more || more->empty()); }
    std::optional<browse::TransferMark> last() const;
  };
  struct TextHash {
    std::size_t operator()(const SharedText& text) const {
      return std::hash<std::string_view>()(text.view());
    }
  };
  RecordList<TransferItem> last_;
  // By path, held as the items' own text.
  std::unordered_map<SharedText, PathMarks, TextHash> marks_;
};

}  // namespace tessaly::queue
