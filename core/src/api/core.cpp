/*
 * Answers the interface layer's calls on one store of records: it opens or joins server sessions,
 * saves records, tests connections, handles keys and brings in older data. An asynchronous method
 * of an open Core packs its arguments into a body and hands it to entry, which runs it on the
 * runtime, journals its problem where asked and passes the result to the completion. Sessions are
 * found through a map of weak pointers, so the map keeps none alive, and they are opened one at a
 * time. Mutexes guard the map, the timings and the helper programs.
 */
#include "api/core.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "api/recent.h"
#include "edit/kept_edits.h"
#include "local/local.h"
#include "store/keys.h"
#include "store/known_hosts.h"
#include "names/names.h"
#include "session/after_connect.h"
#include "session/domains.h"
#include "session/observers.h"
#include "session/relay.h"
#include "session/shared.h"
#include "session/trash.h"
#include "session/transfers.h"
#include "connect/connect.h"
#include "sftp/replies.h"
#include "usage/usage.h"

namespace tessaly {
namespace {

// The user's ".ssh" folder: in the home folder that HOME names, else in the
// one of the user's account, for HOME is not set in every environment that
// starts a program; relative when neither gives one.
std::filesystem::path ssh_folder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as not set; joined as it stands, it would give a relative path.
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
  // What earlier runs left for their own use only; a failure here leaves it
  // for the next opening.
  auto tidy = [app = (*store)->app_folder()] {
    // With an error_code the removal reports a failed deletion instead of throwing it, so the kept
    // edits are still cleaned afterwards.
    std::error_code ignored;
    std::filesystem::remove_all(app / Store::PREVIEW_FOLDER, ignored);
    edit::clean_kept_edits(app / Store::EDITING_FOLDER);
    return true;
  };
  // Awaited before the Core is made, so no session of this Core can be putting files into these
  // folders while they are cleared.
  try {
    (void)co_await api::on_blocking_pool(rt, std::move(tidy));
  } catch (...) {
  }
  co_return std::make_shared<Core>(rt, std::move(*store), std::move(timings));
}

// The form for callers outside a coroutine. It runs on the process's own runtime with default
// timings, and goes to api::call directly because there is no Core yet, and so no journal, for
// entry to use.
void Core::open(std::filesystem::path app_folder, std::filesystem::path downloads,
                std::shared_ptr<platform::Platform> platform,
                api::Completion<std::shared_ptr<Core>> done) {
  struct Opening {
    std::filesystem::path app_folder, downloads;
    std::shared_ptr<platform::Platform> platform;
  };
  // Held on the heap so that the closure and any copy of it share one set of arguments for as long
  // as the coroutine reads them.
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

// Wraps the body so that its problem is journaled, when noted says so, before the completion gets
// the result. The wrapper captures the journal but not the Core: a body that uses the Core must
// hold it itself, as open_session and save_connection do with shared_from_this.
template <class T, class Body>
void Core::entry(Noted noted, Body body, api::Completion<T> done) {
  auto framed = [journal = journal_, noted,
                 body = std::move(body)]() mutable -> asio::awaitable<Result<T>> {
    // The body stays in this closure while it is awaited. A coroutine lambda reads its captures
    // from the closure object, not from its own frame, so letting the body go earlier would leave
    // it reading freed memory.
    Result<T> result = co_await body();
    if (!result && noted == Noted::Yes) journal->note_problem(result.error());
    co_return result;
  };
  api::call<T>(rt_, std::move(framed), std::move(done));
}

// Returns a copy, so that the caller keeps one consistent set after the lock is let go.
ssh::Timings Core::timings() const {
  std::lock_guard lock(timings_mutex_);
  return timings_;
}

// Finds the session that a new window may join, or null. Entries whose session is gone are swept
// out on each call, which keeps the map from growing. A session that is closing or Closed counts
// as absent, so that its connection gets a new one.
std::shared_ptr<session::Shared> Core::session_of(const std::string& id) {
  std::lock_guard lock(sessions_mutex_);
  std::erase_if(sessions_, [](const auto& entry) { return entry.second.expired(); });
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  // The last owner may let go between the sweep and this line, so the lock can still come back
  // null.
  auto shared = found->second.lock();
  if (!shared || shared->closing() || shared->state().is<SessionState::Closed>()) return nullptr;
  return shared;
}

void Core::open_session(std::string connection, std::shared_ptr<asker::Asker> asker,
                        std::shared_ptr<SessionObserver> observer,
                        api::Completion<std::shared_ptr<Session>> done) {
  // The body holds the Core itself, since the opening works on its members long after this method
  // has returned.
  auto body = [self = shared_from_this(), connection = std::move(connection),
               asker = std::move(asker), observer = std::move(observer)]() {
    return self->open_session_task(connection, asker, observer);
  };
  entry<std::shared_ptr<Session>>(Noted::Yes, std::move(body), std::move(done));
}

asio::awaitable<Result<std::shared_ptr<Session>>> Core::open_session_task(
    std::string connection, std::shared_ptr<asker::Asker> asker,
    std::shared_ptr<SessionObserver> observer) {
  // make_session enters its session in the map only near its end, so without this guard two calls
  // for one connection could both find none and sign in twice. The guard is one for all
  // connections: an opening waits until the one before it is done, the questions of its sign-in
  // included.
  auto guard = co_await opening_.acquire();
  std::shared_ptr<asker::Questions> questions =
      std::make_shared<asker::AskerHandle>(std::move(asker));
  if (auto open = session_of(connection)) {
    auto window = open->add_window(observer, questions);
    // A session that began closing meanwhile is no session to join.
    if (window) co_return std::make_shared<Session>(std::move(open), *window);
  }
  co_return co_await make_session(connection, std::move(questions), std::move(observer));
}

// Builds a session in a fixed order: its parts and queue, the first window, the sign-in, the state
// loop and, almost last, the entry in the map. Until that entry exists session_of cannot find the
// session, so no window joins a half-built one, and a failure on the way leaves nothing in the
// map.
asio::awaitable<Result<std::shared_ptr<Session>>> Core::make_session(
    const std::string& id, std::shared_ptr<asker::Questions> questions,
    std::shared_ptr<SessionObserver> observer) {
  // An unknown id fails here, before a thread is started or a question asked.
  auto stored = store_->connection(id);
  if (!stored) co_return fail(Problem::ConnectionUnknown{id});
  const ssh::Timings timings = this->timings();
  auto connector = std::make_shared<connect::Connector>(store_, timings, id);

  auto started = session::ObserversThread::start(timings.doorbell);
  if (!started.thread || started.thread->ended())
    co_return fail(Problem::lost("the observers thread could not start"));
  session::Shared::Parts parts{id,        store_, journal_, timings, connector,
                               std::move(started.thread), started.sender, &rt_};
  auto shared = std::make_shared<session::Shared>(std::move(parts));
  // The programs are looked up each time the session asks, so a later set_programs still counts.
  // The Core is held weakly: a session does not keep it alive, and once it is gone the answer is
  // that there are no programs.
  shared->relay_slot().set_programs([core = weak_from_this()]() -> std::optional<rsync::Programs> {
    auto held = core.lock();
    auto programs = held ? held->programs() : std::nullopt;
    if (!programs) return std::nullopt;
    return rsync::Programs{programs->rsync, programs->relay};
  });
  shared->start_cache(stored->show_hidden, timings.listing_age);
  session::install_domains(shared);
  session::make_queue(shared);
  session::install_edits(shared, store_->app_folder());
  co_await session::open_left_runs(shared);
  // The window joins before the sign-in, so that its observer is already in place for the states
  // published below, the Closed of a failed sign-in among them.
  auto window = shared->add_window(std::move(observer), questions);
  if (!window) co_return fail(window.error());

  auto live = co_await session::after_connect(connector, questions, 1);
  // The session was built before the sign-in, so a failure has to take it down again. Closed is
  // published before the observers are told to stop, so that the state goes out ahead of the end.
  if (!live) {
    shared->close_queue();
    shared->publish_state({SessionState::Closed{}});
    shared->observers().send({session::ObserverMessage::Stop{}});
    co_return fail(live.error());
  }
  // Installed before the loop starts and before Ready is published, so that whoever acts on Ready
  // finds a connection in place.
  shared->install_connection(*live);
  // The closure owns a reference, so the session lives at least as long as its state loop runs,
  // even when no window holds it any more. Nothing waits for the loop to end.
  auto loop = [shared]() -> asio::awaitable<void> { co_await session::run_state_loop(shared); };
  asio::co_spawn(shared->mailbox()->executor(), std::move(loop), asio::detached);
  shared->publish_state({SessionState::Ready{}});

  // Stored paths written in the shell's form of the home move to its real
  // form, and every window hears of the changed record.
  const PwdForm pair = shared->home_pair();
  // There is nothing to move when the real home is unknown or both forms are the same.
  if (!pair.real.empty() && pair.real != pair.pwd) {
    auto rebased = co_await store_->rebase_connection(id, pair);
    if (!rebased) {
      // A failed rewrite is only noted; the session opens all the same with the paths as they were
      // stored.
      journal_->note_problem(rebased.error());
    } else if (*rebased) {
      shared->tell_connection_changed(**rebased);
    }
  }

  // Read afresh because the rewrite above may have changed the paths. If the record was removed in
  // the meantime, the first reading serves.
  Connection record = store_->connection(id).value_or(*stored);
  session::load_confirmed_sites(*shared, record.confirmed_sites);
  std::optional<Bytes> opening_folder = record.start_folder;
  // A start folder in the record wins. Without one, a single domain folder is taken, provided that
  // the server says it is a folder. With two domain folders, or one that turns out to be a file,
  // the opening folder stays unset.
  if (!opening_folder && record.domain_folders.size() == 1) {
    auto status = co_await (*live)->work->stat(record.domain_folders[0]);
    if (status && sftp::item_type(status->permissions) == sftp::ItemType::Folder)
      opening_folder = record.domain_folders[0];
  }
  shared->set_opening_folder(std::move(opening_folder));

  {
    // The block ends before the next co_await: a std::mutex must be unlocked by the thread that
    // locked it, and a coroutine may resume on another.
    std::lock_guard lock(sessions_mutex_);
    // Assigned rather than inserted, because a closing session may still have its entry under this
    // id and would otherwise keep its place.
    sessions_[id] = shared;
  }
  // Only a new server session purges its trash; windows that join find it
  // purged.
  session::start_trash(shared, rt_);
  (void)co_await store_->update_connection(id, std::nullopt);
  co_return std::make_shared<Session>(std::move(shared), *window);
}

void Core::set_programs(std::string rsync, std::string relay) {
  // Both paths are replaced under one lock, so a reader never sees a new rsync beside an old
  // relay.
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

std::string Core::free_key_file() const {
  // The user's SSH folder, where the user's own tools find the key too.
  return store_keys::free_key_file(store_->ssh_folder());
}

std::vector<UnsentEdit> Core::unsent_edits(std::string_view connection) const {
  // Looks in the same folder that Core::open tidies, and does so on the caller's thread, not on
  // the blocking pool.
  return edit::unsent_edits(store_->app_folder() / Store::EDITING_FOLDER, connection);
}

// --- The store's records ------------------------------------------------------

std::vector<Connection> Core::connections() const {
  return store::sorted_by_name(store_->connections());
}

std::vector<KnownHost> Core::known_hosts() const {
  return known_hosts::sorted(store_->known_hosts());
}

std::optional<Connection> Core::connection(std::string_view id) const {
  return store_->connection(id);
}

std::vector<Connection> Core::recent_connections(std::string_view search) const {
  return api::recent(store_->connections(), search);
}

AddressGuess Core::parse_address(std::string_view text) const {
  return connections::parse_address(text);
}

std::vector<ConnectionField> Core::validate_connection(const Connection& connection) const {
  return store::validate_connection(*store_, connection);
}

// --- Asynchronous methods -------------------------------------------------------

void Core::save_connection(Connection connection, api::Completion<Connection> done) {
  // Holds the whole Core and not just the store, because the open session is looked up once the
  // save is done.
  auto body = [self = shared_from_this(),
               connection = std::move(connection)]() -> asio::awaitable<Result<Connection>> {
    auto saved = co_await self->store_->save_connection(connection);
    if (!saved) co_return saved;
    // Told before the call returns; the windows hear it on their thread.
    if (auto open = self->session_of(saved->id)) open->tell_connection_changed(*saved);
    co_return saved;
  };
  entry<Connection>(Noted::Yes, std::move(body), std::move(done));
}

void Core::duplicate_connection(std::string id, api::Completion<Connection> done) {
  // This lambda is no coroutine; it returns the one the store makes. The store and the id stay in
  // the closure, which entry holds until the result is in.
  auto body = [store = store_, id = std::move(id)]() { return store->duplicate_connection(id); };
  entry<Connection>(Noted::Yes, std::move(body), std::move(done));
}

void Core::remove_connection(std::string id, api::Completion<void> done) {
  auto body = [store = store_, id = std::move(id)]() { return store->remove_connection(id); };
  entry<void>(Noted::Yes, std::move(body), std::move(done));
}

void Core::forget_host(std::string host, std::uint16_t port, api::Completion<void> done) {
  auto body = [store = store_, host = std::move(host), port]() {
    return store->forget_host(host, port);
  };
  entry<void>(Noted::Yes, std::move(body), std::move(done));
}

void Core::set_settings(Settings settings, api::Completion<void> done) {
  auto body = [store = store_, settings = std::move(settings)]() {
    return store->save_settings(settings);
  };
  entry<void>(Noted::Yes, std::move(body), std::move(done));
}

void Core::remember_editor(std::string name, EditorChoice editor, api::Completion<bool> done) {
  auto body = [store = store_, name = std::move(name),
               editor = std::move(editor)]() -> asio::awaitable<Result<bool>> {
    auto key = settings::extension_of(name);
    // A name without an extension leaves nothing to file the choice under. The answer is then
    // false, which is no failure, and the settings are not touched.
    if (!key) co_return false;
    // Read and written in one turn of the settings file, so that a save of
    // the settings window in between is not written over.
    auto keep = [key = *key, editor](Settings& settings) -> Result<void> {
      // Names with the same extension share one entry, and the later choice replaces the earlier.
      settings.editors.insert_or_assign(key, editor);
      return {};
    };
    auto kept = co_await store->change_settings(std::move(keep));
    if (!kept) co_return fail(kept.error());
    co_return true;
  };
  entry<bool>(Noted::Yes, std::move(body), std::move(done));
}

void Core::test_connection(Connection connection, std::optional<std::string> secret,
                           std::shared_ptr<asker::Asker> asker, api::Completion<TestReport> done,
                           std::shared_ptr<Cancellation> cancel) {
  // The timings are copied when the call is made. The stop node is made here even for a caller
  // without a Cancellation, because api::test_connection reads its node without checking for null.
  auto body = [store = store_, copied = timings(), connection = std::move(connection),
               secret = std::move(secret), asker = std::move(asker),
               stop = Cancellation::node_or_new(cancel)]() {
    return api::test_connection(store, copied, connection, secret, asker, stop);
  };
  entry<TestReport>(Noted::Yes, std::move(body), std::move(done));
}

void Core::install_public_key(Connection connection, std::optional<std::string> secret,
                              std::shared_ptr<asker::Asker> asker, std::string public_key,
                              api::Completion<void> done) {
  auto body = [store = store_, copied = timings(), connection = std::move(connection),
               secret = std::move(secret), asker = std::move(asker),
               public_key = std::move(public_key)]() {
    return api::install_public_key(store, copied, connection, secret, asker, public_key);
  };
  entry<void>(Noted::Yes, std::move(body), std::move(done));
}

namespace {

// A blocking task that ended without an answer, as a problem of its file.
Problem failed_task(const std::string& file, std::exception_ptr error) {
  // Stands when there is no exception or when what was thrown is not a std::exception and so
  // carries no text.
  std::string message = "the task failed";
  try {
    // An exception_ptr cannot be read directly; throwing it again is the way to reach its message.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  return Problem::Local{file, LocalIssue::Other, message};
}

// Runs file work on the blocking pool; a task that throws fails on the file.
template <class T, class F>
asio::awaitable<Result<T>> file_work(api::Runtime& rt, std::string file, F work) {
  std::exception_ptr error;
  try {
    co_return co_await api::on_blocking_pool(rt, std::move(work));
  } catch (...) {
    error = std::current_exception();
  }
  co_return fail(failed_task(file, error));
}

}  // namespace

void Core::create_key(std::string file, std::optional<std::string> passphrase,
                      std::string comment, api::Completion<std::string> done) {
  // The file name is copied here, not moved, because the body below needs it too, to name the file
  // in a problem.
  auto work = [app = store_->app_folder(), ssh = store_->ssh_folder(), file,
               passphrase = std::move(passphrase),
               comment = std::move(comment)]() -> Result<std::string> {
    const std::filesystem::path path = file;
    const bool own = store::is_key_copy(app, path);
    // Whether the key is the app's own decides both the folder and the mode passed on below. The
    // app's keys folder or the user's SSH folder is made when missing; for a key anywhere else no
    // folder is made here.
    if (own) {
      if (auto error = local::make_private_folder(app / Store::KEYS_FOLDER))
        return fail(store::local_problem(app / Store::KEYS_FOLDER, error));
    } else if (path.parent_path().lexically_normal() == ssh.lexically_normal()) {
      // Made as OpenSSH makes it when it is missing; one already there
      // keeps the rights its user gave it.
      if (::mkdir(ssh.c_str(), local::PRIVATE_FOLDER_MODE) != 0 && errno != EEXIST)
        return fail(store::local_problem(ssh, std::error_code(errno, std::system_category())));
    }
    return store_keys::create_app_key(
        path, passphrase, comment,
        own ? local::PRIVATE_FILE_MODE : store_keys::PUBLIC_KEY_FILE_MODE);
  };
  // The runtime is captured by reference and so must outlive the call.
  auto body = [&rt = rt_, file = std::move(file), work = std::move(work)]() {
    return file_work<std::string>(rt, file, work);
  };
  entry<std::string>(Noted::Yes, std::move(body), std::move(done));
}

void Core::read_key(std::string file, api::Completion<UserKey> done) {
  auto body = [&rt = rt_, file = std::move(file)]() {
    auto work = [file] { return store_keys::read_key_file(file); };
    return file_work<UserKey>(rt, file, std::move(work));
  };
  // A file that cannot be read is reported to the caller alone and leaves no note in the journal.
  entry<UserKey>(Noted::No, std::move(body), std::move(done));
}

void Core::user_keys(api::Completion<std::vector<UserKey>> done) {
  auto body = [&rt = rt_, folder = store_->ssh_folder()]()
      -> asio::awaitable<Result<std::vector<UserKey>>> {
    auto work = [folder] { return Result<std::vector<UserKey>>(store_keys::list_keys(folder)); };
    auto listed = co_await file_work<std::vector<UserKey>>(rt, folder.string(), std::move(work));
    // A folder that cannot be read offers no key; that is no failure.
    if (!listed) co_return std::vector<UserKey>{};
    co_return listed;
  };
  entry<std::vector<UserKey>>(Noted::No, std::move(body), std::move(done));
}

void Core::has_secret(std::string id, SecretKind kind, api::Completion<bool> done) {
  auto body = [store = store_, id = std::move(id), kind]() -> asio::awaitable<Result<bool>> {
    // The secret itself is read to learn whether there is one, but only the yes or no leaves this
    // coroutine. A store that could not be asked is a failure and not a no.
    auto kept = co_await store->secret(id, kind);
    if (!kept) co_return fail(kept.error());
    co_return kept->has_value();
  };
  entry<bool>(Noted::No, std::move(body), std::move(done));
}

void Core::set_secret(std::string id, SecretKind kind, std::optional<std::string> secret,
                      api::Completion<void> done) {
  auto body = [store = store_, id = std::move(id), kind, secret = std::move(secret)]() {
    return store->set_secret(id, kind, secret);
  };
  entry<void>(Noted::Yes, std::move(body), std::move(done));
}

// --- The older version, the news and the launch count -------------------------

void Core::scan_legacy(std::string application_support, api::Completion<LegacyScan> done) {
  auto body = [&rt = rt_, store = store_, support = std::move(application_support)]()
      -> asio::awaitable<Result<LegacyScan>> {
    auto work = [store, support] {
      return Result<LegacyScan>(legacy::scan(*store, std::filesystem::path(support)));
    };
    // A failure ends here: the caller receives an empty scan as a success, so entry finds no
    // problem to note.
    auto scanned = co_await file_work<LegacyScan>(rt, support, std::move(work));
    if (scanned) co_return scanned;
    // A scan that could not finish found nothing; the folder it looked in
    // is still named.
    LegacyScan nothing;
    nothing.folder = names::utf8_lossy(
        legacy::older_settings_path(std::filesystem::path(support)).projects.native());
    co_return nothing;
  };
  entry<LegacyScan>(Noted::Yes, std::move(body), std::move(done));
}

void Core::read_legacy_file(std::string file, api::Completion<LegacyProject> done) {
  auto body = [&rt = rt_, store = store_, file = std::move(file)]() {
    auto work = [store, file]() -> Result<LegacyProject> {
      const LegacyProjectFile project = legacy::read_project(std::filesystem::path(file));
      // A project that could not be read carries its problem inside it. It becomes a failure here,
      // before a preview is made of it; anything thrown instead is turned into a problem by
      // file_work.
      if (const Problem* problem = project.problem()) return fail(*problem);
      return legacy::project_preview(*store, project);
    };
    return file_work<LegacyProject>(rt, file, std::move(work));
  };
  entry<LegacyProject>(Noted::No, std::move(body), std::move(done));
}

void Core::import_legacy(std::vector<std::string> projects, bool with_settings,
                         std::optional<std::string> application_support,
                         api::Completion<ImportReport> done) {
  auto body = [store = store_, projects = std::move(projects), with_settings,
               support = std::move(application_support)]() -> asio::awaitable<Result<ImportReport>> {
    // Stays empty when no folder was given, so that the import can tell this from a folder with an
    // empty name.
    std::optional<std::filesystem::path> folder;
    if (support) folder = std::filesystem::path(*support);
    co_return co_await import::import_projects(store, projects, with_settings, std::move(folder));
  };
  entry<ImportReport>(Noted::Yes, std::move(body), std::move(done));
}

void Core::news(NewsSource source, std::string language, api::Completion<News> done) {
  // The cache is the same one that news_seen works on, and the closure holds it, so it outlasts
  // the request.
  auto body = [cache = news_, store = store_, source = std::move(source),
               language = std::move(language)]() -> asio::awaitable<Result<News>> {
    co_return co_await cache->news(*store, source, language);
  };
  entry<News>(Noted::Yes, std::move(body), std::move(done));
}

void Core::news_seen(api::Completion<void> done) {
  auto body = [cache = news_, store = store_]() { return cache->seen(*store); };
  entry<void>(Noted::Yes, std::move(body), std::move(done));
}

void Core::count_use(UsageContext context, api::Completion<void> done) {
  auto body = [store = store_,
               context = std::move(context)]() -> asio::awaitable<Result<void>> {
    // No outcome is looked at, so the caller hears of success even when the use could not be
    // counted, unless something throws.
    co_await usage::count_use(*store, context, usage::address());
    co_return Result<void>{};
  };
  entry<void>(Noted::No, std::move(body), std::move(done));
}

}  // namespace tessaly
