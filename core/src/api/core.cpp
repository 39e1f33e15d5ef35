#include "api/core.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "local/local.h"
#include "store/keys.h"
#include "names/names.h"
#include "session/after_connect.h"
#include "session/domains.h"
#include "session/observers.h"
#include "session/shared.h"
#include "session/trash.h"
#include "connect/connect.h"
#include "sftp/replies.h"

namespace tessaly {
namespace {

// The user's ".ssh" folder: in the home folder that HOME names, else in the
// one of the user's account, for HOME is not set in every environment that
// starts a program; relative when neither gives one.
std::filesystem::path ssh_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".ssh";
  if (auto account = local::account_home()) return std::filesystem::path(*account) / ".ssh";
  return ".ssh";
}

}  // namespace

Core::Core(api::Runtime& rt, std::shared_ptr<Store> store, ssh::Timings timings)
    : rt_(rt), store_(std::move(store)), timings_(std::move(timings)) {}

asio::awaitable<Result<std::shared_ptr<Core>>> Core::open(
    api::Runtime& rt, std::filesystem::path app_folder, std::filesystem::path downloads,
    std::shared_ptr<platform::Platform> platform, ssh::Timings timings) {
  auto store = co_await Store::open(rt, std::move(app_folder), std::move(downloads), ssh_folder(),
                                    std::move(platform));
  if (!store) co_return fail(store.error());
  co_return std::make_shared<Core>(rt, std::move(*store), std::move(timings));
}

void Core::open(std::filesystem::path app_folder, std::filesystem::path downloads,
                std::shared_ptr<platform::Platform> platform,
                api::Completion<std::shared_ptr<Core>> done) {
  struct Opening {
    std::filesystem::path app_folder, downloads;
    std::shared_ptr<platform::Platform> platform;
  };
  auto given = std::make_shared<Opening>(
      Opening{std::move(app_folder), std::move(downloads), std::move(platform)});
  auto body = [given]() -> asio::awaitable<Result<std::shared_ptr<Core>>> {
    // Named: g++ 12 cannot build a default argument's list inside a co_await.
    ssh::Timings timings;
    co_return co_await Core::open(api::runtime(), given->app_folder, given->downloads,
                                  given->platform, std::move(timings));
  };
  api::call<std::shared_ptr<Core>>(std::move(body), std::move(done));
}

ssh::Timings Core::timings() const {
  std::lock_guard lock(timings_mutex_);
  return timings_;
}

std::shared_ptr<session::Shared> Core::session_of(const std::string& id) {
  std::lock_guard lock(sessions_mutex_);
  std::erase_if(sessions_, [](const auto& entry) { return entry.second.expired(); });
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  auto shared = found->second.lock();
  if (!shared || shared->closing() || shared->state().is<SessionState::Closed>()) return nullptr;
  return shared;
}

std::shared_ptr<signals::AsyncLock> Core::opening_lock_of(const std::string& id) {
  std::lock_guard lock(sessions_mutex_);
  auto& opening = openings_[id];
  if (!opening) opening = std::make_shared<signals::AsyncLock>();
  return opening;
}

void Core::open_session(std::string connection, std::shared_ptr<asker::Asker> asker,
                        std::shared_ptr<SessionObserver> observer,
                        api::Completion<std::shared_ptr<Session>> done) {
  auto self = shared_from_this();
  auto body = [self, connection = std::move(connection), asker = std::move(asker),
               observer = std::move(observer)]() -> asio::awaitable<Result<std::shared_ptr<Session>>> {
    auto opened = co_await self->open_session_task(connection, asker, observer);
    if (!opened) self->journal_->note_problem(opened.error());
    co_return opened;
  };
  api::call<std::shared_ptr<Session>>(rt_, std::move(body), std::move(done));
}

asio::awaitable<Result<std::shared_ptr<Session>>> Core::open_session_task(
    std::string connection, std::shared_ptr<asker::Asker> asker,
    std::shared_ptr<SessionObserver> observer) {
  auto opening = opening_lock_of(connection);
  auto guard = co_await opening->acquire();
  std::shared_ptr<asker::Questions> questions =
      std::make_shared<asker::AskerHandle>(std::move(asker));
  if (auto open = session_of(connection)) {
    auto window = open->add_window(observer, questions);
    // A session that began closing meanwhile is no session to join.
    if (window) co_return std::make_shared<Session>(std::move(open), *window);
  }
  co_return co_await make_session(connection, std::move(questions), std::move(observer));
}

asio::awaitable<Result<std::shared_ptr<Session>>> Core::make_session(
    const std::string& id, std::shared_ptr<asker::Questions> questions,
    std::shared_ptr<SessionObserver> observer) {
  auto stored = store_->connection(id);
  if (!stored) co_return fail(Problem::ConnectionUnknown{id});
  const ssh::Timings timings = this->timings();
  auto connector = std::make_shared<connect::Connector>(store_, timings, id);

  auto started = session::ObserversThread::start(timings.doorbell);
  if (!started.thread || started.thread->ended())
    co_return fail(Problem::lost("the observers thread could not start"));
  session::Shared::Parts parts{id,        store_, journal_, timings, connector,
                               std::move(started.thread), started.sender, rt_.executor()};
  auto shared = std::make_shared<session::Shared>(std::move(parts));
  shared->start_cache(rt_, stored->show_hidden, timings.listing_age);
  session::install_domains(shared, rt_);
  auto window = shared->add_window(std::move(observer), questions);
  if (!window) co_return fail(window.error());

  auto live = co_await session::after_connect(connector, questions, 1);
  if (!live) {
    shared->publish_state({SessionState::Closed{}});
    shared->observers().send({session::ObserverMessage::Stop{}});
    co_return fail(live.error());
  }
  shared->install_connection(*live);
  auto loop = [shared]() -> asio::awaitable<void> { co_await session::run_state_loop(shared); };
  asio::co_spawn(shared->mailbox()->executor(), std::move(loop), asio::detached);
  shared->publish_state({SessionState::Ready{}});

  // Stored paths written in the shell's form of the home move to its real
  // form, and every window hears of the changed record.
  const PwdForm pair = shared->home_pair();
  if (!pair.real.empty() && pair.real != pair.pwd) {
    auto rebased = co_await store_->rebase_connection(id, pair);
    if (!rebased) {
      journal_->note_problem(rebased.error());
    } else if (*rebased) {
      shared->tell_connection_changed(**rebased);
    }
  }

  Connection record = store_->connection(id).value_or(*stored);
  std::optional<Bytes> opening_folder = record.start_folder;
  if (!opening_folder && record.domain_folders.size() == 1) {
    auto status = co_await (*live)->work->stat(record.domain_folders[0]);
    if (status && sftp::item_type(status->permissions) == sftp::ItemType::Folder)
      opening_folder = record.domain_folders[0];
  }
  shared->set_opening_folder(std::move(opening_folder));

  {
    std::lock_guard lock(sessions_mutex_);
    sessions_[id] = shared;
  }
  // Only a new server session purges its trash; windows that join find it
  // purged.
  session::start_trash(shared, rt_);
  (void)co_await store_->update_connection(id, std::nullopt);
  co_return std::make_shared<Session>(std::move(shared), *window);
}

void Core::set_programs(std::string rsync, std::string relay) {
  std::lock_guard lock(programs_mutex_);
  programs_ = Programs{std::move(rsync), std::move(relay)};
}

std::optional<Core::Programs> Core::programs() const {
  std::lock_guard lock(programs_mutex_);
  return programs_;
}

std::string Core::download_folder() const {
  auto chosen = store_->settings().download_folder;
  // An empty setting names no folder: downloads would land in the
  // process's working folder.
  if (chosen && !chosen->empty()) return *chosen;
  return names::utf8_lossy(store_->downloads().native());
}

EditorChoice Core::editor_for(std::string_view name) const {
  return store_->settings().editor_for(name);
}

std::string Core::free_key_file() const { return store_keys::free_key_file(store_->ssh_folder()); }

}  // namespace tessaly
