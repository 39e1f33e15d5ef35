// The queue's operations from outside its worker, its rounds and its pusher.
#include "queue/queue.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

#include "local/local.h"
#include "names/names.h"
#include "paths/paths.h"
#include "queue/items.h"
#include "queue/left_runs.h"

namespace tessaly::queue {
namespace {

// A local name as the server has it: composed when it is UTF-8.
Bytes server_name(const std::string& name) {
  return names::is_utf8(name) ? names::compose(name) : name;
}

bool holds_ended(const QueueEntry& entry) { return entry.state.ended(); }

}  // namespace

Queue::Queue(Parts parts)
    : runtime_(parts.runtime),
      link_(std::move(parts.link)),
      listener_(std::move(parts.listener)),
      engines_(parts.engines ? std::move(parts.engines) : unbuilt_engines()),
      clock_(parts.clock ? std::move(parts.clock) : steady_clock()),
      permits_(std::make_shared<signals::AsyncLock>(USER_PERMITS)),
      untrashed_asking_(std::make_shared<signals::AsyncLock>(1)) {}

Queue::~Queue() {
  bell_.close();
  ended_.close();
}

std::shared_ptr<Queue> Queue::make(Parts parts) {
  auto queue = std::shared_ptr<Queue>(new Queue(std::move(parts)));
  // The pusher holds the queue until the queue is closed.
  queue->spawn([queue]() -> asio::awaitable<void> { co_await push_loop(queue); });
  return queue;
}

bool Queue::spawn(std::function<asio::awaitable<void>()> task) {
  if (!runtime_) return false;
  // Spawned from a runtime thread, a task would begin at once on the
  // caller's stack, under whatever lock it holds: it begins at a turn of
  // its own instead.
  auto later = [task = std::move(task)]() -> asio::awaitable<void> {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_await task();
  };
  return runtime_->spawn(std::move(later), [](std::exception_ptr) {});
}

void Queue::start_check(std::uint64_t batch) {
  auto self = shared_from_this();
  auto check = [self, batch]() -> asio::awaitable<void> {
    co_await self->engines_->check_batch(self, batch);
  };
  spawn(std::move(check));
}

QueueEntry* Queue::find(QueueLocked& locked, std::uint64_t id) {
  // Entries are only ever appended with a new, larger number, and removed:
  // the list stays in the order of the numbers.
  auto& entries = locked.entries;
  auto at = std::lower_bound(entries.begin(), entries.end(), id,
                             [](const QueueEntry& entry, std::uint64_t wanted) { return entry.id < wanted; });
  return at != entries.end() && at->id == id ? &*at : nullptr;
}

QueueEntry Queue::make_entry(QueueLocked& locked, ItemRequest request, std::uint64_t batch,
                             Origin origin) {
  QueueEntry entry;
  entry.id = ++locked.last_item;
  entry.batch = batch;
  entry.origin = origin;
  entry.state = TransferState::Waiting{};
  std::visit(
      [&entry](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, UploadRequest>) {
          entry.direction = Direction::Upload;
          entry.name = names::utf8_lossy(local::file_name(r.local));
          entry.from = r.local;
          entry.to = names::text(r.folder);
          entry.remote = paths::join(r.folder, r.name);
        } else if constexpr (std::is_same_v<R, DownloadRequest>) {
          entry.direction = Direction::Download;
          entry.name = names::text(paths::last_name(r.path));
          entry.remote = r.path;
          // A path of UTF-8 reads as itself: one text for both.
          if (names::is_utf8(r.path)) entry.from = entry.remote;
          else entry.from = names::text(r.path);
          entry.to = r.folder;
        } else if constexpr (std::is_same_v<R, SyncRequest>) {
          const bool up = r.direction == SyncDirection::ToServer;
          entry.direction = up ? Direction::Upload : Direction::Download;
          entry.name = r.label;
          entry.from = up ? r.local : names::text(r.server);
          entry.to = up ? names::text(r.server) : r.local;
          entry.remote = r.server;
        } else {
          entry.direction = Direction::FromOtherServer;
          entry.name = names::text(paths::last_name(r.path));
          entry.from = names::text(r.path);
          entry.to = names::text(r.folder);
          entry.remote = paths::join(r.folder, r.name);
          entry.peer = r.source_name;
        }
      },
      request);
  // A download's request is its texts again: its path, folder and name.
  if (!std::holds_alternative<DownloadRequest>(request)) entry.request = std::move(request);
  entry.unmade = true;
  return entry;
}

ItemRequest Queue::request_of(const QueueEntry& entry) {
  if (entry.job) return entry.job->request;
  if (entry.request) return *entry.request;
  return DownloadRequest{Bytes(entry.remote.str()), entry.to.str(), entry.name.str()};
}

std::optional<ConflictChoice> Queue::decision_of(const QueueEntry& entry) {
  if (entry.job) return entry.job->decision;
  return entry.unmade ? entry.decision : std::nullopt;
}

ItemJob& Queue::job_of(QueueEntry& entry) {
  if (entry.job || !entry.unmade) return *entry.job;
  auto job = std::make_unique<ItemJob>();
  job->id = entry.id;
  job->origin = entry.origin;
  job->request = request_of(entry);
  job->decision = entry.decision;
  job->options = options_;
  job->permits =
      entry.origin == Origin::User ? permits_ : std::make_shared<signals::AsyncLock>(1);
  entry.job = std::move(job);
  entry.unmade = false;
  entry.decision.reset();
  entry.request.reset();
  return *entry.job;
}

TransferReport Queue::report_now(const QueueEntry& entry) {
  if (entry.job) return report_of(*entry.job);
  // What a job made now would report, the job let go at once: a gesture's
  // thousands of lines stopped keep no job each.
  ItemJob job;
  job.id = entry.id;
  job.origin = entry.origin;
  job.request = request_of(entry);
  job.decision = entry.decision;
  return report_of(job);
}

const ByteCounter& Queue::counter_of(QueueEntry& entry) {
  if (!entry.counter) {
    entry.counter = signals::CancelNode::make();
    entry.counter->add_progress(entry.figures.bytes_done);
  }
  return entry.counter;
}

void Queue::let_go_counters(QueueEntry& entry, ItemJob& job) {
  LineFigures& figures = entry.figures;
  if (entry.counter) figures.bytes_done = entry.counter->done();
  if (const auto& line = entry.line) {
    figures.bytes_total = line->bytes_total.load();
    figures.files_done = line->files_done.load();
    figures.files_total = line->files_total.load();
    figures.by_rsync = line->by_rsync.load();
  }
  entry.counter.reset();
  entry.line.reset();
  job.counter.reset();
  job.line.reset();
}

// --- Adding -------------------------------------------------------------------

std::uint64_t Queue::announce(std::size_t items) {
  std::uint64_t batch = 0;
  {
    std::lock_guard lock(mutex_);
    batch = ++locked_.last_batch;
    locked_.coming.emplace(batch, ComingGesture{items, false});
  }
  poke();
  return batch;
}

bool Queue::still_coming(std::uint64_t announced) {
  std::lock_guard lock(mutex_);
  return locked_.coming.contains(announced);
}

std::vector<std::uint64_t> Queue::add_items(std::vector<ItemRequest> requests, Conflicts rule,
                                            Asker asker, std::uint64_t announced) {
  return add_made(
      requests.size(), [&requests](std::size_t at) { return std::move(requests[at]); }, rule,
      std::move(asker), announced);
}

std::vector<std::uint64_t> Queue::add_made(std::size_t count,
                                           const std::function<ItemRequest(std::size_t)>& request_at,
                                           Conflicts rule, Asker asker, std::uint64_t announced) {
  std::vector<std::uint64_t> ids;
  ids.reserve(count);
  std::uint64_t batch = 0;
  // Every item was stopped since the gesture was announced: its items come
  // stopped, and none starts.
  bool stopped = false;
  {
    std::lock_guard lock(mutex_);
    if (announced != 0) {
      const auto coming = locked_.coming.find(announced);
      // Dropped by a Clear once stopped, or by the queue's close.
      if (coming == locked_.coming.end()) return {};
      stopped = coming->second.stopped;
      locked_.coming.erase(coming);
      batch = announced;
    } else {
      batch = ++locked_.last_batch;
    }
    // A gesture of thousands of items grows the list once, and one of a
    // single item as pushing it would.
    auto& entries = locked_.entries;
    if (const std::size_t needed = entries.size() + count; needed > entries.capacity())
      entries.reserve(std::max(needed, 2 * entries.capacity()));
    for (std::size_t at = 0; at < count; ++at) {
      QueueEntry entry = make_entry(locked_, request_at(at), batch, Origin::User);
      // The items of a gesture go to one folder: its text is held once.
      if (!ids.empty() && entries.back().to == entry.to) entry.to = entries.back().to;
      if (stopped) {
        entry.state = TransferState::Cancelled{};
        entry.report = report_now(entry);
      }
      ids.push_back(entry.id);
      locked_.entries.push_back(std::move(entry));
    }
    Batch made;
    made.items = ids;
    made.asker = std::move(asker);
    made.rule = rule;
    // A retry of one of its items starts the check of its names again.
    made.checking = !stopped;
    locked_.batches.emplace(batch, std::move(made));
  }
  poke();
  if (stopped) {
    if (!ids.empty()) bump_ended();
  } else {
    start_check(batch);
  }
  return ids;
}

std::vector<std::uint64_t> Queue::upload(const std::vector<std::string>& items,
                                         const Bytes& folder, Conflicts rule, Asker asker) {
  std::vector<ItemRequest> requests;
  std::vector<Bytes> arriving;
  requests.reserve(items.size());
  arriving.reserve(items.size());
  for (const std::string& local : items) {
    Bytes name = server_name(local::file_name(local));
    arriving.push_back(paths::join(folder, name));
    requests.emplace_back(UploadRequest{local, folder, std::move(name)});
  }
  if (listener_ && !arriving.empty()) listener_->arriving(std::move(arriving));
  return add_items(std::move(requests), rule, std::move(asker));
}

std::vector<std::uint64_t> Queue::download(const std::vector<Bytes>& items,
                                           const std::string& folder, Conflicts rule,
                                           Asker asker, std::uint64_t announced) {
  // A gesture dropped meanwhile is not made at all.
  if (announced != 0 && !still_coming(announced)) return {};
  // Each request is made as its entry is: thousands of items hold no list
  // of requests beside the entries.
  const auto request_at = [&items, &folder](std::size_t at) -> ItemRequest {
    return DownloadRequest{items[at], folder, names::text(paths::last_name(items[at]))};
  };
  return add_made(items.size(), request_at, rule, std::move(asker), announced);
}

std::vector<std::uint64_t> Queue::copy_from(const CopySource& source, const std::string& here,
                                            const std::vector<Bytes>& items, const Bytes& folder,
                                            Conflicts rule, Asker asker) {
  std::vector<ItemRequest> requests;
  std::vector<Bytes> arriving;
  for (const Bytes& path : items) {
    arriving.push_back(paths::join(folder, paths::last_name(path)));
    requests.emplace_back(
        CopyRequest{source.name, source.link, path, folder, paths::last_name(path)});
  }
  if (listener_ && !arriving.empty()) listener_->arriving(std::move(arriving));
  {
    std::lock_guard lock(watchers_mutex_);
    std::erase_if(watchers_, [](const auto& weak) { return weak.expired(); });
    const bool known = std::any_of(watchers_.begin(), watchers_.end(), [&](const auto& weak) {
      return weak.lock() == source.queue;
    });
    if (!known) watchers_.push_back(source.queue);
  }
  auto ids = add_items(std::move(requests), rule, std::move(asker));
  {
    std::lock_guard lock(source.queue->mutex_);
    QueueLocked& there = source.queue->locked_;
    const std::uint64_t batch = ++there.last_batch;
    for (std::size_t i = 0; i < items.size() && i < ids.size(); ++i) {
      LeavingCopy copy;
      copy.receiver_name = here;
      copy.source = items[i];
      copy.receiver = weak_from_this();
      copy.id = ++there.last_item;
      copy.batch = batch;
      copy.receiving_id = ids[i];
      there.leaving.push_back(std::move(copy));
    }
  }
  source.queue->poke();
  return ids;
}

std::uint64_t Queue::add_sync_item(SyncRequest request) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t batch = ++locked_.last_batch;
    Place arrival = request.direction == SyncDirection::ToServer ? Place::server(request.server)
                                                                 : Place::local(request.local);
    QueueEntry entry = make_entry(locked_, std::move(request), batch, Origin::User);
    // A synchronisation point never asks about names.
    ItemJob& job = job_of(entry);
    job.decision = ConflictChoice::Replace;
    job.arrival = std::move(arrival);
    id = entry.id;
    locked_.entries.push_back(std::move(entry));
  }
  poke();
  start_items();
  return id;
}

std::uint64_t Queue::add_edit_item(std::string local, Bytes server, bool keep_replaced) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t batch = ++locked_.last_batch;
    UploadRequest request{std::move(local), paths::parent(server), paths::last_name(server)};
    QueueEntry entry = make_entry(locked_, std::move(request), batch, Origin::Edit);
    ItemJob& job = job_of(entry);
    job.decision = ConflictChoice::Replace;
    job.keep_replaced = keep_replaced;
    job.arrival = Place::server(std::move(server));
    id = entry.id;
    locked_.entries.push_back(std::move(entry));
    // At once, whatever runs: an edit's save does not wait its turn.
    if (!closed_) start_item(locked_, id);
  }
  poke();
  return id;
}

// --- The edits' view ------------------------------------------------------------

std::optional<TransferState> Queue::state_of(std::uint64_t id) {
  // As a snapshot would show it, without making the whole of one.
  {
    std::lock_guard lock(mutex_);
    if (const QueueEntry* entry = find(locked_, id)) return entry->state;
    if (locked_.leaving.empty()) return std::nullopt;
  }
  for (const TransferItem& item : gather_leaving())
    if (item.id == id) return item.state;
  return std::nullopt;
}

asio::awaitable<std::optional<TransferItem>> Queue::wait_until_ended(std::uint64_t id) {
  auto self = shared_from_this();
  for (;;) {
    auto next = ended_.next_change();
    {
      std::lock_guard lock(mutex_);
      QueueEntry* entry = find(locked_, id);
      if (!entry) {
        // An edit's save cleared from the list before its edit read it:
        // its end is still the edit's to read.
        auto cleared = locked_.cleared_edits.find(id);
        if (cleared == locked_.cleared_edits.end()) co_return std::nullopt;
        TransferItem view = std::move(cleared->second);
        locked_.cleared_edits.erase(cleared);
        co_return view;
      }
      // A line stopped while its task runs ends when the task does, which
      // may yet have carried the save.
      if (entry->state.ended() && !entry->stopped) {
        entry->end_read = true;
        co_return item_view(*entry);
      }
    }
    if (!next) co_return std::nullopt;
    co_await signals::cancelled(*next);
  }
}

// --- The windows' operations ----------------------------------------------------------

bool Queue::cancel_locked(QueueLocked& locked, std::uint64_t id) {
  bool ended = false;
  if (QueueEntry* found = find(locked, id); found && found->state.active()) {
    QueueEntry& entry = *found;
    if (entry.counter) entry.counter->cancel();
    entry.state = TransferState::Cancelled{};
    touch(locked, entry);
    entry.retry_when_ended = false;
    // A task that runs sees the flag, but a hung connection may hold it
    // until the silence watch drops it: its end only hands the job back.
    if (holds_job(entry)) {
      // A question open about it was woken: its counter is done with.
      entry.counter.reset();
      entry.report = report_now(entry);
    } else {
      entry.stopped = true;
    }
    ended = true;
  }
  return ended;
}

bool Queue::forward_to_receiver(std::uint64_t id, bool retry) {
  std::vector<std::pair<std::weak_ptr<Queue>, std::uint64_t>> receivers;
  {
    std::lock_guard lock(mutex_);
    for (const LeavingCopy& copy : locked_.leaving)
      if (copy.id == id) receivers.emplace_back(copy.receiver, copy.receiving_id);
  }
  if (receivers.empty()) return false;
  for (auto& [weak, receiving] : receivers) {
    auto receiver = weak.lock();
    if (!receiver || receiver.get() == this) continue;
    if (retry) {
      receiver->retry(receiving);
    } else {
      receiver->cancel(receiving);
    }
  }
  return true;
}

void Queue::cancel(std::uint64_t id) {
  if (forward_to_receiver(id, false)) return;
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    ended = cancel_locked(locked_, id);
  }
  if (ended) bump_ended();
  poke();
  start_items();
}

void Queue::cancel_all() {
  std::vector<std::uint64_t> leaving;
  {
    std::lock_guard lock(mutex_);
    for (const LeavingCopy& copy : locked_.leaving) leaving.push_back(copy.id);
  }
  for (std::uint64_t id : leaving) forward_to_receiver(id, false);
  cancel_every_active();
  start_items();
}

void Queue::cancel_every_active() {
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    for (QueueEntry& entry : locked_.entries)
      if (entry.state.active()) ended = cancel_locked(locked_, entry.id) || ended;
    for (auto& [batch, coming] : locked_.coming) coming.stopped = true;
  }
  if (ended) bump_ended();
  poke();
}

void Queue::clear_finished() {
  // What the cleared lines' rsync runs left goes with them.
  std::vector<std::pair<std::shared_ptr<LeftRuns>, std::vector<LeftBehind>>> left;
  {
    std::lock_guard lock(mutex_);
    for (QueueEntry& entry : locked_.entries) {
      if (!holds_ended(entry)) continue;
      if (entry.origin == Origin::Edit && !entry.end_read)
        locked_.cleared_edits.emplace(entry.id, item_view(entry));
      if (link_ && entry.job && entry.job->left_record && !entry.job->left_runs.empty())
        left.emplace_back(entry.job->left_record, std::move(entry.job->left_runs));
    }
    while (locked_.cleared_edits.size() > CLEARED_EDITS_KEPT)
      locked_.cleared_edits.erase(locked_.cleared_edits.begin());
    std::erase_if(locked_.entries, holds_ended);
    // Thousands of lines cleared take their room along: a list of a few
    // hundred bytes a line would otherwise stay as large as it grew.
    constexpr std::size_t ROOM_KEPT = 1024;
    if (locked_.entries.capacity() > 2 * locked_.entries.size() + ROOM_KEPT) locked_.entries.shrink_to_fit();
    // A gesture stopped before its items came would bring only ended lines.
    std::erase_if(locked_.coming, [](const auto& coming) { return coming.second.stopped; });
    locked_.start_from = 0;
    locked_.views_stale = true;
    for (auto it = locked_.batches.begin(); it != locked_.batches.end();) {
      auto& items = it->second.items;
      std::erase_if(items, [this](std::uint64_t id) { return find(locked_, id) == nullptr; });
      it = items.empty() ? locked_.batches.erase(it) : std::next(it);
    }
  }
  (void)gather_leaving();
  {
    std::lock_guard lock(mutex_);
    std::erase_if(locked_.leaving, [](const LeavingCopy& copy) {
      return copy.last_view && copy.last_view->state.ended();
    });
  }
  for (auto& entry : left) {
    spawn([record = entry.first, runs = std::move(entry.second),
           link = link_]() -> asio::awaitable<void> {
      co_await clean_runs(record, link, runs);
    });
  }
  poke();
}

void Queue::retry(std::uint64_t id) {
  if (forward_to_receiver(id, true)) return;
  std::optional<std::uint64_t> check;
  {
    std::lock_guard lock(mutex_);
    QueueEntry* entry = find(locked_, id);
    if (!entry) return;
    const TransferState& state = entry->state;
    if (!state.is<TransferState::DoneWithRemarks>() && !state.is<TransferState::Failed>() &&
        !state.is<TransferState::Cancelled>())
      return;
    if (!holds_job(*entry)) {
      // Its stopped task still runs: one task per item, so the new run
      // starts when that one ends.
      if (!entry->stopped) return;
      entry->retry_when_ended = true;
      entry->state = TransferState::Waiting{};
      touch(locked_, *entry);
    } else {
      check = renew_locked(locked_, *entry);
    }
  }
  if (check) start_check(*check);
  poke();
  start_items();
}

std::optional<std::uint64_t> Queue::renew_locked(QueueLocked& locked, QueueEntry& entry) {
  std::optional<std::uint64_t> check;
  // An item stopped before it ever started has no job yet: it waits again
  // as it was.
  std::uint64_t arrived = 0;
  if (entry.job) {
    ItemJob& job = *entry.job;
    if (job.walk) {
      for (Outcome& folder : job.walk->folders)
        if (folder.kind == Outcome::Kind::Failed) folder = Outcome{};
      for (Outcome& file : job.walk->files) {
        if (file.kind == Outcome::Kind::Failed) file = Outcome{};
        if (file.kind == Outcome::Kind::Done) arrived += file.bytes;
      }
      std::fill(job.walk->file_cuts.begin(), job.walk->file_cuts.end(), 0);
    }
    job.sync.sent = job.sync.replaced = job.sync.removed = 0;
    job.sync.complete = false;
    job.sync.counted = false;
    job.sync.unseen.clear();
    job.prepare_cuts = 0;
    job.no_more_waiting = false;
    job.counter.reset();
  }
  // Its counters are made again when it starts, from what arrived.
  entry.figures.bytes_done = arrived;
  entry.counter.reset();
  entry.state = TransferState::Waiting{};
  may_start(locked, entry);
  touch(locked, entry);
  entry.resumed = false;
  entry.end_read = false;
  entry.report.reset();
  entry.result.reset();
  entry.result_remote.reset();
  if (entry.origin == Origin::User && !decision_of(entry)) {
    auto batch = locked.batches.find(entry.batch);
    if (batch != locked.batches.end() && !batch->second.checking) {
      batch->second.checking = true;
      check = entry.batch;
    }
  }
  return check;
}

QueueSnapshot Queue::snapshot() {
  auto leaving = gather_leaving();
  std::lock_guard lock(mutex_);
  return snapshot_locked(locked_, std::move(leaving));
}

void Queue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    locked_.coming.clear();
  }
  cancel_every_active();
  start_items();
  poke();
}

void Queue::poke() {
  changed_ = true;
  bell_.changed();
  std::vector<std::shared_ptr<Queue>> watching;
  {
    std::lock_guard lock(watchers_mutex_);
    for (const auto& weak : watchers_)
      if (auto queue = weak.lock()) watching.push_back(std::move(queue));
  }
  for (const auto& queue : watching) {
    queue->changed_ = true;
    queue->bell_.changed();
  }
}

// --- For the checks of names ---------------------------------------------------

void Queue::decide(std::uint64_t id, ConflictChoice choice) {
  {
    std::lock_guard lock(mutex_);
    QueueEntry* entry = find(locked_, id);
    if (!entry || !holds_job(*entry) || decision_of(*entry)) return;
    if (!entry->state.is<TransferState::Waiting>() && !entry->state.is<TransferState::Asking>())
      return;
    if (entry->job) entry->job->decision = choice;
    else entry->decision = choice;
    // A question open about it is answered: its counter is done with.
    entry->counter.reset();
    entry->state = TransferState::Waiting{};
    may_start(locked_, *entry);
    touch(locked_, *entry);
  }
  poke();
  start_items();
}

std::vector<std::uint64_t> Queue::undecided_items(std::uint64_t batch) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> items;
  auto found = locked_.batches.find(batch);
  if (found == locked_.batches.end()) return items;
  for (std::uint64_t id : found->second.items) {
    const QueueEntry* entry = find(locked_, id);
    if (entry && holds_job(*entry) && !decision_of(*entry) && entry->state.is<TransferState::Waiting>())
      items.push_back(id);
  }
  if (items.empty()) found->second.checking = false;
  return items;
}

void Queue::fail_undecided(const std::vector<std::uint64_t>& items, const Problem& problem) {
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    for (std::uint64_t id : items) {
      QueueEntry* entry = find(locked_, id);
      if (!entry || !holds_job(*entry) || !entry->state.is<TransferState::Waiting>()) continue;
      entry->state = TransferState::Failed{problem};
      entry->report = report_now(*entry);
      touch(locked_, *entry);
      ended = true;
    }
  }
  if (ended) bump_ended();
  poke();
}

// --- For the worker and the engines ---------------------------------------------

void Queue::set_item_state(std::uint64_t id, TransferState state) {
  {
    std::lock_guard lock(mutex_);
    QueueEntry* entry = find(locked_, id);
    if (entry && entry->state.active() && !entry->stopped) {
      entry->state = std::move(state);
      touch(locked_, *entry);
    }
  }
  poke();
}

void Queue::mark_resumed(std::uint64_t id, std::uint32_t attempt) {
  {
    std::lock_guard lock(mutex_);
    QueueEntry* entry = find(locked_, id);
    if (entry && entry->state.active() && !entry->stopped) {
      entry->state = TransferState::WaitingForConnection{attempt};
      entry->resumed = true;
      touch(locked_, *entry);
    }
  }
  poke();
}

void Queue::note_write(ServerWrite write) {
  std::lock_guard lock(mutex_);
  locked_.writes.push_back(std::move(write));
}

namespace {

// Waiting, decided and holding its job: an item that may start.
bool startable(const QueueEntry& entry) {
  return entry.origin == Origin::User && entry.state.is<TransferState::Waiting>() &&
         (entry.job ? entry.job->decision.has_value() : entry.unmade && entry.decision);
}

}  // namespace

void Queue::may_start(QueueLocked& locked, const QueueEntry& entry) {
  const auto at = static_cast<std::size_t>(&entry - locked.entries.data());
  locked.start_from = std::min(locked.start_from, at);
}

void Queue::start_items() {
  if (closed_) return;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    // Only an item whose task runs can be preparing, running or waiting
    // for its connection: those few are counted, not the whole list.
    std::uint32_t active = 0;
    for (const std::uint64_t id : locked_.running) {
      const QueueEntry* entry = find(locked_, id);
      if (!entry || entry->origin != Origin::User) continue;
      const auto& state = entry->state;
      if (state.is<TransferState::Preparing>() || state.is<TransferState::Running>() ||
          state.is<TransferState::WaitingForConnection>())
        ++active;
    }
    // The list is looked through from the first item that may start on:
    // what stands before it cannot start until something marks it again.
    std::vector<std::uint64_t> due;
    auto& entries = locked_.entries;
    std::size_t at = std::min(locked_.start_from, entries.size());
    for (; at < entries.size() && active + due.size() < ACTIVE_ITEMS; ++at) {
      if (startable(entries[at])) due.push_back(entries[at].id);
    }
    locked_.start_from = at;
    for (std::uint64_t id : due) start_item(locked_, id);
    started = !due.empty();
  }
  if (started) poke();
}

void Queue::start_item(QueueLocked& locked, std::uint64_t id) {
  QueueEntry* entry = find(locked, id);
  if (!entry || !holds_job(*entry)) return;
  job_of(*entry);
  // Its counters, from what its earlier runs left, for as long as it runs.
  counter_of(*entry);
  auto line = std::make_shared<LineProgress>();
  line->bytes_total = entry->figures.bytes_total;
  line->files_done = entry->figures.files_done;
  line->files_total = entry->figures.files_total;
  line->by_rsync = entry->figures.by_rsync;
  entry->line = line;
  entry->job->counter = entry->counter;
  entry->job->line = std::move(line);
  std::unique_ptr<ItemJob> job = std::move(entry->job);
  entry->state = TransferState::Preparing{};
  entry->samples = RateSamples();
  locked.running.insert(id);
  touch(locked, *entry);
  auto self = shared_from_this();
  // The task owns the job; shared so that a refused spawn hands it back.
  auto owned = std::make_shared<std::unique_ptr<ItemJob>>(std::move(job));
  auto task = [self, owned]() -> asio::awaitable<void> {
    co_await run_item(self, std::move(*owned));
  };
  // Once spawned, the job is the task's alone.
  if (!spawn(std::move(task))) {
    // The runtime has stopped: the item stays as it was.
    entry->job = std::move(*owned);
    let_go_counters(*entry, *entry->job);
    entry->state = TransferState::Waiting{};
    locked.running.erase(id);
    may_start(locked, *entry);
    touch(locked, *entry);
  }
}

asio::awaitable<std::optional<TransferLot>> Queue::item_lot(ItemJob& job, TrashGesture gesture,
                                                         Bytes subject) {
  if (job.lot) co_return job.lot.copied();
  job.lot = co_await link_->open_lot(gesture, std::move(subject));
  co_return job.lot.copied();
}

// --- Rounds -------------------------------------------------------------------------

std::vector<TransferItem> Queue::gather_leaving() {
  struct Ref {
    std::weak_ptr<Queue> receiver;
    std::uint64_t id = 0;
    std::uint64_t receiving = 0;
  };
  std::vector<Ref> refs;
  {
    std::lock_guard lock(mutex_);
    if (locked_.leaving.empty()) return {};
    for (const LeavingCopy& copy : locked_.leaving)
      refs.push_back({copy.receiver, copy.id, copy.receiving_id});
  }
  // One receiving queue's lock at a time, none of this queue's.
  std::vector<std::pair<std::uint64_t, std::optional<TransferItem>>> found;
  for (const Ref& ref : refs) {
    std::optional<TransferItem> view;
    auto receiver = ref.receiver.lock();
    if (receiver && receiver.get() != this) {
      std::lock_guard lock(receiver->mutex_);
      if (const QueueEntry* entry = find(receiver->locked_, ref.receiving))
        view = item_view(*entry);
    }
    found.emplace_back(ref.id, std::move(view));
  }
  std::vector<TransferItem> views;
  std::lock_guard lock(mutex_);
  for (LeavingCopy& copy : locked_.leaving) {
    auto seen = std::find_if(found.begin(), found.end(),
                             [&](const auto& pair) { return pair.first == copy.id; });
    if (seen != found.end() && seen->second) {
      copy.last_view = seen->second;
    } else if (copy.last_view && copy.last_view->state.active()) {
      // The receiving queue no longer has the item.
      copy.last_view->state = TransferState::Cancelled{};
    }
    TransferItem view;
    if (copy.last_view) {
      view = *copy.last_view;
      view.result.reset();
      view.result_remote.reset();
    } else {
      view.name = names::text(paths::last_name(copy.source));
      view.from = names::text(copy.source);
      view.state = TransferState::Cancelled{};
    }
    view.direction = Direction::ToOtherServer;
    view.peer = copy.receiver_name;
    view.remote = copy.source;
    view.id = copy.id;
    view.batch = copy.batch;
    views.push_back(std::move(view));
  }
  return views;
}

bool Queue::anything_running() {
  std::vector<std::pair<std::weak_ptr<Queue>, std::uint64_t>> receivers;
  {
    std::lock_guard lock(mutex_);
    for (const std::uint64_t id : locked_.running) {
      const QueueEntry* entry = find(locked_, id);
      if (entry && entry->state.is<TransferState::Running>()) return true;
    }
    for (const LeavingCopy& copy : locked_.leaving)
      receivers.emplace_back(copy.receiver, copy.receiving_id);
  }
  for (auto& [weak, receiving] : receivers) {
    auto receiver = weak.lock();
    if (!receiver || receiver.get() == this) continue;
    std::lock_guard lock(receiver->mutex_);
    const QueueEntry* entry = find(receiver->locked_, receiving);
    if (entry && entry->state.is<TransferState::Running>()) return true;
  }
  return false;
}

void Queue::push_round() {
  auto leaving = gather_leaving();
  std::optional<QueueSnapshot> pushed;
  std::vector<ServerWrite> writes;
  {
    std::lock_guard lock(mutex_);
    const Clock::Instant now = clock_->now();
    // Only an item whose task runs can be running; the others' samples
    // went when their tasks did.
    for (const std::uint64_t id : locked_.running) {
      QueueEntry* entry = find(locked_, id);
      if (!entry) continue;
      if (entry->state.is<TransferState::Running>()) {
        add_sample(entry->samples, RateSample{now, entry->counter->done()});
      } else {
        entry->samples = RateSamples();
      }
    }
    QueueSnapshot snapshot = snapshot_locked(locked_, std::move(leaving));
    writes = std::exchange(locked_.writes, {});
    if (!locked_.last_pushed || *locked_.last_pushed != snapshot) {
      std::optional<TransfersNotice> notice;
      if (locked_.last_pushed) notice = fold_notice(*locked_.last_pushed, snapshot);
      locked_.last_pushed = snapshot;
      snapshot.ended = std::move(notice);
      pushed = std::move(snapshot);
    }
  }
  if (!listener_) return;
  if (!writes.empty()) listener_->wrote(std::move(writes));
  if (pushed) listener_->transfers(std::move(*pushed));
}

asio::awaitable<void> push_loop(std::shared_ptr<Queue> queue) {
  for (;;) {
    // Taken before the look, so that a poke after it still wakes the wait.
    auto next = queue->bell_.next_change();
    if (queue->closed_) co_return;
    const bool changed = queue->changed_.exchange(false);
    if (changed || queue->anything_running()) {
      queue->push_round();
      co_await queue->clock_->pause(PROGRESS_INTERVAL);
      continue;
    }
    if (!next) co_return;
    co_await signals::cancelled(*next);
  }
}

}  // namespace tessaly::queue
