// The transfer queue as the windows see it: one item per thing being moved,
// its state, the report it leaves when it ends, the one line that says what
// ended since the last push, and the whole queue. All passed by value (the
// items as a list of shared records that are never changed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bytes/bytes.h"
#include "operations/report.h"
#include "problem/problem.h"
#include "queue/record_list.h"
#include "queue/shared_values.h"
#include "store/connection.h"

namespace tessaly {

enum class Direction {
  Upload,           // to the queue's server (a synchronisation towards it too)
  Download,         // from the queue's server (a synchronisation back too)
  FromOtherServer,  // a copy from another server arriving here
  ToOtherServer,    // the same copy as the queue of the server it leaves shows it
};

enum class Origin {
  User,  // dropped, chosen, pasted; a synchronisation point
  Edit,  // a file being edited, sent back at each save
};

// The first five are active, the last four ended.
class TransferState {
 public:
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
  // The line was cut; `attempt` counts the cuts the same file went through.
  struct WaitingForConnection {
    std::uint32_t attempt = 0;
    bool operator==(const WaitingForConnection&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct DoneWithRemarks {
    bool operator==(const DoneWithRemarks&) const = default;
  };
  struct Failed {
    Problem problem;
    bool operator==(const Failed&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  using Case = std::variant<Waiting, Preparing, Running, Asking, WaitingForConnection, Done,
                            DoneWithRemarks, Failed, Cancelled>;

  TransferState() = default;
  template <class C>
  requires std::is_constructible_v<Case, C&&> TransferState(C&& c)  // NOLINT: implicit on purpose
      : value_(std::forward<C>(c)) {}

  const Case& value() const { return value_; }
  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value_);
  }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value_);
  }
  bool active() const { return value_.index() <= 4; }
  bool ended() const { return !active(); }
  bool operator==(const TransferState&) const = default;

 private:
  Case value_;
};

// Something found and left.
struct SkipReason {
  struct Link {
    std::optional<std::string> target;  // where it leads, when it could be read
    bool operator==(const Link&) const = default;
  };
  struct Special {
    bool operator==(const Special&) const = default;
  };
  struct KeptPrivate {
    bool operator==(const KeptPrivate&) const = default;
  };
  // Something of that name was there and the user chose to keep it.
  struct AlreadyThere {
    bool operator==(const AlreadyThere&) const = default;
  };
  // Another name of this computer that the server takes for the same one
  // (composed and decomposed forms of one text) was sent in its place.
  struct SameNameOnServer {
    bool operator==(const SameNameOnServer&) const = default;
  };
  std::variant<Link, Special, KeptPrivate, AlreadyThere, SameNameOnServer> value;
  bool operator==(const SkipReason&) const = default;
};

struct Skipped {
  std::string path;
  SkipReason reason;
  bool operator==(const Skipped&) const = default;
};

// A thing of the server fetched under another name than its own.
struct Renamed {
  std::string server;
  std::string local;
  bool operator==(const Renamed&) const = default;
};

// A file sent onto a link of the server, written into the file it leads to.
struct ThroughLink {
  std::string link;
  std::string target;
  bool created = false;  // the link led nowhere and its file was made
  bool operator==(const ThroughLink&) const = default;
};

// What an item did, once it ended.
struct TransferReport {
  std::uint64_t files = 0;  // arrived (a synchronisation: sent plus replaced)
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  std::vector<Skipped> skipped;
  std::vector<Renamed> renamed;
  std::vector<ItemProblem> failed;  // what a retry sends again
  std::vector<std::string> old_names;  // fetched names that are not UTF-8
  std::vector<ThroughLink> through_links;
  std::optional<std::string> arrived_as;  // the name it took when not its own
  std::optional<SyncResult> sync;
  std::vector<std::string> secrets;    // files holding a site's passwords, sent
  std::vector<std::string> untrashed;  // replaced files that missed the trash
  bool operator==(const TransferReport&) const = default;
};

// One line of the transfers panel. Its texts and its report are shared
// with the item it shows and with every later line of the same item: a line
// made again as its counters move copies pointers, not paths.
struct TransferItem {
  std::uint64_t id = 0;
  std::uint64_t batch = 0;
  Direction direction = Direction::Upload;
  Origin origin = Origin::User;
  bool resumed = false;  // it went on after a cut of the line
  bool by_rsync = false;
  SharedText name;
  SharedText from;
  SharedText to;
  SharedText remote;  // the server path it concerns: the row it marks
  TransferState state;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;  // never below bytes_done
  std::uint32_t files_done = 0;
  std::uint32_t files_total = 0;
  std::optional<std::string> current;  // while Running only
  std::uint64_t bytes_per_second = 0;  // while Running only
  std::optional<std::uint32_t> remaining_seconds;
  std::optional<SharedText> result;  // where to find it once it arrived
  std::optional<SharedText> result_remote;
  Shared<TransferReport> report;
  std::optional<SharedText> peer;  // the other server of a copy between two
  bool operator==(const TransferItem&) const = default;
};

// What ended since the previous pushed snapshot, in one line.
struct TransfersNotice {
  struct Copied {
    std::string name;
    std::string source;
    bool operator==(const Copied&) const = default;
  };
  struct NotCopied {
    std::string name;
    std::string source;
    Problem problem;
    bool operator==(const NotCopied&) const = default;
  };
  struct Uploaded {
    std::string name;
    bool operator==(const Uploaded&) const = default;
  };
  struct NotSent {
    std::string name;
    Problem problem;
    bool operator==(const NotSent&) const = default;
  };
  struct Downloaded {
    std::string name;
    std::string folder;
    bool operator==(const Downloaded&) const = default;
  };
  struct NotDownloaded {
    std::string name;
    Problem problem;
    bool operator==(const NotDownloaded&) const = default;
  };
  // Several ended at once, the first of them not failed.
  struct Many {
    std::uint32_t count = 0;
    bool operator==(const Many&) const = default;
  };
  std::variant<Copied, NotCopied, Uploaded, NotSent, Downloaded, NotDownloaded, Many> value;
  bool operator==(const TransfersNotice&) const = default;
};

// The whole queue as the windows are told it.
struct QueueSnapshot {
  // Every entry in the queue's order, then the views of copies leaving to
  // other servers; with any of those, the whole list by ascending id. An
  // item that did not change since an earlier snapshot of the same queue
  // is that snapshot's very record.
  RecordList<TransferItem> items;
  std::uint64_t bytes_per_second = 0;              // the items' rates summed
  std::optional<std::uint32_t> remaining_seconds;  // for the whole queue
  std::uint32_t active = 0;                        // items in an active state
  // Items of gestures given but not yet in the list, which will be active.
  std::uint32_t coming = 0;
  // Only in pushed snapshots, once.
  std::optional<TransfersNotice> ended;
  bool operator==(const QueueSnapshot&) const = default;
};

}  // namespace tessaly
