/*
 * Joins the edits to one session: install_edits builds the edit context and gives the session a
 * hold on it, a finisher and the followers of moves and removals. An edit reaches the server
 * through SessionEditHost, which wraps the connection live at that moment in a SessionServer, and
 * its news goes back through SessionEditListener. These objects lock a weak `Shared` whenever they
 * need the session, since the session keeps the edits and a strong pointer back would form a
 * cycle.
 */
#include "session/edits.h"

#include <algorithm>
#include <string>
#include <utility>

#include "browse/cache.h"
#include "edit/edit_paths.h"
#include "queue/queue.h"
#include "session/observers.h"
#include "session/shared.h"
#include "transfer/transfer.h"

namespace tessaly::session {

Result<void> check_edit_id(std::string_view id) {
  if (edit::is_edit_id(id)) return {};
  return fail(Problem::Local{std::string(id), LocalIssue::Other, std::string(NO_SUCH_EDIT)});
}

namespace {

// Bound for its whole life to one live connection: once the session has reconnected, this object
// still speaks to the old connection, and a new one has to be taken from the host.
class SessionServer final : public edit::EditServer {
 public:
  SessionServer(std::weak_ptr<Shared> shared, std::shared_ptr<work::LiveConnection> live,
                EditFetch fetch)
      : shared_(std::move(shared)), live_(std::move(live)), fetch_(std::move(fetch)) {}

  asio::awaitable<Result<sftp::Attrs>> stat(Bytes path) override {
    co_return co_await live_->work->stat(std::move(path));
  }
  asio::awaitable<Result<std::uint64_t>> download(Bytes path, std::filesystem::path local,
                                                  signals::Node cancel) override {
    if (!fetch_) co_return fail(Problem::Refused{path, "not supported yet"});
    co_return co_await fetch_(live_, std::move(path), std::move(local), std::move(cancel));
  }
  void lost(const Problem& problem) override {
    // The generation tells the session which connection was cut, as another may have become the
    // live one by the time this runs.
    if (auto shared = shared_.lock()) shared->connection_lost(live_->generation, problem);
  }

 private:
  std::weak_ptr<Shared> shared_;
  std::shared_ptr<work::LiveConnection> live_;
  EditFetch fetch_;
};

class SessionEditHost final : public edit::EditHost {
 public:
  SessionEditHost(std::weak_ptr<Shared> shared, EditFetch fetch)
      : shared_(std::move(shared)), fetch_(std::move(fetch)) {}

  std::shared_ptr<edit::EditServer> current() const override {
    auto shared = shared_.lock();
    if (!shared) return nullptr;
    auto live = shared->live();
    if (!live) return nullptr;
    return std::make_shared<SessionServer>(shared_, std::move(live), fetch_);
  }

  asio::awaitable<Result<std::shared_ptr<edit::EditServer>>> wait_connected() const override {
    // Each round waits for the session's next state; the watch closes with
    // the session, so the rounds end with it.
    for (int round = 0; round < 1'000'000; ++round) {
      std::optional<signals::Node> next;
      {
        // The strong pointer lives only inside this block, so the wait further down does not keep
        // the session alive.
        auto shared = shared_.lock();
        if (!shared || shared->closing()) break;
        // Taken before current() is asked: a connection that comes up between that look and the
        // wait has then already fired this node, and the wait ends at once instead of missing it.
        next = shared->watch()->next_change();
      }
      if (auto server = current()) co_return server;
      if (!next) break;
      co_await signals::cancelled(*next);
    }
    co_return fail(Problem::lost("the session is closed"));
  }

 private:
  std::weak_ptr<Shared> shared_;
  EditFetch fetch_;
};

class SessionEditListener final : public edit::EditListener {
 public:
  explicit SessionEditListener(std::weak_ptr<Shared> shared) : shared_(std::move(shared)) {}

  void tell(EditStatus status, EditEvent event) override {
    auto shared = shared_.lock();
    if (!shared) return;
    const bool finished = std::holds_alternative<EditState::Finished>(status.state.value);
    // The row is marked before the message goes out, so a window that reads its rows on hearing it
    // finds the new mark. It also has to come before `status` is moved from below.
    if (shared->cache()) browse::set_edited(shared->cache(), status.path, !finished);
    shared->observers().send(
        {ObserverMessage::Call{observer_call::edit_changed(std::move(status), event)}});
  }

 private:
  std::weak_ptr<Shared> shared_;
};

}  // namespace

std::shared_ptr<edit::EditListener> make_edit_listener(const std::shared_ptr<Shared>& shared) {
  return std::make_shared<SessionEditListener>(shared);
}

std::shared_ptr<edit::SessionEdits> make_session_edits(const std::shared_ptr<Shared>& shared,
                                                       std::filesystem::path app_folder,
                                                       EditFetch fetch) {
  edit::SessionEdits::Parts parts;
  parts.runtime = &shared->runtime();
  parts.app_folder = std::move(app_folder);
  parts.connection = shared->id();
  parts.host = make_edit_host(shared, std::move(fetch));
  std::weak_ptr<Shared> weak = shared;
  // Looks the queue up when called rather than now, and gives null once the session is gone.
  parts.queue = edit::queue_of([weak]() -> std::shared_ptr<queue::Queue> {
    auto held = weak.lock();
    return held ? held->queue() : nullptr;
  });
  parts.listener = make_edit_listener(shared);
  return edit::editing_folder(std::move(parts));
}

asio::awaitable<Result<std::uint64_t>> engine_fetch(std::shared_ptr<work::LiveConnection> live,
                                                    Bytes path, std::filesystem::path local,
                                                    signals::Node cancel) {
  // The transfer needs the file's attributes, so they are asked for first; when that fails, the
  // error is returned before any transfer starts. `path` is moved only in the second call.
  auto attrs = co_await live->work->stat(path);
  if (!attrs) co_return fail(attrs.error());
  co_return co_await transfer::fetch_file(*live->work, std::move(path), std::move(*attrs),
                                          local.string(), true, std::move(cancel));
}

// A destructor cannot await, so each open edit gets a task of its own that holds the edit and can
// outlast this object. When the task cannot be spawned, the edit's watch is stopped directly. The
// empty handler drops whatever exception the task ends with, as nobody is left to hear it.
EditsHold::~EditsHold() {
  for (auto& open : edits_->edits()) {
    auto keep = [open]() -> asio::awaitable<void> { co_await edit::stop_and_keep(open); };
    if (!edits_->runtime().spawn(std::move(keep), [](std::exception_ptr) {})) edit::stop_watch(*open);
  }
}

namespace {

// Every edit finished at once, for a bounded time; those of them whose last
// saves did not go, as their records and copies now say. Kept edits of
// earlier sessions that were not taken up are the next opening's to offer.
asio::awaitable<std::vector<UnsentEdit>> finish_all(std::shared_ptr<edit::SessionEdits> edits) {
  // The identifiers are noted before the close, because afterwards the folder's listing alone
  // cannot tell this session's edits from those kept earlier.
  std::vector<std::string> ours;
  for (const auto& open : edits->edits()) ours.push_back(open->id());
  co_await edit::close_edits(edits);
  if (ours.empty()) co_return std::vector<UnsentEdit>{};
  auto listing = [edits] { return edit::unsent_edits(edits->edits_folder(), edits->connection()); };
  // The listing reads the disk, so it runs on the blocking pool and not on the thread that drives
  // the coroutines.
  std::vector<UnsentEdit> unsent = co_await api::on_blocking_pool(edits->runtime(), std::move(listing));
  // With A and B open at the close and A and Z listed as unsent, only A is returned: B is not in
  // the listing, and Z was not open here.
  std::erase_if(unsent, [&](const UnsentEdit& kept) {
    return std::find(ours.begin(), ours.end(), kept.id) == ours.end();
  });
  co_return unsent;
}

// The listener marks only the path an edit has now, so after a move the old path would stay marked
// as edited; this clears it for each pair that follow_move gives back.
asio::awaitable<void> follow_moved(std::weak_ptr<Shared> session,
                                   std::shared_ptr<edit::SessionEdits> edits, Renaming renaming) {
  auto moved = co_await edit::follow_move(edits, std::move(renaming.from), std::move(renaming.to));
  // The new paths were marked as their edits told the windows.
  auto shared = session.lock();
  // Locked only after the await, as the session may have ended while the move was being followed.
  if (!shared || !shared->cache()) co_return;
  for (const auto& [from, to] : moved) browse::set_edited(shared->cache(), from, false);
}

asio::awaitable<void> follow_removed(std::shared_ptr<edit::SessionEdits> edits, Bytes path) {
  co_await edit::follow_removal(std::move(edits), std::move(path));
}

}  // namespace

void install_edits(const std::shared_ptr<Shared>& shared, std::filesystem::path app_folder) {
  auto edits = make_session_edits(shared, std::move(app_folder), engine_fetch);
  // The hold is an object of its own because the finisher and the followers share `edits` too: the
  // stop of open edits hangs on the release of the hold, not on the last pointer to the edits.
  shared->set_edits(std::make_shared<EditsHold>(edits));
  shared->set_edits_finisher([edits]() { return finish_all(edits); });
  std::weak_ptr<Shared> weak = shared;
  EditFollowers followers;
  followers.moved = [weak, edits](Renaming renaming) {
    return follow_moved(weak, edits, std::move(renaming));
  };
  followers.removed = [edits](Bytes path) { return follow_removed(edits, std::move(path)); };
  shared->set_edit_followers(std::move(followers));
}

std::shared_ptr<edit::EditHost> make_edit_host(const std::shared_ptr<Shared>& shared,
                                               EditFetch fetch) {
  return std::make_shared<SessionEditHost>(shared, std::move(fetch));
}

}  // namespace tessaly::session
