// The rows of folder listings: the shared record the browser cache keeps for
// each listed item, the row a window reads, a folder's state as a view reads
// it, and the changes a view hands its window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "browse/order.h"
#include "bytes/bytes.h"
#include "names/names.h"
#include "problem/problem.h"
#include "sftp/replies.h"

namespace tessaly::browse {

// The names the cache keeps as listed but no view ever shows or counts.
inline constexpr std::string_view PARTIAL_MARKER = ".tsy-partial";
bool never_shown(BytesView name);

// One listed item, immutable once made, shared by the cache and every view
// that shows it. A change to the item always makes a new record, so a view
// tells a changed row by the record's identity.
struct RowRecord {
  sftp::Entry entry;
  std::string display;         // names::text of the name
  names::Folded folded;        // for matching and ordering
  std::optional<Bytes> location;  // the folder of a search result
  std::uint64_t id = 0;
  bool domain = false;  // the folder holds a domain marker
  RowKind kind = RowKind::File;
};
using RowRef = std::shared_ptr<const RowRecord>;

RowKind row_kind(const sftp::Entry& entry);
// A record for an item first seen, with a fresh id.
RowRef row_names(sftp::Entry entry, std::uint64_t id);
// A record for a changed item: the id, domain flag and location of the old
// one; its names copied when the name is the same, made anew otherwise.
RowRef row_from_entry(const RowRecord& old, sftp::Entry entry);
// The entry equality on which a kept record rests (access times aside).
bool entry_unchanged(const sftp::Entry& a, const sftp::Entry& b);
// The fields the order compares, borrowed from the record.
OrderFields order_fields(const RowRecord& record);

// The queue's mark on an item.
struct TransferMark {
  enum class Kind { Waiting, Uploading, Downloading, Failed };
  Kind kind = Kind::Waiting;
  std::uint8_t percent = 0;  // for Uploading and Downloading only
  static TransferMark waiting() { return {Kind::Waiting, 0}; }
  static TransferMark uploading(std::uint8_t p) { return {Kind::Uploading, p}; }
  static TransferMark downloading(std::uint8_t p) { return {Kind::Downloading, p}; }
  static TransferMark failed() { return {Kind::Failed, 0}; }
  bool operator==(const TransferMark& other) const;
};

// What a row reads, every field by value.
struct Row {
  std::uint64_t id = 0;
  Bytes name;
  std::string display;
  RowKind kind = RowKind::File;
  std::uint64_t size = 0;
  std::uint32_t rights = 0;
  std::optional<std::int64_t> modified;
  bool hidden = false;
  bool domain = false;
  std::optional<Bytes> location;
  std::string owner;
  std::string group;
  std::optional<std::string> link;
  std::optional<TransferMark> transfer;
  bool edited = false;
  bool operator==(const Row&) const = default;
};

// A row as a view shows it: the shared record and the view's marks on it.
struct ShownRow {
  RowRef record;
  bool edited = false;
  std::optional<TransferMark> transfer;
};
// The same record (by identity) and the same marks.
bool same_row(const ShownRow& a, const ShownRow& b);
Row make_row(const ShownRow& shown);

// What a view reads of its folder's listing.
class FolderState {
 public:
  struct Loading {
    bool operator==(const Loading&) const = default;
  };
  struct Ready {
    std::int64_t listed_at = 0;
    bool operator==(const Ready&) const = default;
  };
  struct Refreshing {
    bool operator==(const Refreshing&) const = default;
  };
  struct WaitingForConnection {
    bool operator==(const WaitingForConnection&) const = default;
  };
  struct Failed {
    Problem problem;
    bool operator==(const Failed&) const = default;
  };
  struct Gone {
    bool operator==(const Gone&) const = default;
  };
  struct Searched {
    std::uint32_t found = 0;
    bool limit_reached = false;
    std::uint32_t unreadable = 0;
    bool stopped = false;
    bool operator==(const Searched&) const = default;
  };
  using Case = std::variant<Loading, Ready, Refreshing, WaitingForConnection, Failed, Gone, Searched>;

  FolderState() = default;
  template <class C>
  requires std::is_constructible_v<Case, C&&> FolderState(C&& c)  // NOLINT: implicit on purpose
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
  bool operator==(const FolderState&) const = default;

 private:
  Case value_;
};

// What take_changes hands the window. Applying `removed` in its order and
// then `inserted` in its order to the list before gives the list after.
struct FolderChanges {
  bool reset = false;
  std::vector<std::uint32_t> removed;   // old indexes, last to first
  std::vector<std::uint32_t> inserted;  // new indexes, first to last
  std::vector<std::uint32_t> changed;   // new indexes, first to last
  std::uint32_t count = 0;
  std::uint32_t hidden = 0;
  FolderState state;
};

}  // namespace tessaly::browse
