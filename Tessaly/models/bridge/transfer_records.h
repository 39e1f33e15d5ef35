// The transfer queue as the windows hold it: every line of a session's
// queue with its state and, once it ended, its report; the notice of what
// ended since the last push; and what a copy from another server would do.
// Plain values, compared field by field, made from the core's records on
// the main thread and holding nothing of the core.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "api/session.h"
#include "api/transfer_queue.h"
#include "models/bridge/problems.h"
#include "models/bridge/questions.h"

namespace tessaly::app {

enum class TransferOrigin { user, edit };

// Who stopped waiting for a line fetched for another application's drop,
// when that stopped it: the application it was dropped on, or Tessaly, at
// the longest wait it gives a drop.
enum class DropWaitEnd : std::uint8_t { none, receiver, limit };

// The first two carry a value; the last four are ended, the others active.
struct TransferLineState {
  struct WaitingForConnection {
    std::uint32_t attempt = 0;  // the cuts the same file went through
    bool operator==(const WaitingForConnection&) const = default;
  };
  // Its problem kept apart: the lines of every other state hold a pointer,
  // not a problem's room.
  struct Failed {
    Failed() = default;
    Failed(ServerProblem problem) : problem_(std::move(problem)) {}  // NOLINT: a failure is its problem
    // An empty one when it was made without.
    const ServerProblem& problem() const;
    bool operator==(const Failed&) const = default;

   private:
    Shared<ServerProblem> problem_;
  };
  struct Waiting {
    bool operator==(const Waiting&) const = default;
  };
  struct Preparing {
    bool operator==(const Preparing&) const = default;
  };
  struct Running {
    bool operator==(const Running&) const = default;
  };
  struct Asking {
    bool operator==(const Asking&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct DoneWithRemarks {
    bool operator==(const DoneWithRemarks&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  std::variant<WaitingForConnection, Failed, Waiting, Preparing, Running, Asking, Done,
               DoneWithRemarks, Cancelled>
      value = Waiting{};
  bool operator==(const TransferLineState&) const = default;

  // Failed, done, done with remarks or cancelled.
  bool ended() const;
  bool active() const { return !ended(); }
};

// A link or a special file left: a link's target as written in it (empty
// when it could not be read); none for a device, a pipe, a socket.
struct TransferSkipped {
  std::string name;
  std::optional<std::string> target;
  bool operator==(const TransferSkipped&) const = default;
};

// A server item fetched under another name than its own.
struct TransferRenamed {
  std::string server;
  std::string local;
  bool operator==(const TransferRenamed&) const = default;
};

// One item of several that failed: its readable path and why.
struct ItemProblem {
  std::string path;
  ServerProblem problem;
  bool operator==(const ItemProblem&) const = default;
};

// What a synchronisation sent, replaced and removed, and whether it ended.
struct SyncDone {
  std::uint32_t sent = 0;
  std::uint32_t replaced = 0;
  std::uint32_t deleted = 0;
  bool complete = false;
  bool operator==(const SyncDone&) const = default;
};

struct TransferLineReport {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  std::vector<TransferSkipped> skipped;
  std::vector<std::string> keptPrivate;  // held back: a site must not serve them
  std::vector<TransferRenamed> renamed;
  std::vector<ItemProblem> failed;  // what a retry sends
  std::vector<std::string> oldNames;  // fetched names read as Latin-1
  std::optional<std::string> arrivedAs;
  std::optional<SyncDone> sync;
  std::vector<std::string> secrets;
  std::vector<std::string> untrashed;
  // Things left because the user chose to keep what was already there.
  std::uint64_t keptThere = 0;
  bool operator==(const TransferLineReport&) const = default;

  // Whether it says more than what arrived: what was left, kept, renamed or
  // failed, a name taken, a synchronisation's counts. The counts alone are
  // shown by nothing, so a line whose report says no more keeps none.
  bool saysMore() const;

  static TransferLineReport fromCore(const TransferReport& report, const ProblemContext& context);
};

// Its texts are the core's item's own, shared with it and with every line
// made of the same item, and its report is shared by the lines of one item:
// a line costs its counters, not copies of its paths.
struct TransferLine {
  std::uint64_t id = 0;
  std::uint64_t batch = 0;
  TransferDirection direction = TransferDirection::upload;
  TransferOrigin origin = TransferOrigin::user;
  bool resumed = false;
  bool byRsync = false;
  // Failed because a synchronisation would have removed what its preview
  // did not show: the preview is offered again.
  bool showsPreviewAgain = false;
  // Stopped because the wait for it ended, and who ended it: set by the
  // window that offered it, never by the core.
  DropWaitEnd stoppedWaiting = DropWaitEnd::none;
  SharedText name;
  SharedText from;
  SharedText to;
  TransferLineState state;
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  std::uint32_t filesDone = 0;
  std::uint32_t filesTotal = 0;
  std::optional<std::string> current;
  std::uint64_t bytesPerSecond = 0;
  std::optional<std::uint32_t> remainingSeconds;
  std::optional<SharedText> result;
  std::optional<SharedText> resultRemote;
  Shared<TransferLineReport> report;
  std::optional<SharedText> peer;
  bool operator==(const TransferLine&) const = default;

  static TransferLine fromCore(const TransferItem& item, const ProblemContext& context);
};

// What ended since the snapshot pushed before.
struct EndedTransfers {
  struct Copied {
    std::string name;
    std::string source;
    bool operator==(const Copied&) const = default;
  };
  struct NotCopied {
    std::string name;
    std::string source;
    ServerProblem problem;
    bool operator==(const NotCopied&) const = default;
  };
  struct Uploaded {
    std::string name;
    bool operator==(const Uploaded&) const = default;
  };
  struct NotSent {
    std::string name;
    ServerProblem problem;
    bool operator==(const NotSent&) const = default;
  };
  struct Downloaded {
    std::string name;
    std::string folder;
    bool operator==(const Downloaded&) const = default;
  };
  struct NotDownloaded {
    std::string name;
    ServerProblem problem;
    bool operator==(const NotDownloaded&) const = default;
  };
  // Several at once, none of them failed first.
  struct Many {
    std::int64_t count = 0;
    bool operator==(const Many&) const = default;
  };
  std::variant<Copied, NotCopied, Uploaded, NotSent, Downloaded, NotDownloaded, Many> value;
  bool operator==(const EndedTransfers&) const = default;

  static EndedTransfers fromCore(const TransfersNotice& notice, const ProblemContext& context);
};

struct TransfersSnapshot {
  // In the queue's order; a line that did not change since the snapshot
  // before is that snapshot's very record.
  RecordList<TransferLine> items;
  std::uint64_t bytesPerSecond = 0;
  std::optional<std::uint32_t> remainingSeconds;
  std::uint32_t active = 0;
  // Items of gestures given whose lines are still being made.
  std::uint32_t coming = 0;
  // Only in a pushed snapshot, and only once.
  std::optional<EndedTransfers> ended;
  bool operator==(const TransfersSnapshot&) const = default;

  static TransfersSnapshot fromCore(const QueueSnapshot& snapshot, const ProblemContext& context);
};

// The states of a snapshot's lines, by id.
std::map<std::uint64_t, TransferLineState> lineStates(const TransfersSnapshot& snapshot);

// The queue's snapshots of one session made the windows' records one after
// another: an item whose record did not change since the snapshot before
// keeps its line's record, so that a snapshot costs what changed in it.
class TransfersConverter {
 public:
  TransfersSnapshot convert(const QueueSnapshot& snapshot, const ProblemContext& context);

 private:
  RecordList<TransferItem> items_;
  RecordList<TransferLine> lines_;
};

// What copying one thing from another server would do; nothing written.
struct CopyPreview {
  enum class Kind { file, folder, other };
  std::string name;
  Kind kind = Kind::other;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  std::vector<TransferSkipped> skipped;
  std::optional<Kind> existing;  // what already bears its name here
  bool operator==(const CopyPreview&) const = default;

  static CopyPreview fromCore(const transfer::CopyPreview& preview);
};

}  // namespace tessaly::app
