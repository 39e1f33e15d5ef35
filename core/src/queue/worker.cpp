// The task of one started item: the worker that waits for the connection,
// chooses how the item is carried, resumes it after cuts and hands the
// outcome back; and the item's end.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <filesystem>
#include <mutex>
#include <utility>

#include "names/names.h"
#include "paths/paths.h"
#include "queue/items.h"
#include "queue/queue.h"

namespace tessaly::queue {
namespace fs = std::filesystem;

namespace {

// Past this many numbered names the destination counts as full.
constexpr std::uint64_t NUMBERED_LIMIT = 10'000;

Problem cancelled() { return Problem::Cancelled{}; }

// Every cut any counter of the item recorded.
std::uint64_t cuts_recorded(const ItemJob& job) {
  std::uint64_t cuts = std::uint64_t(job.prepare_cuts) + job.rsync_cuts;
  if (job.walk) {
    for (std::uint32_t file : job.walk->file_cuts) cuts += file;
  }
  return cuts;
}

// The next connection of `link`, or none when the item is cancelled first.
// The wait runs as a task of its own, so that the cancellation ends this at
// once; it holds the session only weakly and ends with the session's next
// change of state.
asio::awaitable<std::optional<Result<Connection>>> connection_or_cancel(
    std::shared_ptr<QueueLink> link, const ByteCounter& counter) {
  struct Waited {
    std::mutex mutex;
    std::optional<Result<Connection>> result;
  };
  auto waited = std::make_shared<Waited>();
  // Cancelled when the answer is in; under the counter, so that the wait
  // below also ends when the item is cancelled.
  auto answered = signals::CancelNode::make(counter);
  auto waiting = [link, waited, answered]() -> asio::awaitable<void> {
    Result<Connection> result = fail(Problem::lost("the wait for the connection failed"));
    try {
      result = co_await link->wait_connected();
    } catch (const std::exception& e) {
      result = fail(Problem::lost(e.what()));
    }
    {
      std::lock_guard lock(waited->mutex);
      waited->result = std::move(result);
    }
    answered->cancel();
  };
  asio::co_spawn(co_await asio::this_coro::executor, std::move(waiting), asio::detached);
  co_await signals::until_cancelled(answered);
  // A cancellation wins over an answer that came with it.
  if (counter->is_cancelled()) co_return std::nullopt;
  std::lock_guard lock(waited->mutex);
  co_return std::move(waited->result);
}

// The item's place when its decision keeps both: its own name while free,
// else the first free numbered name beside it.
asio::awaitable<Result<Place>> free_place(Engines& engines, const ItemJob& job,
                                          const Connection& connection, const Place& planned) {
  bool folder = false;
  std::string name;
  std::string parent;
  if (const auto* download = std::get_if<DownloadRequest>(&job.request)) {
    auto is_folder = co_await engines.server_folder(connection, download->path);
    if (!is_folder) co_return fail(is_folder.error());
    folder = *is_folder;
    name = download->name;
    parent = download->folder;
  } else {
    const auto& upload = std::get<UploadRequest>(job.request);
    folder = engines.local_folder(upload.local);
    name = upload.name;
    parent = upload.folder;
  }
  Place candidate = planned;
  for (std::uint64_t n = 2; n <= NUMBERED_LIMIT + 1; ++n) {
    bool taken = false;
    if (candidate.on_server()) {
      auto there = co_await engines.server_taken(connection, candidate.path);
      if (!there) co_return fail(there.error());
      taken = *there;
    } else {
      taken = engines.local_taken(candidate.path);
    }
    if (!taken) co_return candidate;
    const std::string next = names::numbered(name, n, folder);
    candidate = candidate.on_server() ? Place::server(paths::join(parent, next))
                                      : Place::local((fs::path(parent) / next).string());
  }
  co_return fail(Problem::Exists{planned.path});
}

// The target step of an upload or a download: where it arrives.
asio::awaitable<Result<void>> settle_arrival(Queue& queue, ItemJob& job,
                                             const Connection& connection) {
  if (job.arrival) co_return Result<void>{};
  const Place planned = destination(job);
  Place found = planned;
  if (job.decision == ConflictChoice::KeepBoth) {
    auto free = co_await free_place(*queue.engines(), job, connection, planned);
    if (!free) {
      if (free.error().connection_gone()) ++job.prepare_cuts;
      co_return fail(free.error());
    }
    found = std::move(*free);
  }
  note_arrival(job, found, planned);
  job.arrival = std::move(found);
  co_return Result<void>{};
}

// An upload or a download: where it arrives, its walk, then rsync or SFTP.
asio::awaitable<Result<void>> carry_transfer(Queue& queue, ItemJob& job,
                                             const Connection& connection) {
  Engines& engines = *queue.engines();
  auto arrival = co_await settle_arrival(queue, job, connection);
  if (!arrival) co_return arrival;
  auto prepared = co_await engines.prepare(queue, job, connection);
  if (!prepared) co_return prepared;
  std::optional<RsyncSetup> setup;
  if (use_rsync(job)) setup = co_await queue.link()->relay();
  job.line->by_rsync = setup.has_value();
  if (setup) co_return co_await engines.rsync_line(queue, job, connection, std::move(*setup));
  prepared = co_await engines.prepare(queue, job, connection);
  if (!prepared) co_return prepared;
  const Place target = job.arrival ? *job.arrival : destination(job);
  if (target.on_server()) co_return co_await engines.upload(queue, job, connection, target.path);
  co_return co_await engines.download(queue, job, connection, target.path);
}

// A copy from the other server: its connection first, then the copy; a cut
// is told to the side it was on.
asio::awaitable<Result<void>> carry_copy(Queue& queue, ItemJob& job, const Connection& here) {
  const auto& request = std::get<CopyRequest>(job.request);
  const std::shared_ptr<QueueLink> other_link = request.source;
  Connection other = other_link ? other_link->connection() : nullptr;
  if (!other) {
    if (!other_link) co_return fail(Problem::lost("the session is closed"));
    queue.set_item_state(job.id, TransferState::WaitingForConnection{attempt(job)});
    auto waited = co_await connection_or_cancel(other_link, job.counter);
    if (!waited) co_return fail(cancelled());
    if (!*waited) {
      job.no_more_waiting = true;
      co_return fail(waited->error());
    }
    other = std::move(**waited);
  }
  CopyOutcome outcome = co_await queue.engines()->copy(queue, job, here, other);
  if (!outcome.result && outcome.result.error().connection_gone()) {
    if (outcome.cut == CopyOutcome::Cut::Here) {
      queue.link()->connection_lost(here, outcome.result.error());
    } else if (outcome.cut == CopyOutcome::Cut::Other) {
      other_link->connection_lost(other, outcome.result.error());
    }
  }
  co_return outcome.result;
}

asio::awaitable<Result<void>> carry(Queue& queue, ItemJob& job, const Connection& connection) {
  if (std::holds_alternative<SyncRequest>(job.request))
    co_return co_await queue.engines()->sync(queue, job, connection);
  if (std::holds_alternative<CopyRequest>(job.request))
    co_return co_await carry_copy(queue, job, connection);
  co_return co_await carry_transfer(queue, job, connection);
}

}  // namespace

asio::awaitable<Result<void>> worker(std::shared_ptr<Queue> queue, ItemJob& job) {
  const std::shared_ptr<QueueLink>& link = queue->link();
  const bool copy = std::holds_alternative<CopyRequest>(job.request);
  // Each turn but the last follows a cut that raised a cut counter, and the
  // counters end the item after a bounded number of cuts.
  for (;;) {
    if (job.counter->is_cancelled()) co_return fail(cancelled());
    Connection connection = link->connection();
    if (!connection) {
      queue->set_item_state(job.id, TransferState::WaitingForConnection{attempt(job)});
      auto waited = co_await connection_or_cancel(link, job.counter);
      if (!waited) co_return fail(cancelled());
      if (!*waited) co_return fail(waited->error());
      connection = std::move(**waited);
    }
    const std::uint64_t cuts_before = cuts_recorded(job);
    Result<void> outcome = co_await carry(*queue, job, connection);
    if (outcome || !outcome.error().connection_gone()) co_return outcome;
    // A copy's side was told already.
    if (!copy) link->connection_lost(connection, outcome.error());
    // A cut no engine recorded still counts, so that cuts always end.
    if (cuts_recorded(job) == cuts_before) ++job.prepare_cuts;
    const std::uint32_t tries = attempt(job);
    if (tries > RETRIES || job.no_more_waiting) co_return outcome;
    queue->mark_resumed(job.id, tries);
  }
}

asio::awaitable<void> run_item(std::shared_ptr<Queue> queue, std::unique_ptr<ItemJob> job) {
  Result<void> outcome;
  if (job->decision != ConflictChoice::Skip) {
    try {
      outcome = co_await worker(queue, *job);
    } catch (const std::exception& e) {
      outcome = fail(Problem::lost(e.what()));
    } catch (...) {
      outcome = fail(Problem::lost("the item's task failed"));
    }
  }
  if (job->lot) {
    TransferLot lot = std::move(*job->lot);
    job->lot.reset();
    std::vector<RemovedPath> removed = std::exchange(job->lot_removed, {});
    co_await queue->link()->finish_lot(std::move(lot), std::move(removed));
  }
  queue->finish_item(std::move(job), outcome);
  queue->start_items();
}

void Queue::finish_item(std::unique_ptr<ItemJob> job, const Result<void>& outcome) {
  clear_current_file(*job->line);
  TransferReport report = report_of(*job);
  TransferState state = final_state(*job, report, outcome);
  const bool arrived =
      state.is<TransferState::Done>() || state.is<TransferState::DoneWithRemarks>();
  if (const auto* sync = std::get_if<SyncRequest>(&job->request)) {
    // Either way the point's last run is this one, and what the point would
    // send has changed: the link records it and counts the point again.
    if (report.sync) {
      SyncResult result = *report.sync;
      result.complete = arrived && job->decision != ConflictChoice::Skip;
      link_->sync_ended(sync->point, result);
    }
  }
  const Place place = job->arrival ? *job->arrival : destination(*job);
  std::optional<std::uint64_t> check;
  bool renewed = false;
  {
    std::lock_guard lock(mutex_);
    QueueEntry* entry = find(locked_, job->id);
    if (entry) {
      // Stopped while it ran, the line stays as the stop left it, unless
      // the task ended with what it carried in place: then it says so.
      const bool stopped = std::exchange(entry->stopped, false);
      const bool retry = std::exchange(entry->retry_when_ended, false);
      if (!stopped || arrived) {
        entry->result.reset();
        entry->result_remote.reset();
        if (arrived && job->decision != ConflictChoice::Skip) {
          entry->result = place_text(place);
          if (place.on_server()) entry->result_remote = place.path;
        }
        entry->state = std::move(state);
      }
      entry->report = std::move(report);
      let_go_counters(*entry, *job);
      entry->job = std::move(job);
      entry->samples = RateSamples();
      locked_.running.erase(entry->id);
      touch(locked_, *entry);
      // A retry asked for meanwhile runs now, unless nothing is left to run.
      if (retry && !entry->state.is<TransferState::Done>()) {
        check = renew_locked(locked_, *entry);
        renewed = true;
      }
      // What arrived is never carried again: its job goes, and its line
      // keeps what it shows. Only what its rsync runs left, which clearing
      // the line cleans, keeps it.
      const ItemJob& kept = *entry->job;
      if (entry->state.is<TransferState::Done>() && !(kept.left_record && !kept.left_runs.empty()))
        entry->job.reset();
    }
  }
  if (check) start_check(*check);
  if (!renewed) bump_ended();
  poke();
}

// --- The engines' defaults -----------------------------------------------------------

asio::awaitable<Result<bool>> Engines::server_folder(const Connection& connection, Bytes path) {
  auto status = co_await connection->work->stat(std::move(path));
  if (!status) co_return fail(status.error());
  co_return sftp::item_type(status->permissions) == sftp::ItemType::Folder;
}

bool Engines::local_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

asio::awaitable<Result<bool>> Engines::server_taken(const Connection& connection, Bytes path) {
  auto status = co_await connection->work->lstat(std::move(path));
  if (status) co_return true;
  if (status.error().connection_gone()) co_return fail(status.error());
  co_return false;
}

bool Engines::local_taken(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

namespace {

const Problem& not_supported() {
  static const Problem problem = Problem::Refused{Bytes(), "not supported yet"};
  return problem;
}

class UnbuiltEngines final : public Engines {
 public:
  asio::awaitable<void> check_batch(std::shared_ptr<Queue> queue, std::uint64_t batch) override {
    queue->fail_undecided(queue->undecided_items(batch), not_supported());
    // None left undecided: the batch's check is over.
    (void)queue->undecided_items(batch);
    co_return;
  }
  asio::awaitable<Result<void>> prepare(Queue&, ItemJob&, const Connection&) override {
    co_return fail(not_supported());
  }
  asio::awaitable<Result<void>> upload(Queue&, ItemJob&, const Connection&, Bytes) override {
    co_return fail(not_supported());
  }
  asio::awaitable<Result<void>> download(Queue&, ItemJob&, const Connection&,
                                         std::string) override {
    co_return fail(not_supported());
  }
  asio::awaitable<Result<void>> rsync_line(Queue&, ItemJob&, const Connection&,
                                           RsyncSetup) override {
    co_return fail(not_supported());
  }
  asio::awaitable<CopyOutcome> copy(Queue&, ItemJob&, const Connection&,
                                    const Connection&) override {
    co_return CopyOutcome{fail(not_supported()), CopyOutcome::Cut::Neither};
  }
  asio::awaitable<Result<void>> sync(Queue&, ItemJob&, const Connection&) override {
    co_return fail(not_supported());
  }
};

}  // namespace

std::shared_ptr<Engines> unbuilt_engines() {
  static const std::shared_ptr<Engines> engines = std::make_shared<UnbuiltEngines>();
  return engines;
}

}  // namespace tessaly::queue
