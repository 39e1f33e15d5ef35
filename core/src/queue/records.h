// What a session's transfer queue keeps beyond what the windows see: one
// entry per item, the item's job (what it is and what its runs learned), the
// shared records through which the engines report progress and learn of a
// cancel, the batches of gestures and the views of copies leaving to other
// servers. Shared by the queue's operations, its worker and its engines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "queue/clock.h"
#include "queue/conflicts.h"
#include "queue/left_runs.h"
#include "queue/link.h"
#include "queue/queue_snapshot.h"
#include "rsync/mirror.h"
#include "signals/async_lock.h"
#include "signals/signals.h"
#include "ssh/asker.h"

namespace tessaly::queue {

// At most this many items of origin User are active at once.
inline constexpr std::uint32_t ACTIVE_ITEMS = 3;
// The most resumptions after cuts: the cut that brings an item's attempt
// above this ends it.
inline constexpr std::uint32_t RETRIES = 2;
// The pusher's pause after each round: at most ten rounds a second.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{100};
// A single file goes by rsync only from this size on.
inline constexpr std::uint64_t RSYNC_THRESHOLD = 8'388'608;
// The permits shared by the files of all User items of a queue.
inline constexpr std::size_t USER_PERMITS = 8;
// The oldest rate sample goes once the next one is this old.
inline constexpr std::chrono::seconds RATE_WINDOW{5};
// An item's time left is given once its samples span this much.
inline constexpr std::chrono::seconds ESTIMATE_AFTER{3};
// How many ended edit items cleared from the list are kept for the edits
// that have not read their end yet.
inline constexpr std::size_t CLEARED_EDITS_KEPT = 64;

// The item's cancellation node, whose progress counts its bytes done.
using ByteCounter = signals::Node;

// Where an item arrives: a path of the server or one of this computer.
struct Place {
  enum class Side { Server, Local };
  Side side = Side::Server;
  std::string path;  // the server's bytes, or this computer's path as text
  static Place server(Bytes path) { return {Side::Server, std::move(path)}; }
  static Place local(std::string path) { return {Side::Local, std::move(path)}; }
  bool on_server() const { return side == Side::Server; }
  bool operator==(const Place&) const = default;
};

// What the engines tell of a line besides its bytes done.
struct LineProgress {
  std::mutex mutex;
  std::optional<std::string> current;  // the file on its way
  std::uint64_t current_changes = 0;   // both under the mutex
  std::atomic<std::uint64_t> bytes_total{0};
  std::atomic<std::uint64_t> extra_bytes{0};  // the engines' own count
  std::atomic<std::uint32_t> files_done{0};
  std::atomic<std::uint32_t> files_total{0};
  std::atomic<std::uint64_t> starts{0};  // numbers each file started
  std::atomic<bool> by_rsync{false};
};

// What a gesture asked.
struct UploadRequest {
  std::string local;  // the local path
  Bytes folder;       // the server folder
  Bytes name;         // the local file name as the server will have it
};
struct DownloadRequest {
  Bytes path;          // the server path
  std::string folder;  // the local folder
  std::string name;    // the readable last component of the path
};
using SyncDirection = mirror::SyncDirection;
struct SyncRequest {
  std::string point;  // the point's identifier
  std::string label;  // its display name
  std::string local;
  Bytes server;
  SyncDirection direction = SyncDirection::ToServer;
  std::vector<std::string> excluded;  // the point's rsync patterns
  // The removals the user saw in a preview and confirmed.
  std::vector<std::string> seen;
  bool keeps_deleted = false;
};
struct CopyRequest {
  std::string source_name;  // the other server's connection name
  std::shared_ptr<QueueLink> source;
  Bytes path;    // on the other server
  Bytes folder;  // on this server
  Bytes name;    // the path's last component
};
using ItemRequest = std::variant<UploadRequest, DownloadRequest, SyncRequest, CopyRequest>;

// A relative path under an item's root, name by name.
using Names = std::vector<Bytes>;

struct WalkFile {
  Names names;  // empty when the file is the item itself
  std::optional<std::string> source;  // an upload's path on this computer
  std::optional<std::uint32_t> modified;
  std::uint64_t size = 0;
};

// What the preparation of an upload or a download found.
struct WalkTables {
  std::vector<Names> folders;  // a folder before everything it holds
  std::vector<WalkFile> files;
  std::vector<Skipped> skipped;
  std::vector<std::string> secrets;  // local paths of files holding passwords
  std::vector<Names> old_names;      // server names that are not UTF-8
  std::map<Names, std::string> local_names;  // names taken on this computer
  bool root_is_folder = false;
};

// What became of one folder or file of a walk.
struct Outcome {
  // Kept: the file there stayed, by the user's choice, and nothing arrived.
  enum class Kind { Pending, Done, Failed, Kept };
  Kind kind = Kind::Pending;
  std::uint64_t bytes = 0;  // Done
  std::optional<Problem> problem;  // Failed
  static Outcome done(std::uint64_t bytes) { return {Kind::Done, bytes, std::nullopt}; }
  static Outcome failed(Problem problem) { return {Kind::Failed, 0, std::move(problem)}; }
  static Outcome kept() { return {Kind::Kept, 0, std::nullopt}; }
  bool operator==(const Outcome&) const = default;
};

// The walk and what the passes over it learned, kept across resumptions.
struct Walk {
  WalkTables tables;
  std::vector<Outcome> folders;  // one per tables.folders
  std::vector<Outcome> files;    // one per tables.files
  std::vector<std::uint32_t> file_cuts;
  bool root_made = false;
};

// A value or none, as an optional is, kept apart from its holder: a holder
// that mostly has none costs a pointer, not the value's room.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: as an optional
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(T value) {
    value_ = std::make_unique<T>(std::move(value));
    return *this;
  }
  Boxed& operator=(std::optional<T> value) {
    if (value) value_ = std::make_unique<T>(std::move(*value));
    else value_.reset();
    return *this;
  }

  explicit operator bool() const { return value_ != nullptr; }
  bool has_value() const { return value_ != nullptr; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  void reset() { value_.reset(); }
  std::optional<T> copied() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

 private:
  std::unique_ptr<T> value_;
};

// What a synchronisation's run recorded.
struct SyncNotes {
  std::vector<std::string> links;  // left, by their paths
  std::uint32_t sent = 0;
  std::uint32_t replaced = 0;
  std::uint32_t removed = 0;
  bool complete = false;
  bool counted = false;  // the planned counts are known
  std::uint32_t planned_sent = 0;
  std::uint32_t planned_replaced = 0;
  std::uint32_t planned_removed = 0;
  // What a run removed from the server that its preview had not listed.
  std::vector<Bytes> unseen;
};

// The options every file of an item is sent with.
struct SendOptions {
  Boxed<TransferLot> lot;
  std::uint64_t value = 8;
  bool keep_times = true;
  // The rights of a file that replaces none; none: its source's.
  std::optional<std::uint32_t> new_file_rights;
};

// What the item is and what its runs learned; out of its entry while its
// task runs.
struct ItemJob {
  std::uint64_t id = 0;
  Origin origin = Origin::User;
  ItemRequest request;
  std::optional<Place> arrival;
  std::optional<ConflictChoice> decision;  // none: undecided
  // An edit's save that replaces the server's own change: what it replaces
  // goes to the trash, as a user's Replace does.
  bool keep_replaced = false;
  Boxed<TransferLot> lot;  // asked for when a file first needs it
  std::vector<RemovedPath> lot_removed;  // what the item removed from the server
  SendOptions options;
  std::shared_ptr<signals::AsyncLock> permits;
  Boxed<Walk> walk;  // none until the item was prepared
  std::uint32_t prepare_cuts = 0;
  std::uint32_t rsync_cuts = 0;
  bool rsync_failed = false;    // rsync could not carry it: never again
  // The rsync runs recorded for it and not forgotten since: what clearing
  // its line cleans.
  std::shared_ptr<LeftRuns> left_record;
  std::vector<LeftBehind> left_runs;
  bool no_more_waiting = false;  // the other server of a copy did not come back
  // For the report.
  std::optional<Renamed> renamed_self;
  std::vector<ThroughLink> through_links;
  std::vector<std::string> untrashed;
  std::optional<std::string> arrived_as;
  SyncNotes sync;
  ByteCounter counter;
  std::shared_ptr<LineProgress> line;
};

struct RateSample {
  Clock::Instant at;
  std::uint64_t bytes = 0;
};
// A line's samples, oldest first: some fifty at most, and none (nothing
// allocated) for the lines that do not run.
using RateSamples = std::vector<RateSample>;

// What a line's counters showed when they were let go, the line's figures
// while it has none.
struct LineFigures {
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint32_t files_done = 0;
  std::uint32_t files_total = 0;
  bool by_rsync = false;
};

// One item in the queue's list.
struct QueueEntry {
  // None while its task runs, nor once it arrived, nor before it first
  // needs one (`unmade`): an item of a gesture waiting its turn keeps its
  // request in its texts (a download) or in `request`, and its decision.
  std::unique_ptr<ItemJob> job;
  bool unmade = false;
  std::optional<ConflictChoice> decision;  // while unmade
  Boxed<ItemRequest> request;              // while unmade, other than a download
  TransferState state;
  std::uint64_t id = 0;
  std::uint64_t batch = 0;
  Origin origin = Origin::User;
  Direction direction = Direction::Upload;
  bool resumed = false;
  bool end_read = false;  // an edit's wait read how it ended
  // Stopped while its task runs: the line says so at once, and the task's
  // end, however late, leaves it stopped.
  bool stopped = false;
  bool retry_when_ended = false;  // a retry asked for before that end
  // Its texts, shared with its views: the folder it goes to with the other
  // items of its gesture too.
  SharedText name, from, to;
  SharedText remote;
  RateSamples samples;
  Shared<TransferReport> report;
  std::optional<SharedText> result;
  std::optional<SharedText> result_remote;
  std::optional<SharedText> peer;
  // Only while its task runs or its gesture asks about it (a cancel then
  // reaches the wait), else none and the figures stand for them.
  ByteCounter counter;
  std::shared_ptr<LineProgress> line;
  LineFigures figures;
  // The entry's last view, made again only when the entry was touched
  // since (a change under the queue's lock) or while its task runs (its
  // counters move without the lock); unchanged, the snapshots share it.
  std::shared_ptr<const TransferItem> view;
  std::uint64_t changes = 1;
  std::uint64_t view_changes = 0;
};

// The totals of the entries' views, kept as the views change: a snapshot's
// sums cost what changed, not the length of the list.
struct ViewTotals {
  unsigned __int128 bytes_per_second = 0;
  unsigned __int128 left = 0;  // bytes still to move of the active items
  std::uint64_t active = 0;
  std::uint64_t estimated = 0;  // items with a time left of their own
  void add(const TransferItem& item, int sign);
};

// One gesture.
struct Batch {
  std::vector<std::uint64_t> items;
  std::shared_ptr<asker::ConflictQuestions> asker;
  bool checking = true;  // the gesture's conflict task runs
  Conflicts rule = Conflicts::Ask;
  std::optional<ConflictChoice> for_all;
  // The choice for every file of the gesture that the trash did not take.
  std::optional<ConflictChoice> untrashed_for_all;
};

class Queue;

// A copy leaving this queue's server for another, in the queue it leaves.
struct LeavingCopy {
  std::optional<TransferItem> last_view;
  std::string receiver_name;  // the receiving server's connection name
  Bytes source;               // the path on this server
  std::weak_ptr<Queue> receiver;
  std::uint64_t id = 0;  // this queue's numbers for the thing
  std::uint64_t batch = 0;
  std::uint64_t receiving_id = 0;
};

// Everything the queue's lock guards.
// A gesture announced before its items come: how many it brings, and
// whether every item was stopped meanwhile.
struct ComingGesture {
  std::size_t items = 0;
  bool stopped = false;
};

struct QueueLocked {
  std::vector<QueueEntry> entries;
  std::map<std::uint64_t, Batch> batches;
  // The gestures announced whose items have not come yet, by batch.
  std::map<std::uint64_t, ComingGesture> coming;
  std::vector<LeavingCopy> leaving;
  std::uint64_t last_item = 0;
  std::uint64_t last_batch = 0;
  std::optional<QueueSnapshot> last_pushed;  // without its notice
  // The items whose task runs (their jobs out), by number.
  std::set<std::uint64_t> running;
  // The entries' views in the entries' order, refreshed at each snapshot
  // where an entry was touched or runs; their totals.
  RecordList<TransferItem> views;
  ViewTotals totals;
  // The numbers of the entries touched since the views were last made
  // (repeats allowed); `views_stale` when the list itself must be made
  // again (entries removed).
  std::vector<std::uint64_t> touched;
  bool views_stale = false;
  // No entry before this place may start (decided, waiting, holding its
  // job) unless it was marked since: where the look for items to start
  // begins.
  std::size_t start_from = 0;
  std::vector<ServerWrite> writes;
  // Edit items that ended and left the list by Clear Finished, until their
  // edit reads how they ended (the oldest dropped past CLEARED_EDITS_KEPT).
  std::map<std::uint64_t, TransferItem> cleared_edits;
};

}  // namespace tessaly::queue
