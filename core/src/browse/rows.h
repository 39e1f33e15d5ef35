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
//
// A folder holds one record per item, so a record is kept small: its texts
// (the name; its readable and folded forms, each only where it differs from
// the one before; the owner and group names; the link's target; a search
// result's folder) share one allocation, and the attributes are held bare.
class RowRecord {
 public:
  // From a listed entry: its readable and folded names made from its name,
  // or taken from `names` when that record has the same name.
  RowRecord(const sftp::Entry& entry, std::uint64_t id, std::optional<BytesView> location = {},
            const RowRecord* names = nullptr);
  RowRecord(const RowRecord& other);
  RowRecord& operator=(const RowRecord&) = delete;

  BytesView name() const { return text(NAME); }
  std::string_view display() const { return same(DISPLAY) ? name() : text(DISPLAY); }
  // names::fold of the readable name: for matching and ordering.
  std::string_view folded_key() const { return same(KEY) ? display() : text(KEY); }
  std::string_view folded_marked() const { return same(MARKED) ? folded_key() : text(MARKED); }
  std::optional<std::pair<std::string_view, std::string_view>> owner_group() const;
  std::optional<BytesView> link_target() const;
  std::optional<BytesView> location() const;

  std::uint64_t size() const { return size_; }
  std::uint32_t mode() const { return mode_; }
  std::optional<std::uint32_t> modified() const;
  std::optional<std::uint32_t> uid() const;
  std::optional<std::uint32_t> gid() const;
  sftp::ItemType type() const { return static_cast<sftp::ItemType>(type_); }
  std::optional<sftp::ItemType> target_type() const;
  // Asks the memory for its texts ahead of their reading.
  void prefetch_texts() const { __builtin_prefetch(text_.get()); }

  // What it takes from the allocator: itself with its shared holder's count
  // (one allocation, as make_shared makes it) and its texts.
  std::size_t bytes() const;

  // The listed entry it holds, and whether another equals it.
  sftp::Entry entry() const;
  bool holds(const sftp::Entry& entry) const;

  std::uint64_t id = 0;
  bool domain = false;  // the folder holds a domain marker
  RowKind kind = RowKind::File;

 private:
  // The texts, in this order, one after another in text_.
  enum Part { NAME, DISPLAY, KEY, MARKED, OWNER, GROUP, LINK, LOCATION, PARTS };
  // Flags: a part the same as the one before it, or present at all.
  static constexpr std::uint16_t bit(Part part) { return std::uint16_t(1u << part); }
  bool same(Part part) const { return same_ & bit(part); }
  bool has(Part part) const { return has_ & bit(part); }
  std::string_view text(Part part) const {
    const std::uint32_t from = part == NAME ? 0 : ends_[part - 1];
    return {text_.get() + from, ends_[part] - from};
  }

  std::unique_ptr<char[]> text_;
  std::uint32_t ends_[PARTS] = {};
  std::uint64_t size_ = 0;
  std::uint32_t mode_ = 0;
  std::uint32_t modified_ = 0;
  std::uint32_t uid_ = 0;
  std::uint32_t gid_ = 0;
  std::uint16_t same_ = 0;  // by bit(part)
  std::uint16_t has_ = 0;   // by bit(part), and for the numbers below
  std::uint8_t type_ = 0;         // an sftp::ItemType
  std::uint8_t target_type_ = 0;  // the same, with HAS_TARGET
  static constexpr std::uint16_t HAS_MODIFIED = 1u << 10, HAS_UID = 1u << 11, HAS_GID = 1u << 12,
                                 HAS_TARGET = 1u << 13;
};
using RowRef = std::shared_ptr<const RowRecord>;

RowKind row_kind(const sftp::Entry& entry);
// A record for an item first seen, with a fresh id.
RowRef row_names(const sftp::Entry& entry, std::uint64_t id);
// A record for a changed item: the id, domain flag and location of the old
// one; its names copied when the name is the same, made anew otherwise.
RowRef row_from_entry(const RowRecord& old, const sftp::Entry& entry);
// The entry equality on which a kept record rests (access times aside).
bool entry_unchanged(const sftp::Entry& a, const sftp::Entry& b);
// The fields the order compares, borrowed from the record.
OrderFields order_fields(const RowRecord& record);
// What one allocation of `n` bytes takes, by glibc's rounding.
std::size_t allocated_bytes(std::size_t n);

// The queue's mark on an item.
struct TransferMark {
  // One byte, so that a shown row stays small.
  enum class Kind : std::uint8_t { Waiting, Uploading, Downloading, Failed };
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

// What the commands and the summary of a whole selection read of a row:
// its texts borrowed from the view's list, for one visit only.
struct RowGlance {
  std::uint64_t id = 0;
  BytesView name;
  std::string_view display;
  RowKind kind = RowKind::File;
  std::uint64_t size = 0;
  std::uint32_t rights = 0;
  std::optional<BytesView> location;
};

// A row as a view shows it: the shared record and the view's marks on it.
struct ShownRow {
  RowRef record;
  bool edited = false;
  std::optional<TransferMark> transfer;
  // The view's: the window of the row's sort key (key_window), which the
  // row's padding had room for.
  std::uint32_t window = 0;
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
  static constexpr std::uint32_t GONE = 0xFFFFFFFF;
  bool reset = false;
  std::vector<std::uint32_t> removed;   // old indexes, last to first
  std::vector<std::uint32_t> inserted;  // new indexes, first to last
  std::vector<std::uint32_t> changed;   // new indexes, first to last
  // With a reset that a new order or filter made: by its index before, the
  // index each row of the list before has in the new one (GONE when the
  // new one leaves it out), so that what the window chose of the rows can
  // follow them without reading them.
  std::vector<std::uint32_t> moved_to;
  // With the same reset: the kind of each row of the new list, in order,
  // which a window reads of every row as it lays them out.
  std::vector<RowKind> kinds;
  std::uint32_t count = 0;
  std::uint32_t hidden = 0;
  FolderState state;
};

}  // namespace tessaly::browse
