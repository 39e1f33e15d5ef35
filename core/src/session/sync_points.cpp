/*
 * Saves and removes synchronisation points through the store, looks on the server for a file that
 * suggests exclusions, and keeps the table of looks in memory. The two store operations journal a
 * failure before returning it, and on success pass the updated connection on to the windows. In
 * the table, begin claims a point and end releases it; a preview may write its own count in
 * between through found, and pending reads out the counts held. One mutex guards the whole table.
 */
#include "session/sync_points.h"

#include "paths/paths.h"
#include "session/runner.h"
#include "session/shared.h"
#include "store/store.h"
#include "store/sync_points.h"

namespace tessaly::session {

namespace {

// A save or a removal that failed: journaled, and nobody is told.
void note(const Shared& shared, const Problem& problem) {
  if (shared.journal()) shared.journal()->note_problem(problem, shared.home());
}

}  // namespace

asio::awaitable<Result<SyncPoint>> save_sync_point(std::shared_ptr<Shared> shared, Bytes home,
                                                   SyncPoint point) {
  auto saved = co_await sync_points::save(*shared->store(), shared->id(), std::move(home),
                                          std::move(point));
  if (!saved) {
    note(*shared, saved.error());
    co_return fail(saved.error());
  }
  shared->tell_connection_changed(std::move(saved->connection));
  co_return std::move(saved->point);
}

asio::awaitable<Result<void>> remove_sync_point(std::shared_ptr<Shared> shared, std::string id) {
  auto removed = co_await sync_points::remove(*shared->store(), shared->id(), std::move(id));
  if (!removed) {
    note(*shared, removed.error());
    co_return fail(removed.error());
  }
  shared->tell_connection_changed(std::move(*removed));
  co_return Result<void>{};
}

asio::awaitable<Result<std::optional<SuggestedExclusions>>> suggested_exclusions(
    std::shared_ptr<Shared> shared, Bytes folder) {
  using Suggested = std::optional<SuggestedExclusions>;
  auto body = [folder](const work::Context& context) -> asio::awaitable<Result<Suggested>> {
    // Whatever the name is (a file, a folder, a link), the folder is a site.
    auto status = co_await context.sftp().lstat(paths::join(folder, "wp-config.php"));
    if (status) {
      co_return SuggestedExclusions{SiteSoftware::WordPress,
                                    {"/wp-content/uploads/", "/wp-content/cache/"}};
    }
    // Only a missing file means that there is nothing to suggest; any other lstat failure goes up
    // as an error, so that it is not taken for an empty answer.
    if (status.error().is<Problem::Missing>()) co_return Suggested{};
    co_return fail(status.error());
  };
  co_return co_await run_operation<Suggested>(std::move(shared), std::move(body));
}

bool SyncLooks::begin(const std::string& id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Look& look = looks_[id];
  if (look.looking) return false;
  // Whole seconds are compared: 29.9 s after the last end casts to 29 and is refused, 30 s is due.
  // A point without an end time, new or forgotten, passes.
  if (look.looked_at &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *look.looked_at) < RECENT)
    return false;
  look.looking = true;
  look.began = now;
  return true;
}

// Take a look begun at 10 s and a preview found at 12 s: when the look ends at 15 s the preview's
// count stays, yet looked_at still becomes 15 s and the point is released. Had the preview been at
// 8 s, the look's count would replace it, and a failed look would clear it.
void SyncLooks::end(const std::string& id, std::optional<Count> count, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Look& look = looks_[id];
  // What the preview shown since found is what the user saw last.
  if (!look.previewed_at || *look.previewed_at < look.began) look.count = std::move(count);
  look.looked_at = now;
  look.looking = false;
}

void SyncLooks::found(const std::string& id, Count count, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Look& look = looks_[id];
  // The looking mark is left as it is: a look still running keeps its claim on the point until its
  // own end.
  look.count = std::move(count);
  look.looked_at = now;
  look.previewed_at = now;
}

void SyncLooks::forget_time(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (auto found = looks_.find(id); found != looks_.end()) found->second.looked_at.reset();
}

std::vector<SyncPending> SyncLooks::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<SyncPending> known;
  for (const auto& [id, look] : looks_) {
    if (!look.count) continue;
    known.push_back({id, look.count->files, look.count->deleted, look.count->deleted_one,
                     look.count->server_missing});
  }
  return known;
}

}  // namespace tessaly::session
