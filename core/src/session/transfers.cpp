/*
 * Joins a session to its transfer queue. make_queue builds both ends: the link, through which the
 * queue asks the session for connections, commands, the local trash and answers to conflicts, and
 * the listener, through which it reports snapshots and writes on the server. Each end keeps a weak
 * pointer to the session and locks it when needed, so a call that comes after the session is gone
 * gets an empty answer or an error, or does nothing. Reported writes go on to the folder cache and
 * a background refresh, arriving paths to the site checks.
 */
#include "session/transfers.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "browse/folder_key.h"
#include "domains/session_domains.h"
#include "domains/site_checks.h"
#include "operations/commands/commands.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "queue/queue.h"
#include "runtime/constants.h"
#include "runtime/runtime.h"
#include "session/changes.h"
#include "session/domains.h"
#include "session/links.h"
#include "session/partials_left.h"
#include "session/relay.h"
#include "session/shared.h"
#include "session/sync_runs.h"
#include "store/sync_points.h"
#include "transfer/transfer.h"

namespace tessaly::session {
namespace {

// Ties a partial's hold to the life of the note given to the queue: destroying the note destroys
// the hold.
class Writing final : public queue::WritingNote {
 public:
  explicit Writing(PartialHold hold) : hold_(std::move(hold)) {}

 private:
  PartialHold hold_;
};

class SessionQueueLink final : public queue::QueueLink {
 public:
  explicit SessionQueueLink(const std::shared_ptr<Shared>& shared)
      : shared_(shared),
        link_(shared),
        partials_(shared->store() ? PartialsLeft::of(shared->store()->app_folder(), shared->id())
                                  : nullptr) {}

  queue::Connection connection() const override { return link_.connection(); }

  asio::awaitable<Result<queue::Connection>> wait_connected() const override {
    co_return co_await link_.wait_connected();
  }

  void connection_lost(const queue::Connection& used, const Problem& problem) const override {
    link_.report(used, problem);
  }

  // A null note means that nothing is held: either the session is gone or hold_partial gave no
  // hold for this folder and name.
  std::unique_ptr<queue::WritingNote> mark_writing(BytesView path) const override {
    auto shared = shared_.lock();
    if (!shared) return nullptr;
    auto [folder, name] = paths::folder_and_name(path);
    auto hold = shared->hold_partial(folder, name);
    if (!hold) return nullptr;
    return std::make_unique<Writing>(std::move(*hold));
  }

  asio::awaitable<std::optional<queue::RsyncSetup>> relay() const override {
    auto shared = shared_.lock();
    if (!shared) co_return std::nullopt;
    co_return co_await rsync_setup(std::move(shared));
  }

  asio::awaitable<std::optional<std::uint32_t>> new_file_rights() const override {
    auto shared = shared_.lock();
    if (!shared) co_return std::nullopt;
    auto live = shared->live();
    if (!live) co_return std::nullopt;
    // Captures the ssh connection that is live now, and runs only if the session's tools cell is
    // still empty; a success kept earlier answers without a new probe.
    ToolsCell::Probe probe = [ssh = live->ssh]() { return commands::probe_server(ssh); };
    auto tools = co_await shared->tools().get(std::move(probe));
    if (!tools) co_return std::nullopt;
    co_return commands::new_file_rights(*tools);
  }

  asio::awaitable<Result<ssh::ShellOutput>> run_command(Bytes command) const override {
    // The cancel node is made on the spot and not handed back, so the queue has no means of
    // cancelling the command through this call.
    co_return co_await link_.run_shell(std::move(command), signals::CancelNode::make());
  }

  void relist(BytesView path) const override { link_.relist(path); }

  void sync_ended(std::string point, SyncResult result) const override {
    auto shared = shared_.lock();
    if (!shared) return;
    // The session is held weakly: a run that ended with its session is
    // still recorded, and then tells nobody. What the run sent is no longer
    // to send: the point is counted again at once.
    auto note = [session = shared_, store = shared->store(), id = shared->id(),
                 point = std::move(point), result]() -> asio::awaitable<void> {
      auto noted = co_await sync_points::note_run(*store, id, point, result);
      auto windows = session.lock();
      if (!windows) co_return;
      if (noted) windows->tell_connection_changed(std::move(*noted));
      // Reached even when recording the run failed. The point's last look time is forgotten first,
      // so a look that ended less than 30 seconds ago does not hold the new one back.
      look_at_point(windows, point);
    };
    shared->runtime().spawn(std::move(note), [](std::exception_ptr) {});
  }

  asio::awaitable<Result<void>> trash_local(std::string path) const override {
    auto shared = shared_.lock();
    auto platform = shared && shared->store() ? shared->store()->platform() : nullptr;
    if (!platform) co_return fail(Problem::Local{path, LocalIssue::Other, "no trash"});
    // The trash may put a question to the user: never on the runtime's
    // threads.
    auto putting = [platform, path]() -> Result<void> {
      platform::PlatformResult<void> put;
      // An exception from the platform's trash is turned into a failed result, so it reaches the
      // queue as a Local problem with its text, like a failure that was returned.
      try {
        put = platform->trash(path);
      } catch (const std::exception& e) {
        put = tl::unexpected(platform::PlatformError::failed(e.what()));
      }
      if (put) return {};
      const bool refused = put.error().kind == platform::PlatformError::Kind::Refused;
      return fail(Problem::Local{path, refused ? LocalIssue::NotAllowed : LocalIssue::Other,
                                 refused ? std::string("refused") : put.error().message});
    };
    co_return co_await api::on_blocking_pool(shared->runtime(), std::move(putting));
  }

  asio::awaitable<std::optional<ConflictAnswer>> ask_window(
      ConflictQuestion question) const override {
    // Declared outside the if below: the locked session is released when that statement ends, and
    // this pointer alone keeps the questions alive across the wait.
    std::shared_ptr<asker::ConflictQuestions> questions;
    // The session is not held while the question waits for its answer.
    if (auto shared = shared_.lock())
      questions = std::dynamic_pointer_cast<asker::ConflictQuestions>(shared->oldest_questions());
    // Also the case when the oldest questions are of a kind that cannot ask about conflicts, since
    // the cast then gives null.
    if (!questions) co_return std::nullopt;
    co_return co_await questions->conflict(std::move(question));
  }

  void note_problem(const Problem& problem) const override {
    auto shared = shared_.lock();
    if (shared && shared->journal()) shared->journal()->note_problem(problem, shared->home());
  }

  asio::awaitable<std::optional<queue::TransferLot>> open_lot(TrashGesture gesture,
                                                           Bytes subject) const override {
    co_return co_await link_.open_transfer_lot(gesture, std::move(subject));
  }

  asio::awaitable<void> finish_lot(queue::TransferLot lot,
                                   std::vector<queue::RemovedPath> removed) const override {
    co_await link_.finish_transfer_lot(std::move(lot), std::move(removed));
  }

  // Works without locking the session: the link has its own share of the record, so a partial left
  // by a cut is still noted once the session is gone.
  void partial_left(BytesView path, bool left) const override {
    if (partials_) partials_->note(path, left);
  }

  const std::shared_ptr<PartialsLeft>& partials() const { return partials_; }

 private:
  // Weak because the session is given the queue that is built with this link; a strong pointer
  // here would close a cycle of ownership.
  std::weak_ptr<Shared> shared_;
  SessionLink link_;
  // Null when the session had no store as the link was built; partials are then not noted, and
  // make_queue has none to remove.
  std::shared_ptr<PartialsLeft> partials_;
};

class SessionQueueListener final : public queue::QueueListener {
 public:
  explicit SessionQueueListener(const std::shared_ptr<Shared>& shared) : shared_(shared) {}

  void transfers(QueueSnapshot snapshot) override {
    // Each item that arrived on this server is told once; only an item
    // whose record changed since the last snapshot can have arrived.
    std::vector<Bytes> arrived;
    queue::MarksKeeper::Changes marks;
    {
      std::lock_guard lock(mutex_);
      for_each_change(
          last_, snapshot.items,
          [&](const TransferItem*, const TransferItem& item) {
            const bool here =
                item.direction == Direction::Upload || item.direction == Direction::FromOtherServer;
            const bool done = item.state.is<TransferState::Done>() ||
                              item.state.is<TransferState::DoneWithRemarks>();
            // The insert comes last in the condition on purpose. Upload 7 seen while running
            // leaves arrived_ alone; seen as Done it enters the set and its path is reported; a
            // later change of its record finds 7 there and adds nothing. Inserting before the done
            // test would use up that one report too early.
            if (here && done && arrived_.insert(item.id).second) arrived.push_back(item.remote);
          },
          [](const TransferItem&) {});
      // Replaced only after the comparison, which needs the records of the previous snapshot.
      last_ = snapshot.items;
      marks = marks_.update(snapshot);
    }
    // From here on mutex_ is released: it covers the comparison and the marks, not the calls into
    // the session. The history above is kept up even when the session is gone.
    auto shared = shared_.lock();
    if (!shared) return;
    if (!arrived.empty()) note_site_changes(shared, arrived);
    shared->tell_transfers(std::move(snapshot), marks);
  }

  void wrote(std::vector<queue::ServerWrite> writes) override {
    transfers_arrived(shared_, std::move(writes));
  }

  void arriving(std::vector<Bytes> paths) override {
    check_unanswered_paths(shared_, std::move(paths));
  }

 private:
  std::weak_ptr<Shared> shared_;
  std::mutex mutex_;
  std::set<std::uint64_t> arrived_;
  RecordList<TransferItem> last_;
  queue::MarksKeeper marks_;
};

}  // namespace

void refresh_in_background(const std::shared_ptr<Shared>& shared, std::vector<Bytes> paths) {
  if (!shared || paths.empty()) return;
  // The task holds the session strongly until it ends. It moves the paths out of its own capture,
  // hence mutable, and so is good for one run.
  auto refresh = [shared, paths = std::move(paths)]() mutable -> asio::awaitable<void> {
    // Asked when the task runs, not when it is started, as the connection may have gone in
    // between.
    if (!shared->live()) co_return;
    co_await refresh_paths(*shared, std::move(paths));
  };
  shared->runtime().spawn(std::move(refresh), [](std::exception_ptr) {});
}

void transfers_arrived(const std::weak_ptr<Shared>& session, std::vector<queue::ServerWrite> items) {
  auto shared = session.lock();
  // Without a cache neither the update nor the refresh below is done.
  if (!shared || !shared->cache()) return;
  std::vector<Bytes> written;
  for (auto& item : items) {
    // The partial name that the file was written under leaves its folder.
    auto [folder, name] = paths::folder_and_name(item.written);
    // For a file written as "/www/a.txt", the entry updated in "/www" is "a.txt" followed by the
    // partial suffix. Folders skip this step, but their paths are still refreshed.
    if (!name.empty() && !item.folder)
      browse::cache_update_path(shared->cache(), folder, name + partial_suffix());
    written.push_back(std::move(item.written));
  }
  refresh_in_background(shared, std::move(written));
}

void check_unanswered_paths(const std::weak_ptr<Shared>& session, std::vector<Bytes> paths) {
  auto shared = session.lock();
  if (!shared || paths.empty()) return;
  auto checks = shared->site_checks();
  if (!checks) return;
  std::vector<Bytes> folders;
  for (const Bytes& path : paths)
    if (auto domain = domains::domain_of_path(*shared->domains(), path))
      folders.push_back(browse::folder_key(domain->folder));
  // Sorted first because unique drops only equal neighbours: keys b, a, b become a, b, and a site
  // that receives many files is listed once.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  check_sites_now(*shared, checks, folders);
}

std::shared_ptr<queue::QueueLink> make_queue_link(const std::shared_ptr<Shared>& shared) {
  return std::make_shared<SessionQueueLink>(shared);
}

std::shared_ptr<queue::QueueListener> make_queue_listener(const std::shared_ptr<Shared>& shared) {
  return std::make_shared<SessionQueueListener>(shared);
}

void make_queue(const std::shared_ptr<Shared>& shared, std::shared_ptr<queue::Engines> engines) {
  queue::Queue::Parts parts;
  // An address, not a share of ownership: the runtime must stay alive for as long as the queue
  // uses it.
  parts.runtime = &shared->runtime();
  // Built directly and not with make_queue_link, which returns the base type: partials() is
  // declared on the concrete class. It is read before the link is moved into the parts.
  auto link = std::make_shared<SessionQueueLink>(shared);
  // What the cuts of an earlier session of the connection left.
  if (link->partials()) remove_partials_left(shared, link->partials());
  parts.link = std::move(link);
  parts.listener = make_queue_listener(shared);
  // Engines given by the caller take precedence; null selects the SFTP ones.
  parts.engines = engines ? std::move(engines) : transfer::sftp_engines();
  shared->set_queue(queue::Queue::make(std::move(parts)));
}

}  // namespace tessaly::session
