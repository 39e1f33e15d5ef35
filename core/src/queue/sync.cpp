/*
 * Prepares and runs a synchronisation between a local folder and a server folder. A request first
 * becomes a plan; a trial pass over that plan lists what would be sent, replaced and deleted, and
 * files sitting behind server links are found apart from it. The same three steps serve both the
 * preview shown beforehand and the real run, which repeats them because either side may have
 * changed meanwhile. The real run then mirrors with rsync, moves replaced files to the trash, and
 * finally sends the linked files one by one. Counters on the job outlive a failed attempt, so a
 * later one continues its figures.
 */
#include "queue/sync.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>

#include "names/names.h"
#include "paths/paths.h"
#include "queue/items.h"
#include "queue/left_runs.h"
#include "queue/queue.h"
#include "queue/replaced.h"
#include "queue/rsync_line.h"
#include "sftp/replies.h"
#include "uuid/uuid.h"

namespace tessaly::queue_sync {
namespace {

using mirror::PointPlan;
using mirror::SyncDirection;
using mirror::SyncItem;
using queue::ItemJob;
using queue::LeftBehind;

bool sending(const queue::SyncRequest& job) { return job.direction == SyncDirection::ToServer; }

// A modification time in whole seconds since 1970 as the server keeps it;
// none before 1970.
std::optional<std::uint32_t> capped_time(const struct stat& info) {
  // Without this check a negative time would turn into a huge unsigned number and be capped to the
  // latest date instead of counting as none.
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  const auto most = std::numeric_limits<std::uint32_t>::max();
  // The comparison is made in 64 bits before narrowing, so 4294967300 becomes 4294967295 rather
  // than wrapping round to 4.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(info.st_mtim.tv_sec, most));
}

// Moves the item's counter back by `bytes` (the counter wraps).
void take_back(const queue::ByteCounter& counter, std::uint64_t bytes) {
  // Adding 2^64 - bytes subtracts in unsigned arithmetic: a counter at 500 that takes back 200
  // ends at 300.
  if (bytes) counter->add_progress(std::uint64_t(0) - bytes);
}

bool files_only(const SyncItem& item) { return !item.folder; }

std::uint32_t count_files(const std::vector<SyncItem>& items) {
  return static_cast<std::uint32_t>(std::count_if(items.begin(), items.end(), files_only));
}

}  // namespace

asio::awaitable<Result<PointPlan>> prepare_point(const queue::SyncRequest& job,
                                                 const queue::RsyncSetup& setup,
                                                 const queue::QueueLink& link,
                                                 const queue::Connection& connection) {
  PointPlan plan;
  plan.local = job.local;
  plan.server = job.server;
  plan.excluded = job.excluded;
  plan.direction = job.direction;
  // Removals are planned only towards the server, and only when the request does not keep deleted
  // files; a run towards this computer never plans any.
  plan.deletes = sending(job) && !job.keeps_deleted;
  plan.programs = {setup.rsync, setup.relay};
  plan.listener = setup.listener;
  // Towards this computer the plan ends here: the server folder is not checked and no links are
  // listed, so links_to_send later finds nothing to do.
  if (!sending(job)) {
    // What the run replaces waits beside the point's files, on their disk,
    // until each goes to the desktop's trash from its own place.
    plan.replaced_folder =
        (std::filesystem::path(job.local) / (std::string(queue::KEPT_MARKER) + uuid::new_id()))
            .string();
    co_return plan;
  }
  auto found = co_await connection->work->stat(job.server);
  if (!found) {
    // Only a missing folder is an acceptable answer, recorded in the plan; with no folder there
    // are no links to list either. Any other error ends the preparation.
    if (!found.error().is<Problem::Missing>()) co_return fail(found.error());
    plan.server_missing = true;
    co_return plan;
  }
  auto listed = co_await queue_rsync::list_links(link, job.server);
  if (!listed) co_return fail(listed.error());
  // The listing can succeed and still hold no set, which is reported as the find tool missing; an
  // empty set is different and simply means no links.
  if (!*listed) co_return fail(Problem::ToolMissing{"find"});
  // A set's order is byte order already.
  plan.links.assign((*listed)->begin(), (*listed)->end());
  co_return plan;
}

asio::awaitable<Result<PointPlan>> prepare_point(const queue::SyncRequest& job,
                                                 const queue::QueueLink& link,
                                                 const queue::Connection& connection) {
  auto setup = co_await link.relay();
  if (!setup) co_return fail(Problem::ToolMissing{"rsync"});
  co_return co_await prepare_point(job, *setup, link, connection);
}

asio::awaitable<Result<std::vector<LinkToSend>>> links_to_send(const PointPlan& plan,
                                                               sftp::SftpClient& client) {
  std::vector<LinkToSend> sends;
  for (const Bytes& relative : plan.links) {
    const std::string local = (std::filesystem::path(plan.local) / relative).string();
    struct stat info {};
    // stat follows local links, so a link to a regular file counts as that file. Paths that are
    // absent here, or are folders or devices, have nothing to send.
    if (::stat(local.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::optional<std::uint32_t> modified = capped_time(info);
    auto there = co_await client.stat(paths::join(plan.server, relative));
    // Only a lost connection stops the loop. Any other failure to read the far side, such as a
    // link whose target is gone, leaves the file among those to send.
    if (!there && there.error().connection_gone()) co_return fail(there.error());
    // Size and time must both agree for a file to be skipped. The local time was capped the way
    // the server stores it, otherwise a date beyond 32 bits would differ on every run.
    if (there && there->size == size && there->mtime == modified) continue;
    sends.push_back({relative, size});
  }
  co_return sends;
}

asio::awaitable<Result<mirror::SyncPreview>> preview_point(queue::SyncRequest job,
                                                           const queue::QueueLink& link,
                                                           signals::Node cancel) {
  queue::Connection connection = link.connection();
  // The session's present connection is used when there is one; otherwise the coroutine waits for
  // it, and a failed wait is returned directly since no connection exists to report as lost.
  if (!connection) {
    auto waited = co_await link.wait_connected();
    if (!waited) co_return fail(waited.error());
    connection = std::move(*waited);
  }
  // A cut is the session's to know, whichever request met it.
  const auto failed = [&link, &connection](const Problem& problem) {
    if (problem.connection_gone()) link.connection_lost(connection, problem);
    return fail(problem);
  };
  auto plan = co_await prepare_point(job, link, connection);
  if (!plan) co_return failed(plan.error());
  auto preview = co_await mirror::preview_sync(*plan, std::move(cancel));
  if (!preview) co_return failed(preview.error());
  auto links = co_await links_to_send(*plan, *connection->work);
  if (!links) co_return failed(links.error());
  for (const LinkToSend& send : *links) {
    // The mirror's preview does not count these files, so both the list and the byte total are
    // extended here to keep them in agreement.
    preview->to_replace.push_back({names::text(send.path), send.size, false});
    preview->bytes += send.size;
  }
  preview->server_missing = plan->server_missing;
  co_return std::move(*preview);
}

std::vector<Bytes> unseen_removals(const std::vector<mirror::SyncTally::Removed>& removed,
                                   BytesView server, const std::vector<SyncItem>& previewed) {
  // The tally names removals by their server paths.
  std::set<Bytes> listed;
  // Previewed paths are relative to the point, so "b/c" under "/srv/a" is stored as "/srv/a/b/c"
  // before it is compared with the tally.
  for (const SyncItem& item : previewed) listed.insert(paths::join(server, item.path));
  std::vector<Bytes> unseen;
  for (const auto& gone : removed)
    if (!listed.count(gone.path)) unseen.push_back(gone.path);
  return unseen;
}

asio::awaitable<Result<void>> carry(queue::Queue& queue, ItemJob& job,
                                    const queue::Connection& connection, LinkSender send,
                                    rsync::RunTimings timings) {
  // The request is copied out of the job, so it stays valid across the suspensions below whatever
  // happens to the job's own variant.
  const queue::SyncRequest request = std::get<queue::SyncRequest>(job.request);
  const queue::QueueLink& link = *queue.link();
  const bool up = sending(request);
  queue::LineProgress& line = *job.line;
  line.by_rsync = true;
  queue.set_item_state(job.id, TransferState::Preparing{});
  line.files_total = 0;
  line.bytes_total = 0;

  // A cut while preparing counts on the preparation's counter.
  const auto prepared = [&job](const Problem& problem) {
    if (problem.connection_gone()) ++job.prepare_cuts;
    return fail(problem);
  };
  // The server folder must exist before planning, so a missing one is created and noted as a write
  // of this item. A path that exists but is not a folder fails at once and is never replaced.
  if (up) {
    auto found = co_await connection->work->stat(request.server);
    if (!found && !found.error().is<Problem::Missing>()) co_return prepared(found.error());
    if (!found) {
      auto made = co_await connection->work->mkdir(request.server);
      if (!made) co_return prepared(made.error());
      queue.note_write({job.id, request.server, request.server, 0, true, true});
    } else if (sftp::item_type(found->permissions) != sftp::ItemType::Folder) {
      co_return fail(Problem::Exists{request.server});
    }
  }
  auto setup = co_await link.relay();
  if (!setup) co_return fail(Problem::ToolMissing{"rsync"});
  auto planned = co_await prepare_point(request, *setup, link, connection);
  if (!planned) co_return prepared(planned.error());
  PointPlan plan = std::move(*planned);
  // The preview is taken again here rather than trusted from the request, because the deletion
  // check below must judge the folders as they are now.
  auto previewed = co_await mirror::preview_sync(plan, job.counter);
  if (!previewed) co_return prepared(previewed.error());
  const mirror::SyncPreview preview = std::move(*previewed);
  auto sends = co_await links_to_send(plan, *connection->work);
  if (!sends) co_return prepared(sends.error());

  if (plan.deletes) {
    // Every removal found now must be among those the request says were seen; a single new one
    // refuses the run before anything is mirrored. If the request saw "a" and "b" and this preview
    // also lists "c", the run ends with UnseenDeletions.
    const std::set<std::string> seen(request.seen.begin(), request.seen.end());
    for (const SyncItem& removal : preview.to_delete)
      if (!seen.count(removal.path)) co_return fail(Problem::UnseenDeletions{});
    // With nothing to delete, deletion is switched off altogether; otherwise the limit equals the
    // previewed number, so a file vanishing between preview and run cannot raise the number
    // removed.
    plan.deletes = !preview.to_delete.empty();
    plan.max_delete = preview.to_delete.size();
  }
  if (up && (!preview.to_replace.empty() || plan.deletes)) {
    // A lot already on the job is kept, so a repeated attempt puts its backups with those of the
    // earlier one.
    if (!job.lot) job.lot = co_await link.open_lot(TrashGesture::Sync, request.server);
    if (job.lot) {
      plan.trash_folder = queue::trash_place(*job.lot, request.server);
    } else if (plan.deletes) {
      // Nothing could bring back a removal: only those seen may go.
      plan.removable = preview.to_delete;
    }
  }

  // Planned figures are fixed by the first attempt that gets this far. A later preview lists only
  // what is still left and would make the final report too small.
  if (!job.sync.counted) {
    job.sync.planned_sent = count_files(preview.to_send);
    job.sync.planned_replaced =
        count_files(preview.to_replace) + static_cast<std::uint32_t>(sends->size());
    job.sync.planned_removed = static_cast<std::uint32_t>(preview.to_delete.size());
    job.sync.counted = true;
  }
  // Folders appear in the preview but carry no progress, so only files enter these totals; linked
  // files are added since they share the same progress line.
  std::uint64_t byte_total = 0;
  std::uint32_t files_total = 0;
  for (const auto* items : {&preview.to_send, &preview.to_replace})
    for (const SyncItem& item : *items)
      if (!item.folder) {
        ++files_total;
        byte_total += item.size;
      }
  for (const LinkToSend& link_send : *sends) {
    ++files_total;
    byte_total += link_send.size;
  }
  line.files_total = files_total;
  line.bytes_total = byte_total;
  // Remembered so that a failed run can put the line back where it stood before rsync counted
  // files.
  const std::uint32_t files_before = line.files_done.load();

  queue.set_item_state(job.id, TransferState::Running{});
  const LeftBehind left{up ? LeftBehind::Side::Remote : LeftBehind::Side::Local,
                        up ? request.server : Bytes(request.local), true};
  // The record of what may be left behind is saved before rsync starts and dropped only after
  // success or a completed clean-up, so an interruption in between still leaves a trace of it.
  co_await queue::save_left_run(job, setup->left, left);
  const std::optional<std::string> kept = plan.replaced_folder;
  if (kept) co_await queue::save_left_run(job, setup->left, queue::kept_run(*kept));
  mirror::SyncTally tally;
  mirror::RunRecords records;
  records.counter = job.counter;
  records.total = byte_total;
  records.current_file = [line = job.line](std::string file) {
    queue::set_current_file(*line, std::move(file));
  };
  auto ran = co_await mirror::run_sync(plan, tally, records, job.counter, timings);
  Result<void> outcome;
  // A run that stopped over removals is told as UnseenDeletions; other problems pass through
  // unchanged.
  if (!ran)
    outcome = fail(mirror::stopped_removing(ran.error()) ? Problem(Problem::UnseenDeletions{})
                                                         : ran.error());
  queue::clear_current_file(line);
  // The listing is refreshed even after a failure, since part of the files may already have
  // changed.
  if (up) link.relist(request.server);
  // A file the trash did not take stays as it was (a point has nobody to
  // ask), and the run ends saying so.
  std::optional<Problem> untaken;
  if (kept) {
    // Whatever became of the run, what it replaced goes to the trash now.
    auto refused = co_await queue::trash_kept(queue.runtime(), link, *kept, request.local);
    for (queue::KeptBack& back : refused)
      if (!untaken && back.problem) untaken = std::move(*back.problem);
    // exists returns false on an error too, so the error code is tested as well: the record is
    // forgotten only when the folder is known to be gone.
    std::error_code gone;
    if (!std::filesystem::exists(*kept, gone) && !gone)
      co_await queue::forget_left_run(job, setup->left, queue::kept_run(*kept));
  }

  std::uint32_t moved = 0;
  std::vector<Bytes> unseen;
  {
    // The tally is read under its own mutex. Its counts are added to those of earlier attempts,
    // while links is overwritten with the latest value.
    std::lock_guard lock(tally.mutex);
    job.sync.sent += tally.sent;
    job.sync.replaced += tally.replaced;
    job.sync.removed += tally.deleted;
    moved = tally.sent + tally.replaced;
    job.sync.links = tally.links;
    for (const auto& gone : tally.removed) job.lot_removed.push_back({gone.path, gone.folder});
    unseen = unseen_removals(tally.removed, request.server, preview.to_delete);
  }
  // --max-delete bounds how many go, not which: whatever went that the
  // preview did not list is told.
  for (Bytes& path : unseen) job.sync.unseen.push_back(std::move(path));

  if (!outcome) {
    // A failed run gives back the bytes it reported and its file count, so that a new attempt does
    // not count them twice.
    take_back(job.counter, records.bytes);
    line.files_done = files_before;
    const Problem& problem = outcome.error();
    if (problem.connection_gone()) {
      // Counts cuts in a row without headway: three cuts that moved nothing give 3, but a cut
      // after at least one file was sent or replaced starts again at 1.
      job.rsync_cuts = moved > 0 ? 1 : job.rsync_cuts + 1;
    } else if (problem.is<Problem::Cancelled>()) {
      // Partial files are removed only on cancellation; after a cut or another failure they stay,
      // along with their record. If cleaning the server fails, the record is kept as well.
      bool cleaned = true;
      if (up) {
        cleaned = co_await queue_rsync::clean_partial_dirs(link, request.server, true);
      } else {
        co_await queue::remove_local_partials(queue.runtime(), request.local, true);
      }
      if (cleaned) co_await queue::forget_left_run(job, setup->left, left);
    }
    co_return outcome;
  }
  co_await queue::forget_left_run(job, setup->left, left);
  job.rsync_cuts = 0;
  // After a full run the planned figures replace the summed ones, as files finished in a cut
  // attempt may have gone uncounted. The linked files still to send are left out because the loop
  // below adds them: 5 planned replacements with 2 links give 3 here and 5 at the end.
  if (job.sync.unseen.empty()) {
    job.sync.sent = job.sync.planned_sent;
    job.sync.replaced = job.sync.planned_replaced - static_cast<std::uint32_t>(sends->size());
    job.sync.removed = job.sync.planned_removed;
  }

  std::uint64_t link_bytes = 0;
  if (!sends->empty()) {
    // The lot may not be open yet, because linked files are not part of the condition that opened
    // it before the mirror.
    if (!job.lot) job.lot = co_await link.open_lot(TrashGesture::Sync, request.server);
    for (const LinkToSend& link_send : *sends) {
      const std::string shown = names::text(link_send.path);
      const std::uint64_t ticket = queue::set_current_file(line, shown);
      queue::SendOptions options = job.options;
      options.lot = job.lot;
      // Each file gets its own node under the job's counter, so its bytes can be measured alone
      // and taken back alone if the send fails.
      auto node = signals::CancelNode::make(job.counter);
      auto sent = co_await send(paths::join(request.server, link_send.path),
                                (std::filesystem::path(request.local) / link_send.path).string(),
                                std::move(options), node);
      queue::end_current_file(line, ticket, sent.has_value());
      if (!sent) {
        take_back(job.counter, node->done());
        co_return prepared(sent.error());
      }
      link_bytes += node->done();
      ++job.sync.replaced;
      line.files_done.fetch_add(1);
      job.through_links.push_back({shown, names::text(sent->written), sent->created});
      if (sent->untrashed) job.untrashed.push_back(names::text(sent->written));
    }
  }
  const std::uint64_t counted = records.bytes + link_bytes;
  // rsync may report fewer bytes than the files' sizes, so the rest is added to finish the bar: a
  // total of 1000 with 600 from rsync and 100 from links adds 300.
  if (byte_total > counted) job.counter->add_progress(byte_total - counted);
  line.files_done = files_before + files_total;
  // Unseen removals and untaken files are reported only after the linked files were sent, and the
  // removals come first when both occurred.
  if (!job.sync.unseen.empty()) co_return fail(Problem::UnseenDeletions{});
  if (untaken) co_return fail(std::move(*untaken));
  co_return Result<void>{};
}

}  // namespace tessaly::queue_sync
