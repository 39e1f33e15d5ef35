#include "session/edits.h"

#include <string>
#include <utility>

#include "browse/cache.h"
#include "edit/edit_paths.h"
#include "queue/queue.h"
#include "session/observers.h"
#include "session/shared.h"

namespace tessaly::session {

Result<void> check_edit_id(std::string_view id) {
  if (edit::is_edit_id(id)) return {};
  return fail(Problem::Local{std::string(id), LocalIssue::Other, std::string(NO_SUCH_EDIT)});
}

namespace {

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
        auto shared = shared_.lock();
        if (!shared || shared->closing()) break;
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
  parts.queue = edit::queue_of([weak]() -> std::shared_ptr<queue::Queue> {
    auto held = weak.lock();
    return held ? held->queue() : nullptr;
  });
  parts.listener = make_edit_listener(shared);
  return edit::editing_folder(std::move(parts));
}

std::shared_ptr<edit::EditHost> make_edit_host(const std::shared_ptr<Shared>& shared,
                                               EditFetch fetch) {
  return std::make_shared<SessionEditHost>(shared, std::move(fetch));
}

}  // namespace tessaly::session
