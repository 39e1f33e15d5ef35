// A listed folder as a window reads it: its rows, where its listing stands
// and what changed since the window last read it, converted from the core's
// rows, states and changes; and the two ways a window reaches its folders,
// FolderListing (one folder or one search) and FolderBrowsing (the
// window's browser), whose live forms are LiveListing and LiveBrowser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/browse.h"
#include "models/bridge/domain_records.h"
#include "models/bridge/problems.h"

namespace tessaly::app {

enum class FolderRowKind { file, folder, linkToFile, linkToFolder, brokenLink, other };

FolderRowKind kindFromCore(browse::RowKind kind);
// A folder or a link to one: a row that opens as a folder.
bool isFolderKind(FolderRowKind kind);

// What the transfer queue does with a row; its direction is not shown.
struct RowTransfer {
  struct Progress {
    double fraction = 0;  // from 0 to 1
    bool operator==(const Progress&) const = default;
  };
  struct Waiting {
    bool operator==(const Waiting&) const = default;
  };
  struct Failed {
    bool operator==(const Failed&) const = default;
  };
  std::variant<Progress, Waiting, Failed> value;
  bool operator==(const RowTransfer&) const = default;
};

struct FolderRow {
  std::uint64_t id = 0;
  Bytes name;  // what every operation uses
  std::string display;
  FolderRowKind kind = FolderRowKind::file;
  std::uint64_t size = 0;
  std::uint32_t rights = 0;
  std::optional<std::int64_t> modified;
  bool hidden = false;
  bool domain = false;
  std::optional<Bytes> location;  // the folder of a search's result
  bool notUTF8 = false;
  std::optional<std::string> owner;  // none when the server gave no name
  std::optional<std::string> group;
  std::optional<std::string> linkTarget;
  std::optional<RowTransfer> transfer;
  bool edited = false;
  // A partial file that a cut transfer left behind.
  bool leftover = false;
  bool operator==(const FolderRow&) const = default;

  static FolderRow fromCore(const browse::Row& row, std::string_view partialSuffix);
  // The same, taking the row's texts over rather than copying them.
  static FolderRow fromCore(browse::Row&& row, std::string_view partialSuffix);
};

// What the commands and the summary of a whole selection read of a row,
// its texts borrowed for one reading.
struct FolderRowGlance {
  std::uint64_t id = 0;
  BytesView name;
  std::string_view display;
  FolderRowKind kind = FolderRowKind::file;
  std::uint64_t size = 0;
  std::uint32_t rights = 0;
  std::optional<BytesView> location;  // the folder of a search's result

  static FolderRowGlance of(const FolderRow& row);
  static FolderRowGlance fromCore(const browse::RowGlance& glance);
};

// Where a listing stands.
struct FolderLoadState {
  struct Ready {
    std::int64_t listedAt = 0;  // seconds since 1970
    bool operator==(const Ready&) const = default;
  };
  struct Failed {
    ServerProblem problem;
    bool operator==(const Failed&) const = default;
  };
  struct Loading {
    bool operator==(const Loading&) const = default;
  };
  struct Refreshing {
    bool operator==(const Refreshing&) const = default;
  };
  struct WaitingForConnection {
    bool operator==(const WaitingForConnection&) const = default;
  };
  struct Gone {
    bool operator==(const Gone&) const = default;
  };
  // A search stopped before its end.
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  std::variant<Ready, Failed, Loading, Refreshing, WaitingForConnection, Gone, Stopped> value =
      Loading{};
  bool operator==(const FolderLoadState&) const = default;

  // A search that ended by itself reads ready, listed at `now`.
  static FolderLoadState fromCore(const browse::FolderState& state, const ProblemContext& context,
                                  std::int64_t now);
  static FolderLoadState fromCore(const browse::FolderState& state, const ProblemContext& context);
};

// A listing still to come: loading, refreshing or waiting for the connection.
bool stillListing(const FolderLoadState& state);

// What changed in a listing since the window last read it; the index lists
// in the core's orders (removed last to first, the others first to last).
struct FolderChangeSet {
  static constexpr std::uint32_t GONE = browse::FolderChanges::GONE;
  bool reset = false;  // reload everything: the lists are empty
  std::vector<std::uint32_t> removed;
  std::vector<std::uint32_t> inserted;
  std::vector<std::uint32_t> changed;
  std::uint32_t count = 0;
  std::uint32_t hidden = 0;
  FolderLoadState state;
  bool limitReached = false;  // a search stopped at its limit
  // With a reset of a new order or filter, when the listing knows it: the
  // index in the new rows of each former row, by its former index (GONE:
  // left out).
  std::vector<std::uint32_t> movedTo;
  // With the same reset, when the listing knows them: each row's kind.
  std::vector<FolderRowKind> kinds;
  bool operator==(const FolderChangeSet&) const = default;

  static FolderChangeSet fromCore(const browse::FolderChanges& changes,
                                  const ProblemContext& context, std::int64_t now);
  static FolderChangeSet fromCore(const browse::FolderChanges& changes,
                                  const ProblemContext& context);
};

// The order key of a column, by the column's identifier ("name", "size",
// "modified", "kind", "rights"); none for any other.
std::optional<browse::OrderKey> orderKeyFromIdentifier(std::string_view identifier);

// One listed folder, or one search, as its window reads it; main thread.
class FolderListing {
 public:
  virtual ~FolderListing() = default;
  virtual std::uint64_t id() const = 0;
  virtual Bytes path() const = 0;
  virtual std::uint32_t count() const = 0;
  virtual std::uint32_t hidden() const = 0;
  virtual FolderLoadState state() const = 0;
  // As the window last read them: fewer at the end, none past it.
  virtual std::vector<FolderRow> rows(std::uint32_t start, std::uint32_t length) const = 0;
  // The same rows glanced at in order, none copied whole, for a selection
  // of a whole large folder; `visit` must not call the listing. A listing
  // with no lighter way reads them whole.
  virtual void glance(std::uint32_t start, std::uint32_t length,
                      const std::function<void(const FolderRowGlance&)>& visit) const;
  // The kind of the row at each index, in the order given; `other` past
  // the end.
  virtual std::vector<FolderRowKind> kindsAt(const std::vector<std::uint32_t>& indexes) const;
  // Each change is taken once: the listing then reads as they describe.
  virtual FolderChangeSet takeChanges() = 0;
  // Ends a search with what it found; a folder's listing has nothing to stop.
  virtual void stop() = 0;
  virtual std::optional<std::uint32_t> indexOf(BytesView name) const = 0;
  virtual std::optional<std::uint32_t> indexOfId(std::uint64_t id) const = 0;
  virtual std::optional<std::uint32_t> firstStartingWith(std::string_view typed) const = 0;
  virtual void setFilter(std::string_view text) = 0;
};

// A window's way through its server's folders; main thread.
class FolderBrowsing {
 public:
  virtual ~FolderBrowsing() = default;
  virtual const std::string& connectionId() const = 0;
  virtual const Bytes& home() const = 0;
  // The root of the window's tree: the home in the form the core's tree knows.
  virtual const Bytes& root() const = 0;
  // The folder the window shows.
  virtual const Bytes& current() const = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;
  virtual browse::Order order() const = 0;
  virtual bool showHidden() const = 0;

  virtual std::shared_ptr<FolderListing> folder(BytesView path) = 0;
  virtual std::shared_ptr<FolderListing> search(Bytes start, std::string text, bool hidden) = 0;
  virtual std::optional<DomainSummary> domainOf(BytesView path) const = 0;
  virtual std::optional<WebAddress> webAddress(BytesView path) const = 0;
  virtual std::vector<Bytes> expandedFolders() const = 0;
  virtual void setExpandedFolders(const std::vector<Bytes>& folders) = 0;
  // The window went to `folder`, shown under `top`, the folder at the top
  // of its outline: a step of its history.
  virtual void goTo(Bytes folder, Bytes top) = 0;
  // The current folder is shown under another top, no step made.
  virtual void showUnder(Bytes top) = 0;
  // Where the history goes back (or forward) to, and the top it was shown
  // under.
  virtual std::optional<browse::Visit> back() = 0;
  virtual std::optional<browse::Visit> forward() = 0;
  virtual void setOrder(const browse::Order& order) = 0;
  virtual void setShowHidden(bool show) = 0;
  virtual void refresh(BytesView path) = 0;
  virtual void refreshShown() = 0;
  virtual std::optional<std::int64_t> listedAt(BytesView path) const = 0;
  // The folders to expand, highest first, to show `path` in a tree rooted
  // at `top`, each listed; or the first failure of their listings.
  virtual void reveal(Bytes top, Bytes path,
                      std::function<void(Expected<std::vector<Bytes>>)> done) = 0;
};

}  // namespace tessaly::app
