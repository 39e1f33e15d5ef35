// A session's synchronisation points (their list is session::sync_points
// of counting.h): the store keeps them in the connection, and every window
// of the session is told when one is saved or removed; what a new point
// should leave alone on the server; and the session's table of looks, the
// last count of what each point would send and remove, which every window
// reads.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "store/connection.h"

namespace tessaly {

enum class SiteSoftware { WordPress };

// What a new point on a server folder is offered to leave alone: rsync
// patterns anchored at the point's folder.
struct SuggestedExclusions {
  SiteSoftware software = SiteSoftware::WordPress;
  std::vector<std::string> patterns;
  bool operator==(const SuggestedExclusions&) const = default;
};

// The last known count of a point: what synchronising it to the server
// would send and remove.
struct SyncPending {
  std::string id;
  std::uint32_t files = 0;
  std::uint32_t deleted = 0;
  std::optional<std::string> deleted_one;  // the one item that would go, when only one
  bool server_missing = false;
  bool operator==(const SyncPending&) const = default;
};

namespace session {

class Shared;

// Keeps the point (a new one when its id is empty or unknown) with the
// store's rules, `home` being the session's home at the call; every window
// hears connection_changed. A failure is journaled and tells nobody.
asio::awaitable<Result<SyncPoint>> save_sync_point(std::shared_ptr<Shared> shared, Bytes home,
                                                   SyncPoint point);
// Takes the point out of the connection, its files left where they are;
// every window is told, even when no point had the id.
asio::awaitable<Result<void>> remove_sync_point(std::shared_ptr<Shared> shared, std::string id);

// The WordPress folders when the folder holds a "wp-config.php" of any kind;
// none when it holds none. Run through the shared operation runner.
asio::awaitable<Result<std::optional<SuggestedExclusions>>> suggested_exclusions(
    std::shared_ptr<Shared> shared, Bytes folder);

// The session's looks, one entry per point ever looked at; an entry stays
// when its point is removed. At most one look per point runs at once, and a
// point is not looked at again within RECENT of its last look's end unless
// its time is forgotten.
class SyncLooks {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds RECENT{30};

  // What one look found; none for a look that failed.
  struct Count {
    std::uint32_t files = 0;
    std::uint32_t deleted = 0;
    std::optional<std::string> deleted_one;
    bool server_missing = false;
  };

  // Whether a look of the point may start at `now`; when it may, the point
  // is marked as being looked at.
  bool begin(const std::string& id, Clock::time_point now);
  // The look ended at `now`, with what it found; a look that began before
  // the last preview's count keeps that count.
  void end(const std::string& id, std::optional<Count> count, Clock::time_point now);
  // What a preview of sending the point found at `now`: the point's count,
  // as a look's would be, and a look's end at once.
  void found(const std::string& id, Count count, Clock::time_point now);
  // The point is due at once; what was counted stays until the next look.
  void forget_time(const std::string& id);
  // The points whose last look gave a count, in no particular order.
  std::vector<SyncPending> pending() const;

 private:
  struct Look {
    std::optional<Count> count;  // none: never counted, or the last look failed
    std::optional<Clock::time_point> looked_at;
    bool looking = false;
    Clock::time_point began;
    std::optional<Clock::time_point> previewed_at;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Look> looks_;
};

}  // namespace session
}  // namespace tessaly
