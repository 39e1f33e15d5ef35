// Deleting items and emptying folders on the server: what refuses them by
// the path alone (a point of synchronisation on it, the home folder in it, a
// domain's marker), the removal for good that every deletion shares, and
// the deleting and emptying gestures, into the trash or for good.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "bytes/bytes.h"
#include "operations/report.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "store/connection.h"
#include "work/work.h"

namespace tessaly::deletion {

// The server folder of the first point (in their stored order) that one of
// the paths is or holds, compared as given.
std::optional<Bytes> synced_folder(const std::vector<SyncPoint>& points,
                                   const std::vector<Bytes>& paths);

// HoldsHome for a folder that is the home or holds it; and while the home is
// not known, for every folder, since nothing then shows that it does not.
std::optional<Problem> home_refusal(BytesView folder, BytesView home);

// Emptying the folder is refused: DomainMark for a marker folder or what it
// holds, then the home's refusal, then SyncedFolder.
std::optional<Problem> empty_refusal(BytesView folder, BytesView home,
                                     const std::vector<SyncPoint>& points);

// One item to remove for good.
struct Removal {
  Bytes path;
  bool folder = false;
  bool operator==(const Removal&) const = default;
};

// Removes the items for good: what is not a folder by SFTP, 64 at a time;
// folders by one run of rm commands, or over SFTP where the account runs
// no commands. Fills the report's done, failed, skipped, stopped,
// changes.removed (what went, a file already gone included) and
// changes.relist (a folder that may have lost part of what it held). Only
// a time-out or a lost connection fails; what went before stays gone.
asio::awaitable<Result<void>> delete_for_good(const work::Context& context,
                                              std::vector<Removal> items, OperationReport& report,
                                              signals::Node cancel);

// How one deleting or emptying gesture goes.
struct Gesture {
  bool trash = false;                        // into the server's trash, else for good
  bool large = false;                        // the weight is not held against the trash's cap
  std::optional<std::uint64_t> known_bytes;  // the weight when the cache knew it
  std::vector<SyncPoint> points;             // the connection's points of synchronisation
};

// Deletes the paths: the whole gesture refused with SyncedFolder when a
// point is on one of them, or with LargeForTrash when it goes to the trash
// weighing more than it keeps; each path refused on its own for a domain's
// marker, the home, a dot name or its look-up; the rest into one new lot,
// or removed for good. A path given inside a folder of the same gesture
// goes with that folder: done when it went, else not tried.
asio::awaitable<Result<OperationReport>> delete_items(const work::Context& context,
                                                      std::vector<Bytes> paths, Gesture gesture,
                                                      signals::Node cancel);

// Empties the folder (the empty path is the home) of everything but its
// domain marker, into one new lot or for good; the folder itself stays.
// Refused whole for a marker folder, the home in it, or LargeForTrash.
asio::awaitable<Result<OperationReport>> empty_folder(const work::Context& context, Bytes folder,
                                                      Gesture gesture, signals::Node cancel);

}  // namespace tessaly::deletion
