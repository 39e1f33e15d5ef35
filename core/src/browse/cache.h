// The browser cache of one server session: what the session knows of its
// server's folders, shared by all its windows. Views copy from it and never
// read the server; listings and the session's operations are its writers.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "browse/counted_mutex.h"
#include "browse/row_table.h"
#include "browse/rows.h"
#include "bytes/bytes.h"
#include "problem/problem.h"
#include "sftp/replies.h"
#include "signals/signals.h"

namespace tessaly::api {
class Runtime;
}
namespace tessaly::sftp {
class SftpClient;
}

namespace tessaly::browse {

class FolderView;

using MonoClock = std::chrono::steady_clock;

// Rows the cache keeps in all before it forgets folders nobody shows.
inline constexpr std::size_t CACHE_ROW_LIMIT = 200'000;
// A listing this old is listed again when its folder is shown again.
inline constexpr std::chrono::seconds LISTING_MAX_AGE{30};
// The message of the Lost problem a listing gives without a connection.

// The session's side, as the cache reaches it. Both calls must return at
// once; the cache makes them with none of its locks held.
class CacheNotifier {
 public:
  virtual ~CacheNotifier() = default;
  // A view of a window has something new: its doorbell.
  virtual void ring(std::uint64_t window, std::uint64_t view) = 0;
  // A listing on the connection of that generation met TimedOut or Lost.
  virtual void connection_failed(Problem problem, std::uint64_t generation) = 0;
};

// What a completed listing tells the session's domains.
struct ListingRecord {
  Bytes folder;                  // the folder's key
  std::vector<Bytes> subfolders; // in listing order, markers left out
  bool has_domain_marker = false;
  bool operator==(const ListingRecord&) const = default;
};
using ListingHook = std::function<void(const ListingRecord&)>;

// The counts of a search folder's search once it has ended.
struct SearchCounts {
  std::uint32_t found = 0;
  bool limit_reached = false;
  std::uint32_t unreadable = 0;
  bool stopped = false;
  bool operator==(const SearchCounts&) const = default;
};

enum class FolderStatus { Unlisted, Listed, Waiting, Failed, Gone };

// One cached folder. Every field is guarded by the cache's lock.
struct CachedFolder {
  // Drawn once when the folder is first cached; it moves with the folder
  // to a new key, so that a view tells this folder from one cached before
  // or after it under the same key, whose versions count on their own.
  std::uint64_t serial = 0;
  FolderStatus status = FolderStatus::Unlisted;
  std::optional<Problem> problem;  // with Failed only
  // By name; a search folder keys its rows by the items' full paths.
  RowTable rows;
  // Raised at every change of rows, and whenever its views must read it
  // again although no row changed (a mark, a hidden name, the hidden-files
  // setting). A view that finds it unmoved, and the same serial, keeps the
  // list it built from it.
  std::uint64_t version = 0;
  // What a row is marked with beside its record.
  struct Marks {
    bool edited = false;
    std::optional<TransferMark> transfer;
  };
  // Every row that changed after version `changes_from`, as it changed: the
  // version that made the change, the row's key and its record before (null
  // when it was not there). A view built at a later version moves by these
  // alone. Trimmed as the views catch up; emptied (and `changes_from` moved
  // to the version) by a change not known row by row.
  struct RowChange {
    std::uint64_t version = 0;
    Bytes key;
    RowRef before;
    // The record the change put in place, where the note knew it: a view
    // that finds no later change of the key reads it instead of looking
    // the key up. Null when the note did not know it.
    RowRef after;
    // The row's marks after the change, where the note read them (its marks
    // changed): taken with `after`, as a queue marks thousands of rows at
    // once and each lookup of a mark is a walk through large tables.
    std::optional<Marks> marks;
  };
  std::vector<RowChange> changes;
  std::uint64_t changes_from = 0;
  std::size_t trim_changes_at = 256;
  // The running first listing found no rows, and every row since came from
  // its pages: its end then merges the entries the pages left in place, as
  // every row it holds was listed.
  bool pages_alone = false;
  std::optional<MonoClock::time_point> listed;  // end of the last good listing
  std::int64_t listed_at = 0;                   // the same, in seconds since 1970
  MonoClock::time_point shown_at;
  std::vector<std::weak_ptr<FolderView>> views;
  // The running listing task's abort switch; null when none runs.
  signals::Node listing;
  std::uint64_t listing_id = 0;
  bool again = false;       // list once more when the running listing ends
  bool stale = false;       // list again at the next opening, whatever its age
  bool user_asked = false;  // the running listing was asked by the user
  bool search = false;      // made and filled by a search, never listed
  std::optional<SearchCounts> search_ended;
};

// What a view's shown list is built from besides its filter and order, as
// the cache holds it for the folder at `key`. While none of it moves, the
// list built from it still holds: every change of a row's record or marks
// raises the folder's version. The state is not in it: a view reads that
// afresh at every take.
struct FolderInputs {
  Bytes key;
  std::uint64_t serial = 0;  // the cached folder's; 0 when it is not cached
  std::uint64_t version = 0;
  bool show_hidden = false;
  std::set<Bytes> hidden_names;
  bool operator==(const FolderInputs&) const = default;
};

struct CacheSettings {
  std::chrono::milliseconds max_age = LISTING_MAX_AGE;
  std::size_t row_limit = CACHE_ROW_LIMIT;
  bool show_hidden = false;  // the connection's setting
};

// The session's current SFTP client and its connection's generation.
struct CacheConnection {
  std::shared_ptr<sftp::SftpClient> client;
  std::uint64_t generation = 0;
};

namespace detail {
class Work;
}

// One per server session, shared by reference count with its browsers,
// views and listing tasks. Its tables are reached only through a hold of
// its lock (detail::Work), which is never kept across a wait for the server
// or while calling the notifier or the listing hook. Lock order: this lock,
// then a view's lock.
class BrowserCache : public std::enable_shared_from_this<BrowserCache> {
 public:
  static std::shared_ptr<BrowserCache> make(api::Runtime& runtime,
                                            std::shared_ptr<CacheNotifier> notifier,
                                            CacheSettings settings = {});

  api::Runtime& runtime() const { return *runtime_; }
  CacheNotifier& notifier() const { return *notifier_; }
  // The connection's setting, as last set.
  bool show_hidden() const { return show_hidden_.load(std::memory_order_relaxed); }
  const CacheSettings& settings() const { return settings_; }

  // Each number is drawn once in the life of the session.
  std::uint64_t next_row_id() { return next_row_id_.fetch_add(1); }
  std::uint64_t next_view_id() { return next_view_id_.fetch_add(1); }
  std::uint64_t next_listing_id() { return next_listing_id_.fetch_add(1); }
  std::uint64_t next_folder_serial() { return next_folder_serial_.fetch_add(1); }

 private:
  friend class detail::Work;
  BrowserCache(api::Runtime& runtime, std::shared_ptr<CacheNotifier> notifier,
               CacheSettings settings);
  api::Runtime* runtime_;
  std::shared_ptr<CacheNotifier> notifier_;
  CacheSettings settings_;
  std::atomic<std::uint64_t> next_row_id_{1};
  std::atomic<std::uint64_t> next_view_id_{1};
  std::atomic<std::uint64_t> next_listing_id_{1};
  std::atomic<std::uint64_t> next_folder_serial_{1};

  // Guards every field below it.
  mutable CountedMutex mutex_;
  std::unordered_map<Bytes, CachedFolder> folders_;                // by folder_key
  std::map<std::pair<Bytes, Bytes>, std::uint64_t> hidden_names_;  // (folder key, name)
  std::unordered_map<Bytes, TransferMark> transfer_marks_;         // by full path
  std::set<Bytes> edited_;                                         // full paths
  // The paths of both tables by the place of their row in a listed folder
  // (detail::mark_place), so that a change of a few rows reads their marks
  // without a walk through a queue's every mark.
  std::unordered_map<Bytes, std::vector<Bytes>> marked_places_;
  std::optional<CacheConnection> sftp_;
  // Written under the lock, read without it too: the window asks for it
  // at every filter change.
  std::atomic<bool> show_hidden_{false};
  ListingHook listing_hook_;
};
using CacheRef = std::shared_ptr<BrowserCache>;

// The session's connection events: a new connection installed (first
// sign-in, every reconnection), and the connection lost or the loop ended.
void connection_back(const CacheRef& cache, std::shared_ptr<sftp::SftpClient> client,
                     std::uint64_t generation);
void wait_for_connection(const CacheRef& cache);
void set_listing_hook(const CacheRef& cache, ListingHook hook);

// The folder listed into the cache and awaited, unless it is listed
// already (whatever its age). Lost "the session is reconnecting" without a
// connection; else the listing's own problem.
asio::awaitable<Result<void>> ensure_listed(CacheRef cache, Bytes path);

// The merges of a listing. A page comes from the running first listing
// numbered `listing`; a complete listing from that task (from_task) or from
// ensure_listed, which never touches the task's state.
// A page answers, per entry, whether it made its row (the listing then
// holds no more than its name for the end).
std::vector<bool> merge_page(const CacheRef& cache, const Bytes& key,
                             const std::vector<sftp::Entry>& page, std::uint64_t listing);
struct MergeOutcome {
  std::optional<Problem> connection_problem;  // TimedOut or Lost, to report
  std::optional<ListingRecord> record;        // for the listing hook
  bool again = false;                         // the task lists once more
};
MergeOutcome merge_listing(const CacheRef& cache, const Bytes& key,
                           Result<std::vector<sftp::Entry>> result, bool from_task,
                           std::uint64_t listing);
// The end of a listing whose pages the folder took as they came.
MergeOutcome merge_taken_listing(const CacheRef& cache, const Bytes& key,
                                 Result<sftp::TakenListing> result, bool from_task,
                                 std::uint64_t listing);

// The folder listed again as the user asked; a folder not cached is not.
void refresh(const CacheRef& cache, BytesView path);
std::optional<std::int64_t> listed_at(const CacheRef& cache, BytesView path);
bool show_hidden(const CacheRef& cache);
// True when the value changed; every folder holding a dotted name rings.
bool set_show_hidden(const CacheRef& cache, bool show);

// Keeping the cache in step with the app's own changes. None waits for the
// server; none fails; what the cache does not hold is skipped.
bool key_within(BytesView key, BytesView path);
std::vector<Bytes> keys_within(const CacheRef& cache, BytesView path);
void relist_if_shown(const CacheRef& cache, BytesView path);
void relist_path(const CacheRef& cache, BytesView path);
void cache_put_entry(const CacheRef& cache, BytesView folder, sftp::Entry entry);
void cache_update_path(const CacheRef& cache, BytesView folder, BytesView name);
void cache_rename(const CacheRef& cache, BytesView from_folder, BytesView from_name,
                  BytesView to_folder, BytesView to_name);
void set_row_domain(const CacheRef& cache, BytesView folder, BytesView name, bool domain);
void touch_item(const CacheRef& cache, BytesView path);
std::optional<sftp::Entry> cached_entry(const CacheRef& cache, BytesView folder, BytesView name);
std::optional<std::vector<sftp::Entry>> cached_listing(const CacheRef& cache, BytesView folder);

// The tables views read marks from. Each rings the views of the item when
// its mark changes.
void set_transfer_mark(const CacheRef& cache, BytesView path, std::optional<TransferMark> mark);
// The whole table replaced at once; the items whose mark changed ring.
void set_transfer_marks(const CacheRef& cache, const std::map<Bytes, TransferMark>& marks);
// The marks of some paths changed at once, each to its mark or to none;
// the items whose mark changed ring.
void change_transfer_marks(const CacheRef& cache,
                           const std::vector<std::pair<Bytes, std::optional<TransferMark>>>& changes);
void set_edited(const CacheRef& cache, BytesView path, bool edited);
// A name the views of a folder leave out while the entry is present; none
// removes it. The folder's views ring when the table changes.
void set_hidden_name(const CacheRef& cache, BytesView folder, BytesView name,
                     std::optional<std::uint64_t> number);
std::optional<TransferMark> transfer_mark(const CacheRef& cache, BytesView path);
bool is_edited(const CacheRef& cache, BytesView path);
std::optional<std::uint64_t> hidden_name(const CacheRef& cache, BytesView folder, BytesView name);

// A copy of what the cache keeps of the folder at `key` (taken as it is,
// as the search folders' keys are), besides its rows; none when it is not
// cached.
struct FolderFacts {
  std::uint64_t version = 0;
  std::optional<MonoClock::time_point> listed;  // end of the last good listing
  bool listing = false;                         // a listing task runs for it
  bool stale = false;
  std::size_t views = 0;  // the views it refers to, ended ones not yet let go of
  std::size_t changes = 0;  // the row changes kept for views that have not taken them
};
std::optional<FolderFacts> folder_facts(const CacheRef& cache, BytesView key);

// What the cache's rows take from the allocator by its own count, each
// allocation as glibc rounds it: the records (their attributes, and their
// texts: names, readable and folded names, owner and group names, link
// targets), the maps that find them (nodes with their keys, and buckets),
// and the changes kept for the views. A record shared by two folders, or
// kept by a change, counts where it is found first.
struct RowMemory {
  std::size_t rows = 0;
  std::size_t records = 0;
  std::size_t indexes = 0;
  std::size_t changes = 0;
  std::size_t total() const { return records + indexes + changes; }
};
RowMemory row_memory(const CacheRef& cache);
// The rows of the folder at `key` as it keys them (by name, or by full path
// in a search folder), in the cache's own order; none when it is not cached.
std::optional<std::vector<std::pair<Bytes, RowRef>>> cached_rows(const CacheRef& cache,
                                                                 BytesView key);

// A folder made and filled by a search rather than listed: its rows keyed
// by the items' full paths, each with its folder as location. Its views read
// Loading until end_search.
void make_search_folder(const CacheRef& cache, BytesView key);
void put_search_row(const CacheRef& cache, BytesView key, BytesView location, sftp::Entry entry);
// The names that listings gave the owner `uid` and the group `gid`, read
// from the rows cached: what a stat alone, which carries numbers only,
// cannot tell. Each is none where no cached row names it.
struct KnownNames {
  std::optional<std::string> owner;
  std::optional<std::string> group;
};
KnownNames known_names(const CacheRef& cache, std::optional<std::uint32_t> uid,
                       std::optional<std::uint32_t> gid);
void end_search(const CacheRef& cache, BytesView key, SearchCounts counts);
// The state the views of the folder at `key` read; none when it is not
// cached.
std::optional<FolderState> state_of(const CacheRef& cache, BytesView key);
// The search failed: its views read Failed with the problem, the rows found
// before it staying.
void fail_search(const CacheRef& cache, BytesView key, Problem problem);

}  // namespace tessaly::browse
