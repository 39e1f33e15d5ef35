// The mirror of a synchronisation point: its rsync options, the names it
// never sends nor removes, the check of the point's local folder, the real
// run with the tally of what it did, and the dry run that tells what a
// synchronisation would do.
#pragma once

#include <asio/awaitable.hpp>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "rsync/command.h"
#include "rsync/relay.h"
#include "rsync/runner.h"
#include "signals/signals.h"

namespace tessaly::mirror {

enum class SyncDirection { ToServer, FromServer };

// One thing a synchronisation does or would do, by its path from the
// point's folder.
struct SyncItem {
  std::string path;
  std::uint64_t size = 0;
  bool folder = false;
  bool operator==(const SyncItem&) const = default;
};

// What a point's preview and run need, made before rsync starts.
struct PointPlan {
  // The most removals the run may make; none in a preview.
  std::optional<std::uint64_t> max_delete;
  std::string local;
  Bytes server;
  std::vector<std::string> excluded;
  // The server folder's links, relative to it, in byte order (sending only).
  std::vector<Bytes> links;
  // Bringing back: where the computer's files that the run replaces go.
  std::optional<std::string> replaced_folder;
  // Sending: the lot's folder that receives what the run replaces or removes.
  std::optional<Bytes> trash_folder;
  // Sending without a lot: the only entries the run may remove (those the
  // preview listed, which the user saw); everything else on the server is
  // protected from removal, since nothing could bring it back.
  std::optional<std::vector<SyncItem>> removable;
  SyncDirection direction = SyncDirection::ToServer;
  bool deletes = false;
  rsync::Programs programs;
  std::shared_ptr<rsync::RelayListener> listener;
  bool server_missing = false;
};

struct MirrorArgs {
  std::vector<std::string> options;
  std::string source;
  std::string destination;
  bool operator==(const MirrorArgs&) const = default;
};

// What hosts write into a site's folder: never removed by a mirror.
inline constexpr std::array<std::string_view, 5> HOSTING_FILES = {
    ".ovhconfig", ".user.ini", "php.ini", ".well-known/***", "cgi-bin/***"};

// A removal as a preview lists it: a whole folder, a group of the files of
// a folder that stays, or one entry.
struct SyncDeletion {
  std::string path;
  bool folder = false;
  std::uint64_t count = 1;
  bool operator==(const SyncDeletion&) const = default;
};

inline constexpr std::uint64_t DELETIONS_ASKED = 20;
inline constexpr std::uint64_t DELETIONS_ASKED_PERCENT = 25;
inline constexpr std::uint64_t UNLIKE_PERCENT = 50;
// More removals than this directly in a folder that stays make one line.
inline constexpr std::size_t GROUPED_AFTER = 5;

struct SyncPreview {
  std::vector<SyncItem> to_send;
  std::vector<SyncItem> to_replace;
  std::vector<SyncItem> to_delete;
  std::uint64_t bytes = 0;
  std::vector<std::string> links_left;
  std::vector<SyncDeletion> deletions;
  bool goes_at_once = false;
  std::uint64_t server_items = 0;
  bool asks_deletions = false;
  bool unlike = false;
  bool trash = false;
  bool server_missing = false;
  // rsync's "Number of files", while the preview reads.
  std::optional<std::uint64_t> files_listed;
  bool operator==(const SyncPreview&) const = default;
};

// What a real run did, filled by its line reader under the lock.
struct SyncTally {
  struct Removed {
    Bytes path;  // the server folder joined with the removed name
    bool folder = false;
    bool operator==(const Removed&) const = default;
  };
  std::mutex mutex;
  std::uint32_t sent = 0;
  std::uint32_t replaced = 0;
  std::uint32_t deleted = 0;
  std::vector<Removed> removed;
  std::vector<std::string> links;
};

// The item's progress records as a run moves them.
struct RunRecords {
  signals::Node counter;      // the item's bytes done
  std::uint64_t total = 0;    // the item's byte total
  std::uint64_t bytes = 0;    // what the run's progress lines told so far
  std::function<void(std::string)> current_file;  // the file on its way
};

// rsync's filter pattern that matches exactly `path` (anchored at the
// point's folder when it begins with "/"): wildcards escaped, and a
// backslash escaped only then, since rsync reads backslashes as escapes
// only in a pattern holding a wildcard.
std::string literal_pattern(std::string_view path);

std::vector<std::string> never_sent(bool sending);
std::vector<std::string> kept_private();
MirrorArgs options(const PointPlan& plan, bool dry_run);
Result<void> check_local(const PointPlan& plan);

void run_lines(const PointPlan& plan, SyncTally& tally, RunRecords& records, BytesView line);
asio::awaitable<Result<rsync::RunOutcome>> run_sync(const PointPlan& plan, SyncTally& tally,
                                             RunRecords& records, signals::Node cancel,
                                             rsync::RunTimings timings = {});
// rsync stopped removing at its --max-delete limit (its exit code 25).
bool stopped_removing(const Problem& problem);

void preview_lines(SyncPreview& preview, BytesView line);
std::vector<SyncDeletion> group_deletions(const std::vector<SyncItem>& to_delete);
// The server's share of a sending preview: its item count, and whether the
// removals ask or make the folders unlike.
void measure(SyncPreview& preview);
asio::awaitable<Result<SyncPreview>> preview_sync(const PointPlan& plan, signals::Node cancel);

}  // namespace tessaly::mirror
