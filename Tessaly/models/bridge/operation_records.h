// What a server window keeps of its operations beyond the folder rows, as
// plain values: the server trash, what a deletion would take, what an
// operation on several items did, one item's details and a folder's size,
// the rule for names already there, and the edits of server files. Each is
// made from the core's record on the main thread and holds nothing of the
// core; the trash references and the conflict rule go back to it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/session.h"
#include "models/bridge/listing_records.h"
#include "models/bridge/problems.h"
#include "models/bridge/transfer_records.h"

namespace tessaly::app {

// What an operation does with a name already there.
enum class ConflictRule { ask, replace, skip, keepBoth };

Conflicts conflictsOf(ConflictRule rule);

// --- The server trash -------------------------------------------------------------

// What put a lot aside. The core also keeps what a move or a copy on the
// server replaced, each under a gesture of its own.
// (`delete_`: the word itself is taken.)
enum class TrashGestureKind { delete_, empty, restore, upload, sync, unknown, move, copy, decompress };

struct TrashItemSummary {
  Bytes path;  // where it was, and where it goes back
  bool folder = false;
  std::optional<std::uint64_t> bytes;  // a file's size; none for a folder
  bool replaced = false;               // something took its place
  bool operator==(const TrashItemSummary&) const = default;
};

// Identified by its name.
struct TrashLotSummary {
  std::string name;
  std::int64_t date = 0;
  TrashGestureKind gesture = TrashGestureKind::unknown;
  std::optional<Bytes> subject;
  std::vector<TrashItemSummary> items;
  std::optional<std::uint64_t> bytes;  // none when the server could not say
  bool operator==(const TrashLotSummary&) const = default;
};

struct TrashSummary {
  std::vector<TrashLotSummary> lots;  // newest first
  std::uint64_t bytes = 0;
  std::uint32_t days = 0;
  std::uint64_t cap = 0;
  bool operator==(const TrashSummary&) const = default;

  static TrashSummary fromCore(const TrashContents& contents);
};

// One item of one lot, as a window names it to put it back or forget it.
struct TrashItemRef {
  std::string lot;
  Bytes path;
  bool operator==(const TrashItemRef&) const = default;

  TrashRef toCore() const { return {lot, path}; }
};

// --- Deletions and operations -----------------------------------------------------

struct SensitiveSummary {
  enum class Kind { keyAccess, mail, site, homePage, siteSettings };
  std::string name;
  Kind kind = Kind::keyAccess;
  bool operator==(const SensitiveSummary&) const = default;

  static SensitiveSummary fromCore(const SensitiveItem& item);
};

struct DeletePlanSummary {
  std::uint32_t files = 0;
  std::uint32_t folders = 0;
  bool contentUnknown = false;
  std::vector<std::string> domains;
  std::vector<std::string> edited;
  std::vector<SensitiveSummary> sensitive;
  bool trash = false;
  bool asks = false;
  bool operator==(const DeletePlanSummary&) const = default;

  static DeletePlanSummary fromCore(const DeletePlan& plan);
};

struct MovedItem {
  Bytes from;
  Bytes to;
  bool operator==(const MovedItem&) const = default;
};

struct OperationOutcome {
  std::uint32_t done = 0;
  // The same items by their paths, as the operation was given them.
  std::vector<Bytes> donePaths;
  std::vector<Bytes> created;
  std::vector<MovedItem> moved;
  std::vector<ItemProblem> failed;  // each by its path as the user reads it
  std::uint32_t skipped = 0;
  std::optional<std::string> trashed;  // the lot that received what went
  // The failed items that could not go to the trash, also in `failed`.
  std::vector<Bytes> notTrashed;
  // It stopped before its end (the user stopped it, or stopped it at a
  // question): what is above is what it did until then.
  bool stopped = false;
  bool operator==(const OperationOutcome&) const = default;

  static OperationOutcome fromCore(const OperationReport& report, const ProblemContext& context);
};

// --- One item -------------------------------------------------------------------

struct ItemDetails {
  Bytes path;
  FolderRowKind kind = FolderRowKind::file;
  std::uint64_t size = 0;
  std::uint32_t rights = 0;
  std::string owner;
  std::string group;
  std::optional<std::int64_t> modified;
  std::optional<std::string> link;
  // The name's bytes in hexadecimal pairs, for a name that is no UTF-8.
  std::optional<std::string> nameBytes;
  bool edited = false;
  bool operator==(const ItemDetails&) const = default;

  static ItemDetails fromCore(const ItemInfo& info, BytesView asked);
};

// Each byte as two lower-case hexadecimal digits, in order.
std::vector<std::string> hexBytes(BytesView bytes);

struct FolderSizeSummary {
  std::uint64_t bytes = 0;
  bool onDisk = false;  // the room taken on the disk, not the files' sizes
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  bool operator==(const FolderSizeSummary&) const = default;

  static FolderSizeSummary fromCore(const FolderSize& size);
};

// What a window selects once an archive is opened: what came out, else the
// archive's folder.
Bytes decompressedSelection(const Decompressed& result, BytesView archive);

// --- Edits -----------------------------------------------------------------------

struct EditSummary {
  struct Version {
    enum class Origin { opened, sent, server };
    std::uint32_t number = 0;
    std::int64_t at = 0;
    std::uint64_t size = 0;
    Origin origin = Origin::opened;
    bool operator==(const Version&) const = default;
  };
  struct State {
    struct Sent {
      std::int64_t at = 0;
      bool operator==(const Sent&) const = default;
    };
    struct Failed {
      ServerProblem problem;
      bool operator==(const Failed&) const = default;
    };
    // The cases without values.
    enum class Plain {
      opening,
      watching,
      sending,
      conflict,
      serverGone,
      waitingForConnection,
      emptied,
      byteOrderMark
    };
    std::variant<Sent, Failed, Plain> value = Plain::watching;
    bool operator==(const State&) const = default;
  };

  std::uint64_t id = 0;  // the edit's number
  Bytes path;
  std::string name;
  State state;
  std::optional<std::int64_t> serverModified;
  bool unsent = false;
  std::vector<Version> versions;  // newest first
  std::vector<std::string> savedAs;
  bool operator==(const EditSummary&) const = default;

  // None for a finished edit, which no list shows. Main thread: the edit's
  // number is taken here.
  static std::optional<EditSummary> fromCore(const EditStatus& status, const ProblemContext& context);
};

struct UnsentEditSummary {
  std::string id;  // the core's
  Bytes path;
  std::string name;
  std::optional<std::int64_t> modified;
  std::vector<std::string> savedAs;
  bool operator==(const UnsentEditSummary&) const = default;

  static UnsentEditSummary fromCore(const UnsentEdit& edit);
};

}  // namespace tessaly::app

template <>
struct std::hash<tessaly::app::TrashItemRef> {
  std::size_t operator()(const tessaly::app::TrashItemRef& ref) const noexcept {
    const std::size_t lot = std::hash<std::string>{}(ref.lot);
    return lot ^ (std::hash<std::string>{}(ref.path) + 0x9e3779b97f4a7c15ULL + (lot << 6) + (lot >> 2));
  }
};
