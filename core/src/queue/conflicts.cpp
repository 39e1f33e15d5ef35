// Names already there, settled per gesture before its items start: the
// looks at both sides, the local names of a download gesture, and the
// gesture's task that applies its rule or asks its window.
#include "queue/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include "local/local.h"
#include "names/names.h"
#include "paths/paths.h"
#include "queue/items.h"
#include "queue/queue.h"

namespace tessaly::queue {
namespace fs = std::filesystem;

// --- The queue's records, for the check -------------------------------------------

std::vector<std::pair<std::uint64_t, ItemRequest>> Queue::requests_of(
    const std::vector<std::uint64_t>& items) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::uint64_t, ItemRequest>> requests;
  requests.reserve(items.size());
  for (std::uint64_t id : items) {
    const QueueEntry* entry = find(locked_, id);
    if (entry && holds_job(*entry)) requests.emplace_back(id, request_of(*entry));
  }
  return requests;
}

bool Queue::awaits_decision(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const QueueEntry* entry = find(locked_, id);
  return entry && holds_job(*entry) && !decision_of(*entry) &&
         (entry->state.is<TransferState::Waiting>() || entry->state.is<TransferState::Asking>());
}

Conflicts Queue::batch_rule(std::uint64_t batch) {
  std::lock_guard lock(mutex_);
  auto found = locked_.batches.find(batch);
  if (found == locked_.batches.end()) return Conflicts::Ask;
  if (const auto& all = found->second.for_all) {
    switch (*all) {
      case ConflictChoice::Replace: return Conflicts::Replace;
      case ConflictChoice::Skip: return Conflicts::Skip;
      case ConflictChoice::KeepBoth: return Conflicts::KeepBoth;
    }
  }
  return found->second.rule;
}

std::optional<std::pair<Queue::Asker, ByteCounter>> Queue::start_asking(std::uint64_t batch,
                                                                        std::uint64_t id) {
  std::optional<std::pair<Asker, ByteCounter>> asking;
  {
    std::lock_guard lock(mutex_);
    auto found = locked_.batches.find(batch);
    QueueEntry* entry = find(locked_, id);
    if (found == locked_.batches.end() || !entry || !entry->state.is<TransferState::Waiting>())
      return std::nullopt;
    entry->state = TransferState::Asking{};
    touch(locked_, *entry);
    asking.emplace(found->second.asker, counter_of(*entry));
  }
  poke();
  return asking;
}

void Queue::set_for_all(std::uint64_t batch, ConflictChoice choice) {
  std::lock_guard lock(mutex_);
  auto found = locked_.batches.find(batch);
  if (found != locked_.batches.end()) found->second.for_all = choice;
}

void Queue::rename_download(std::uint64_t id, std::string name) {
  {
    std::lock_guard lock(mutex_);
    QueueEntry* entry = find(locked_, id);
    if (!entry || !holds_job(*entry)) return;
    ItemJob& job = job_of(*entry);
    auto* download = std::get_if<DownloadRequest>(&job.request);
    if (!download || download->name == name) return;
    job.renamed_self = Renamed{names::text(download->path), name};
    download->name = std::move(name);
  }
  poke();
}

void Queue::leave_same_name(std::uint64_t id, std::string path) {
  {
    std::lock_guard lock(mutex_);
    QueueEntry* entry = find(locked_, id);
    if (!entry || !holds_job(*entry)) return;
    ItemJob& job = job_of(*entry);
    if (job.walk) return;
    Walk walk;
    walk.tables.skipped.push_back(Skipped{std::move(path), {SkipReason::SameNameOnServer{}}});
    job.walk = std::move(walk);
  }
  poke();
}

namespace conflicts {
namespace {

asio::awaitable<std::optional<std::optional<ConflictAnswer>>> answer_or_cancel(
    std::shared_ptr<asker::ConflictQuestions> asker, ConflictQuestion question,
    const ByteCounter& counter);

}  // namespace
}  // namespace conflicts

asio::awaitable<std::optional<ConflictChoice>> Queue::ask_untrashed(std::uint64_t id,
                                                                    ConflictQuestion question) {
  const auto decided = [this, id]() -> std::optional<std::optional<ConflictChoice>> {
    std::lock_guard lock(mutex_);
    QueueEntry* entry = find(locked_, id);
    if (!entry) return std::optional<ConflictChoice>();
    auto batch = locked_.batches.find(entry->batch);
    if (batch == locked_.batches.end() || !batch->second.asker)
      return std::optional<ConflictChoice>();
    if (batch->second.untrashed_for_all) return batch->second.untrashed_for_all;
    return std::nullopt;
  };
  if (auto known = decided()) co_return *known;
  auto turn = co_await untrashed_asking_->acquire();
  // An answer for all may have come while this one waited its turn.
  if (auto known = decided()) co_return *known;
  Asker asker;
  ByteCounter counter;
  std::uint64_t batch = 0;
  TransferState before;
  {
    std::lock_guard lock(mutex_);
    QueueEntry* entry = find(locked_, id);
    if (!entry || !entry->state.active() || entry->stopped) co_return std::nullopt;
    auto found = locked_.batches.find(entry->batch);
    if (found == locked_.batches.end()) co_return std::nullopt;
    asker = found->second.asker;
    counter = entry->counter;
    batch = entry->batch;
    before = entry->state;
    entry->state = TransferState::Asking{};
    touch(locked_, *entry);
  }
  poke();
  question.item = id;
  auto answer = co_await conflicts::answer_or_cancel(asker, std::move(question), counter);
  set_item_state(id, before);
  if (!answer || !*answer) co_return std::nullopt;
  if ((*answer)->for_all) {
    std::lock_guard lock(mutex_);
    auto found = locked_.batches.find(batch);
    if (found != locked_.batches.end()) found->second.untrashed_for_all = (*answer)->choice;
  }
  co_return (*answer)->choice;
}

namespace conflicts {
namespace {

// Name and folder of a server path, trailing '/' cut.
void name_and_folder(ItemSummary& summary, BytesView path) {
  const Bytes trimmed = paths::trim(path);
  summary.name = names::text(paths::last_name(trimmed));
  summary.folder = names::text(paths::parent(trimmed));
}

ItemSummary from_attrs(BytesView path, const std::optional<sftp::Attrs>& attrs) {
  ItemSummary summary;
  name_and_folder(summary, path);
  if (!attrs) return summary;
  switch (sftp::item_type(attrs->permissions)) {
    case sftp::ItemType::Folder: summary.kind = EntryKind::Folder; break;
    case sftp::ItemType::File:
    case sftp::ItemType::Unknown: summary.kind = EntryKind::File; break;
    default: summary.kind = EntryKind::Other; break;
  }
  summary.size = attrs->size.value_or(0);
  if (attrs->mtime) summary.modified = *attrs->mtime;
  return summary;
}

// The answer to a question, or none once the item is cancelled first. The
// question waits in a task of its own so that a cancel ends this at once.
asio::awaitable<std::optional<std::optional<ConflictAnswer>>> answer_or_cancel(
    std::shared_ptr<asker::ConflictQuestions> asker, ConflictQuestion question,
    const ByteCounter& counter) {
  struct Answered {
    std::mutex mutex;
    std::optional<ConflictAnswer> answer;
  };
  auto answered = std::make_shared<Answered>();
  auto done = signals::CancelNode::make(counter);
  auto asking = [asker, question, answered, done]() -> asio::awaitable<void> {
    std::optional<ConflictAnswer> answer;
    try {
      if (asker) answer = co_await asker->conflict(question);
    } catch (const std::exception&) {
      answer.reset();
    }
    {
      std::lock_guard lock(answered->mutex);
      answered->answer = answer;
    }
    done->cancel();
  };
  asio::co_spawn(co_await asio::this_coro::executor, std::move(asking), asio::detached);
  co_await signals::until_cancelled(done);
  if (counter->is_cancelled()) co_return std::nullopt;
  std::lock_guard lock(answered->mutex);
  co_return answered->answer;
}

// The item and every later one still undecided end Cancelled.
void cancel_rest(Queue& queue, const std::vector<std::uint64_t>& ids, std::size_t from) {
  for (std::size_t i = from; i < ids.size(); ++i)
    if (queue.awaits_decision(ids[i])) queue.cancel(ids[i]);
}

Bytes remote_path(const ItemRequest& request) {
  if (const auto* upload = std::get_if<UploadRequest>(&request))
    return paths::join(upload->folder, upload->name);
  if (const auto* download = std::get_if<DownloadRequest>(&request)) return download->path;
  const auto& copy = std::get<CopyRequest>(request);
  return paths::join(copy.folder, copy.name);
}

struct Record {
  std::uint64_t item = 0;
  ItemSummary incoming;
  std::optional<ItemSummary> existing;
};

// What the looks at the items' sides keep from one slice of a gesture to
// the next: the server names an upload's items take, and the names a
// download's items take on this computer.
struct SideState {
  std::set<Bytes> destinations;
  std::map<std::uint64_t, std::string> renames;
};

// The requests of the gesture's items from `from` on, at most `count` of
// them, that still hold their job: the check reads the queue a slice at a
// time and holds no copy of every request of a gesture of thousands.
using Requests = std::vector<std::pair<std::uint64_t, ItemRequest>>;
Requests requests_from(Queue& queue, const std::vector<std::uint64_t>& items, std::size_t from,
                       std::size_t count) {
  const std::size_t upto = std::min(items.size(), from + count);
  if (from >= upto) return {};
  return queue.requests_of(std::vector<std::uint64_t>(items.begin() + static_cast<std::ptrdiff_t>(from),
                                                      items.begin() + static_cast<std::ptrdiff_t>(upto)));
}

// The names a download gesture's items take on this computer. Which of them
// take another name than their own hangs on their names alone; only those
// are looked at on the server first, since a folder takes its number after
// its whole name.
asio::awaitable<Result<std::map<std::uint64_t, std::string>>> download_names(
    Queue& queue, sftp::SftpClient& sftp, const std::vector<std::uint64_t>& items,
    std::size_t chunk) {
  std::vector<DownloadName> downloads;
  downloads.reserve(items.size());
  std::string folder;
  for (std::size_t from = 0; from < items.size(); from += chunk) {
    for (const auto& [id, request] : requests_from(queue, items, from, chunk)) {
      const auto& download = std::get<DownloadRequest>(request);
      if (folder.empty()) folder = download.folder;
      downloads.push_back(DownloadName{id, paths::last_name(paths::trim(download.path)), false});
    }
  }
  const bool case_blind = local::case_blind(folder);
  auto renames = local_names(downloads, case_blind);
  if (renames.empty()) co_return renames;
  std::vector<std::uint64_t> ids;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    if (!renames.contains(downloads[i].item)) continue;
    ids.push_back(downloads[i].item);
    at.push_back(i);
  }
  std::vector<Bytes> renamed;
  std::vector<std::size_t> found_at;
  const Requests requests = queue.requests_of(ids);
  for (std::size_t i = 0, j = 0; i < ids.size() && j < requests.size(); ++i) {
    if (requests[j].first != ids[i]) continue;
    renamed.push_back(std::get<DownloadRequest>(requests[j++].second).path);
    found_at.push_back(at[i]);
  }
  auto found = co_await summaries(sftp, renamed);
  if (!found) co_return fail(found.error());
  for (std::size_t i = 0; i < found_at.size(); ++i)
    downloads[found_at[i]].folder = (*found)[i] && (*found)[i]->kind == EntryKind::Folder;
  co_return local_names(downloads, case_blind);
}

// The two sides of each item of a slice of the gesture; a problem is a cut
// of this server's connection (the other server's is told here, and gives
// no records).
asio::awaitable<Result<std::optional<std::vector<Record>>>> sides(
    Queue& queue, sftp::SftpClient& sftp,
    const std::vector<std::pair<std::uint64_t, ItemRequest>>& jobs, SideState& state) {
  std::vector<Record> records;
  const ItemRequest& first = jobs.front().second;
  std::vector<Bytes> paths;
  for (const auto& [id, request] : jobs) paths.push_back(remote_path(request));

  if (std::holds_alternative<UploadRequest>(first)) {
    auto found = co_await summaries(sftp, paths);
    if (!found) co_return fail(found.error());
    // Two local names of the gesture that reach the server as one: the
    // later one is left, and says so.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const auto& upload = std::get<UploadRequest>(jobs[i].second);
      if (!state.destinations.insert(paths[i]).second) {
        queue.leave_same_name(jobs[i].first, names::utf8_lossy(upload.local));
        queue.decide(jobs[i].first, ConflictChoice::Replace);
        continue;
      }
      records.push_back(Record{jobs[i].first, local_summary(upload.local), (*found)[i]});
    }
    co_return records;
  }

  if (std::holds_alternative<DownloadRequest>(first)) {
    auto found = co_await summaries(sftp, paths);
    if (!found) co_return fail(found.error());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const auto& download = std::get<DownloadRequest>(jobs[i].second);
      std::string name = download.name;
      if (auto renamed = state.renames.find(jobs[i].first); renamed != state.renames.end()) {
        name = renamed->second;
        queue.rename_download(jobs[i].first, name);
      }
      const std::string local = (fs::path(download.folder) / name).string();
      Record record;
      record.item = jobs[i].first;
      record.incoming = (*found)[i] ? *(*found)[i] : queue::server_summary(paths[i]);
      if (local_taken(local)) record.existing = local_summary(local);
      records.push_back(std::move(record));
    }
    co_return records;
  }

  // A copy from another server: both servers looked at, at once.
  const auto& copy = std::get<CopyRequest>(first);
  const std::shared_ptr<QueueLink> other_link = copy.source;
  std::vector<std::uint64_t> ids;
  for (const auto& job : jobs) ids.push_back(job.first);
  Connection other = other_link ? other_link->connection() : nullptr;
  if (!other) {
    Result<Connection> waited = fail(Problem::lost("the session is closed"));
    if (other_link) waited = co_await other_link->wait_connected();
    if (!waited) {
      queue.fail_undecided(ids, waited.error());
      co_return std::nullopt;
    }
    other = *waited;
  }
  std::vector<Bytes> sources;
  for (const auto& job : jobs) sources.push_back(std::get<CopyRequest>(job.second).path);
  auto here = co_await summaries(sftp, paths);
  auto there = co_await summaries(*other->work, sources);
  if (!there) {
    if (there.error().connection_gone()) other_link->connection_lost(other, there.error());
    co_return std::nullopt;
  }
  if (!here) co_return fail(here.error());
  for (std::size_t i = 0; i < jobs.size(); ++i)
    records.push_back(Record{jobs[i].first,
                             (*there)[i] ? *(*there)[i] : queue::server_summary(sources[i]),
                             (*here)[i]});
  co_return records;
}

ConflictAction action_of(const ItemRequest& request) {
  if (std::holds_alternative<UploadRequest>(request)) return ConflictAction::Upload;
  if (std::holds_alternative<DownloadRequest>(request)) return ConflictAction::Download;
  return ConflictAction::Copy;
}

// The sides of a gesture's items are looked at in slices, the first small
// and each next one larger, so that the first items of thousands start at
// once while the rest are looked at.
constexpr std::size_t FIRST_SLICE = 16;
constexpr std::size_t LARGEST_SLICE = 4096;

// The records of the next slice of the gesture's items from `known` on
// (all that are left when `all`), appended; false when the other server of
// a copy gave none.
asio::awaitable<Result<bool>> learn_sides(Queue& queue, sftp::SftpClient& sftp,
                                          const std::vector<std::uint64_t>& items, SideState& state,
                                          std::deque<Record>& records, std::size_t& known,
                                          std::size_t& slice, bool all) {
  const std::size_t count = all ? items.size() - known : slice;
  slice = std::min(LARGEST_SLICE, slice * 2);
  const Requests part = requests_from(queue, items, known, count);
  known = std::min(items.size(), known + count);
  if (part.empty()) co_return true;
  auto found = co_await sides(queue, sftp, part, state);
  if (!found) co_return fail(found.error());
  if (!*found) co_return false;
  for (Record& record : **found) records.push_back(std::move(record));
  co_return true;
}

// One pass over the items on the session's client. The records of the
// items decided go at once: a gesture of thousands keeps those of a slice
// or two, unless a question counts every conflict after it.
asio::awaitable<Result<void>> ask_for_names(const std::shared_ptr<Queue>& queue,
                                            sftp::SftpClient& sftp, std::uint64_t batch,
                                            const std::vector<std::uint64_t>& items) {
  std::optional<ConflictAction> action;
  for (std::size_t from = 0; !action && from < items.size(); from += LARGEST_SLICE) {
    const Requests some = requests_from(*queue, items, from, LARGEST_SLICE);
    if (!some.empty()) action = action_of(some.front().second);
  }
  if (!action) co_return Result<void>{};
  SideState state;
  if (*action == ConflictAction::Download) {
    auto renames = co_await download_names(*queue, sftp, items, LARGEST_SLICE);
    if (!renames) co_return fail(renames.error());
    state.renames = std::move(*renames);
  }
  std::deque<Record> records;
  std::size_t known = 0;
  // A copy looks at both servers at once, for all its items.
  std::size_t slice = *action == ConflictAction::Copy ? items.size() : FIRST_SLICE;
  for (;; records.pop_front()) {
    while (records.empty() && known < items.size()) {
      auto learned = co_await learn_sides(*queue, sftp, items, state, records, known, slice, false);
      if (!learned) co_return fail(learned.error());
      if (!*learned) co_return Result<void>{};
    }
    if (records.empty()) break;
    const Record& record = records.front();
    if (!queue->awaits_decision(record.item)) continue;
    if (!record.existing) {
      queue->decide(record.item, ConflictChoice::Replace);
      continue;
    }
    const bool kinds_differ =
        (record.incoming.kind == EntryKind::Folder) != (record.existing->kind == EntryKind::Folder);
    const Conflicts rule = queue->batch_rule(batch);
    if (rule == Conflicts::Skip) {
      queue->decide(record.item, ConflictChoice::Skip);
      continue;
    }
    if (rule == Conflicts::KeepBoth) {
      queue->decide(record.item, ConflictChoice::KeepBoth);
      continue;
    }
    if (rule == Conflicts::Replace && !kinds_differ) {
      queue->decide(record.item, ConflictChoice::Replace);
      continue;
    }
    // A question counts the conflicts after it: every item is looked at
    // first.
    if (known < items.size()) {
      auto learned = co_await learn_sides(*queue, sftp, items, state, records, known, slice, true);
      if (!learned) co_return fail(learned.error());
      if (!*learned) co_return Result<void>{};
    }
    const Record& asked = records.front();
    ConflictQuestion question;
    question.item = asked.item;
    question.action = *action;
    question.existing = *asked.existing;
    question.incoming = asked.incoming;
    for (std::size_t j = 1; j < records.size(); ++j)
      if (records[j].existing && queue->awaits_decision(records[j].item)) ++question.remaining;
    question.can_replace = !kinds_differ;
    auto asking = queue->start_asking(batch, asked.item);
    if (!asking) continue;
    auto answer = co_await answer_or_cancel(asking->first, question, asking->second);
    if (!answer) continue;  // the item was cancelled meanwhile
    if (!*answer || ((*answer)->choice == ConflictChoice::Replace && !question.can_replace)) {
      std::vector<std::uint64_t> order;
      for (const Record& each : records) order.push_back(each.item);
      cancel_rest(*queue, order, 0);
      co_return Result<void>{};
    }
    if ((*answer)->for_all) queue->set_for_all(batch, (*answer)->choice);
    queue->decide(asked.item, (*answer)->choice);
  }
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<std::optional<ItemSummary>>> server_summary(sftp::SftpClient& client,
                                                                   Bytes path) {
  std::vector<Bytes> one;
  one.push_back(std::move(path));
  auto found = co_await summaries(client, std::move(one));
  if (!found) co_return fail(found.error());
  co_return std::move(found->front());
}

asio::awaitable<Result<std::vector<std::optional<ItemSummary>>>> summaries(
    sftp::SftpClient& client, std::vector<Bytes> paths) {
  auto looked = co_await client.lstat_all(paths);
  if (!looked) co_return fail(looked.error());
  std::vector<std::optional<ItemSummary>> found(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Result<sftp::Attrs>& attrs = (*looked)[i];
    if (!attrs) {
      if (attrs.error().connection_gone()) co_return fail(attrs.error());
      continue;  // nothing there
    }
    if (sftp::item_type(attrs->permissions) != sftp::ItemType::Link) {
      found[i] = from_attrs(paths[i], *attrs);
      continue;
    }
    // A link is told by what it leads to, and where it says it leads.
    auto facts = co_await client.link_facts(paths[i]);
    if (!facts.target && facts.target.error().connection_gone())
      co_return fail(facts.target.error());
    if (!facts.written && facts.written.error().connection_gone())
      co_return fail(facts.written.error());
    std::optional<sftp::Attrs> target;
    if (facts.target) target = *facts.target;
    ItemSummary summary = from_attrs(paths[i], target);
    if (facts.written) summary.link_target = names::text(*facts.written);
    found[i] = std::move(summary);
  }
  co_return found;
}

bool local_taken(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

ItemSummary local_summary(const std::string& path) {
  ItemSummary summary;
  const fs::path p = path;
  summary.name = names::utf8_lossy(local::file_name(p));
  summary.folder = names::utf8_lossy(p.parent_path().native());
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    summary.kind = S_ISDIR(info.st_mode)   ? EntryKind::Folder
                   : S_ISREG(info.st_mode) ? EntryKind::File
                                           : EntryKind::Other;
    summary.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (info.st_mtime >= 0) summary.modified = static_cast<std::int64_t>(info.st_mtime);
  }
  std::error_code ec;
  if (fs::is_symlink(p, ec)) {
    const fs::path target = fs::read_symlink(p, ec);
    if (!ec) summary.link_target = names::utf8_lossy(target.native());
  }
  return summary;
}

std::map<std::uint64_t, std::string> local_names(const std::vector<DownloadName>& downloads,
                                                 bool case_blind) {
  std::vector<const DownloadName*> order;
  for (const auto& download : downloads) order.push_back(&download);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    const bool ca = names::is_composed(a->name);
    const bool cb = names::is_composed(b->name);
    if (ca != cb) return ca;
    return a->name < b->name;
  });
  // The keys of every name, sorted: when no two are one, every item keeps
  // its own name, and the set of those used is never made.
  std::vector<std::string> taken;
  taken.reserve(order.size());
  for (const auto* download : order) taken.push_back(names::disk_key(names::text(download->name), case_blind));
  std::sort(taken.begin(), taken.end());
  std::map<std::uint64_t, std::string> renames;
  if (std::adjacent_find(taken.begin(), taken.end()) == taken.end()) return renames;
  std::set<std::string> used;
  for (const auto* download : order) {
    const std::string local = names::text(download->name);
    if (used.insert(names::disk_key(local, case_blind)).second) continue;
    // Keyed by item: two items of one name (from two server folders) both
    // arrive, each under a name of its own.
    for (std::uint64_t n = 2;; ++n) {
      std::string candidate = names::numbered(local, n, download->folder);
      const std::string key = names::disk_key(candidate, case_blind);
      if (std::binary_search(taken.begin(), taken.end(), key) || used.contains(key)) continue;
      used.insert(key);
      renames[download->item] = std::move(candidate);
      break;
    }
  }
  return renames;
}

asio::awaitable<void> check_batch(std::shared_ptr<Queue> queue, std::uint64_t batch) {
  // Checks that fail one after another end the items after as many
  // resumptions as the worker allows an item; one that gets through starts
  // the count again.
  std::uint32_t failures = 0;
  for (;;) {
    const std::vector<std::uint64_t> items = queue->undecided_items(batch);
    if (items.empty()) co_return;
    Connection connection = queue->link()->connection();
    if (!connection) {
      auto waited = co_await queue->link()->wait_connected();
      if (!waited) {
        queue->fail_undecided(items, waited.error());
        continue;
      }
      connection = *waited;
    }
    Result<void> pass;
    try {
      pass = co_await ask_for_names(queue, *connection->work, batch, items);
    } catch (const std::exception& e) {
      pass = fail(Problem::lost(e.what()));
    }
    std::optional<Problem> problem;
    if (pass) {
      // A pass that decided nothing (the other server of a copy did not
      // answer) counts as a failure too, so that the check always ends.
      if (queue->undecided_items(batch) != items) {
        failures = 0;
        continue;
      }
      problem = Problem::lost("the names at the destination could not be looked at");
    } else {
      problem = pass.error();
      queue->link()->connection_lost(connection, *problem);
    }
    if (++failures > RETRIES) {
      queue->fail_undecided(queue->undecided_items(batch), *problem);
      (void)queue->undecided_items(batch);
      co_return;
    }
  }
}

}  // namespace conflicts
}  // namespace tessaly::queue
