#include "api/session.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "api/gesture.h"

#include "api/constants.h"
#include "api/transfer_queue.h"
#include "browse/browser.h"
#include "journal/journal.h"
#include "paths/paths.h"
#include "session/changes.h"
#include "session/counting.h"
#include "session/domains.h"
#include "session/favourites.h"
#include "session/gestures.h"
#include "session/shared.h"
#include "ssh/commands.h"

namespace tessaly {

Session::Session(std::shared_ptr<session::Shared> shared, std::uint64_t window)
    : shared_(std::move(shared)),
      window_(window),
      browser_(std::make_shared<browse::Browser>(shared_->cache(), window)) {
  // The window may reach its browser directly: the browser itself has the
  // setting recorded. Held weakly, as the session holds its browsers.
  std::weak_ptr<session::Shared> weak = shared_;
  browser_->set_show_hidden_recorder([weak](bool show) {
    if (auto shared = weak.lock()) session::record_show_hidden(shared, show);
  });
  browse::Browser::DomainLookup lookup;
  lookup.domain_of = [weak](BytesView path) -> std::optional<Domain> {
    auto shared = weak.lock();
    if (!shared) return std::nullopt;
    return domains::domain_of_path(*shared->domains(), path);
  };
  lookup.web_address = [weak](BytesView path) -> std::optional<WebAddress> {
    auto shared = weak.lock();
    if (!shared) return std::nullopt;
    return domains::web_address(*shared->domains(), shared->cache(), path);
  };
  browser_->set_domain_lookup(std::move(lookup));
  shared_->add_browser(browser_);
}

Session::~Session() { close(); }

SessionState Session::state() const { return shared_->state(); }

std::shared_ptr<TransferQueue> Session::transfers() const {
  auto questions =
      std::dynamic_pointer_cast<asker::ConflictQuestions>(shared_->questions_of(window_));
  return std::make_shared<TransferQueue>(shared_, std::move(questions));
}

std::string Session::connection() const { return shared_->id(); }

bool Session::read_only() const { return session::stored_read_only(*shared_); }

Bytes Session::trash_folder() const { return paths::trash_folder(shared_->home()); }

Bytes Session::real_path(BytesView path) const { return shared_->home_pair().real_of(path); }

std::string Session::problem_details(const Problem& problem) const {
  const ssh::ServerInfo server = shared_->server();
  std::string connection_line;
  if (auto stored = shared_->store()->connection(shared_->id()))
    connection_line = stored->host + ":" + std::to_string(stored->port);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
  std::string text = problem_message(problem).details;
  text.append("\nserver: ").append(connection_line).append(" ").append(server.software);
  text.append(" kex=").append(server.kex).append(" cipher=").append(server.cipher);
  text.append(" mac=").append(server.mac).append(" key=").append(server.host_key_algorithm);
  text.append(" ").append(server.fingerprint);
  text.append("\ncore: ").append(core_version()).append(" at ").append(std::to_string(seconds));
  return journal::with_home_hidden(std::move(text), shared_->home());
}

ssh::ServerInfo Session::server() const { return shared_->server(); }

Bytes Session::home() const { return shared_->home(); }

std::optional<std::string> Session::shell_talk() const {
  auto live = shared_->live();
  if (!live) return std::nullopt;
  return live->ssh->shell_talk();
}

Bytes Session::opening_folder() const { return shared_->opening_folder(); }

std::optional<SignedInBy> Session::signed_in_by() const {
  auto live = shared_->live();
  if (!live) return std::nullopt;
  return live->ssh->signed_in_by();
}

void Session::reconnect_now() { shared_->send_to_loop({session::LoopMessage::ReconnectNow{}}); }

void Session::retry() {
  shared_->send_to_loop({session::LoopMessage::Retry{shared_->questions_of(window_)}});
}

void Session::close() {
  if (released_.exchange(true)) return;
  shared_->leave(window_);
}

asio::awaitable<void> Session::apply_changes(Changes changes) {
  auto shared = shared_;
  co_await session::apply_changes(*shared, std::move(changes));
}

asio::awaitable<void> Session::refresh_paths(std::vector<Bytes> paths) {
  auto shared = shared_;
  co_await session::refresh_paths(*shared, std::move(paths));
}

void Session::set_show_hidden(bool show) { browser_->set_show_hidden(show); }

DeletePlan Session::plan_delete(const std::vector<Bytes>& paths) const {
  return session::plan_delete(*shared_, paths);
}

DeletePlan Session::plan_empty(BytesView folder) const {
  return session::plan_empty(*shared_, folder);
}

std::optional<Problem> Session::empty_refused(BytesView folder) const {
  return session::empty_refused(*shared_, folder);
}

std::vector<SensitiveItem> Session::sensitive(const std::vector<Bytes>& paths) const {
  return session::sensitive(*shared_, paths);
}

std::vector<bool> Session::visitors_reach(const std::vector<Bytes>& paths) const {
  return session::visitors_reach(*shared_, paths);
}

asio::awaitable<DeletePlan> Session::count_delete(std::vector<Bytes> paths,
                                                  std::shared_ptr<Cancellation> cancel) {
  auto shared = shared_;
  // A path the server cannot be asked about is counted as the cache knows it.
  for (const Bytes& path : paths)
    if (browse::refused_path(path)) co_return session::plan_delete(*shared, paths);
  co_return co_await session::count_delete(shared, std::move(paths), std::move(cancel),
                                           operations::folder_weigher());
}

asio::awaitable<DeletePlan> Session::count_empty(Bytes folder,
                                                 std::shared_ptr<Cancellation> cancel) {
  auto shared = shared_;
  if (browse::refused_path(folder)) co_return session::plan_empty(*shared, folder);
  co_return co_await session::count_empty(shared, std::move(folder), std::move(cancel),
                                          operations::folder_weigher());
}

// --- Web domains ---------------------------------------------------------------

std::vector<Domain> Session::domains() const {
  return domains::session_domains(*shared_->domains());
}

std::optional<Domain> Session::domain_of(BytesView path) const {
  return domains::domain_of_path(*shared_->domains(), path);
}

std::optional<WebAddress> Session::web_address(BytesView path) const {
  return domains::web_address(*shared_->domains(), shared_->cache(), path);
}

namespace {

api::Body<Domain> associate_body(std::shared_ptr<session::Shared> shared, Bytes folder,
                                 std::string url) {
  return [shared, folder, url]() { return session::associate_domain(shared, folder, url); };
}

api::Body<void> dissociate_body(std::shared_ptr<session::Shared> shared, Bytes folder) {
  return [shared, folder]() { return session::dissociate_domain(shared, folder); };
}

api::Body<Domain> repair_body(std::shared_ptr<session::Shared> shared, Bytes folder) {
  return [shared, folder]() { return session::repair_domain(shared, folder); };
}

api::Body<WitnessReport> test_body(std::shared_ptr<session::Shared> shared, Bytes folder,
                                   std::string url, const std::shared_ptr<Cancellation>& cancel) {
  return [shared, folder, url, node = Cancellation::node_or_new(cancel)]() {
    return session::test_domain(shared, folder, url, node);
  };
}

api::Body<ServerTools> tools_body(std::shared_ptr<session::Shared> shared) {
  return [shared]() { return session::tools(shared); };
}

api::Body<void> install_key_body(std::shared_ptr<session::Shared> shared, std::string key) {
  return [shared, key]() { return session::install_public_key(shared, key); };
}

api::Body<Bytes> make_folder_body(std::shared_ptr<session::Shared> shared, Bytes folder,
                                  std::string name) {
  return [shared, folder, name]() { return session::make_folder(shared, folder, name); };
}

api::Body<Bytes> create_file_body(std::shared_ptr<session::Shared> shared, Bytes folder,
                                  std::string name) {
  return [shared, folder, name]() { return session::create_text_file(shared, folder, name); };
}

api::Body<Bytes> rename_body(std::shared_ptr<session::Shared> shared, Bytes path,
                             std::string name) {
  return [shared, path, name]() { return session::rename(shared, path, name); };
}

api::Body<ItemInfo> info_body(std::shared_ptr<session::Shared> shared, Bytes path) {
  return [shared, path]() { return session::info(shared, path); };
}

api::Body<FolderSize> folder_size_body(std::shared_ptr<session::Shared> shared, Bytes path,
                                       const std::shared_ptr<Cancellation>& cancel) {
  return [shared, path, node = Cancellation::node_or_new(cancel)]() {
    return session::folder_size(shared, path, node);
  };
}

}  // namespace

namespace api {

bool refuses_writes(const session::Shared& shared) { return session::stored_read_only(shared); }

Runtime& runtime_of(const session::Shared& shared) { return shared.runtime(); }

}  // namespace api

using api::Guard;

asio::awaitable<Result<Domain>> Session::associate_domain(Bytes folder, std::string url) {
  return api::awaited(shared_, Guard::ReadOnly, associate_body(shared_, folder, url), {folder});
}

asio::awaitable<Result<void>> Session::dissociate_domain(Bytes folder) {
  return api::awaited(shared_, Guard::ReadOnly, dissociate_body(shared_, folder), {folder});
}

asio::awaitable<Result<Domain>> Session::repair_domain(Bytes folder) {
  return api::awaited(shared_, Guard::ReadOnly, repair_body(shared_, folder), {folder});
}

asio::awaitable<Result<WitnessReport>> Session::test_domain(Bytes folder, std::string url,
                                                            std::shared_ptr<Cancellation> cancel) {
  return api::awaited(shared_, Guard::None, test_body(shared_, folder, url, cancel), {folder});
}

void Session::associate_domain(Bytes folder, std::string url, api::Completion<Domain> done) {
  api::completed(shared_, Guard::ReadOnly, associate_body(shared_, folder, url), std::move(done),
                 {folder});
}

void Session::dissociate_domain(Bytes folder, api::Completion<void> done) {
  api::completed(shared_, Guard::ReadOnly, dissociate_body(shared_, folder), std::move(done),
                 {folder});
}

void Session::repair_domain(Bytes folder, api::Completion<Domain> done) {
  api::completed(shared_, Guard::ReadOnly, repair_body(shared_, folder), std::move(done), {folder});
}

void Session::test_domain(Bytes folder, std::string url, std::shared_ptr<Cancellation> cancel,
                          api::Completion<WitnessReport> done) {
  api::completed(shared_, Guard::None, test_body(shared_, folder, url, cancel), std::move(done),
                 {folder});
}

// --- The server and its account ----------------------------------------------

asio::awaitable<Result<ServerTools>> Session::tools() {
  return api::awaited(shared_, Guard::None, tools_body(shared_));
}

asio::awaitable<Result<void>> Session::install_public_key(std::string public_key) {
  return api::awaited(shared_, Guard::None, install_key_body(shared_, std::move(public_key)));
}

void Session::tools(api::Completion<ServerTools> done) {
  api::completed(shared_, Guard::None, tools_body(shared_), std::move(done));
}

void Session::install_public_key(std::string public_key, api::Completion<void> done) {
  api::completed(shared_, Guard::None, install_key_body(shared_, std::move(public_key)),
                 std::move(done));
}

// --- Making and renaming items ----------------------------------------------------

asio::awaitable<Result<Bytes>> Session::make_folder(Bytes folder, std::string name) {
  return api::awaited(shared_, Guard::ReadOnly, make_folder_body(shared_, folder, name), {folder});
}

asio::awaitable<Result<Bytes>> Session::create_text_file(Bytes folder, std::string name) {
  return api::awaited(shared_, Guard::ReadOnly, create_file_body(shared_, folder, name), {folder});
}

asio::awaitable<Result<Bytes>> Session::rename(Bytes path, std::string name) {
  return api::awaited(shared_, Guard::ReadOnly, rename_body(shared_, path, name), {path});
}

void Session::make_folder(Bytes folder, std::string name, api::Completion<Bytes> done) {
  api::completed(shared_, Guard::ReadOnly, make_folder_body(shared_, folder, name), std::move(done),
                 {folder});
}

void Session::create_text_file(Bytes folder, std::string name, api::Completion<Bytes> done) {
  api::completed(shared_, Guard::ReadOnly, create_file_body(shared_, folder, name), std::move(done),
                 {folder});
}

void Session::rename(Bytes path, std::string name, api::Completion<Bytes> done) {
  api::completed(shared_, Guard::ReadOnly, rename_body(shared_, path, name), std::move(done), {path});
}

// --- What an item is ------------------------------------------------------------

asio::awaitable<Result<ItemInfo>> Session::info(Bytes path) {
  return api::awaited(shared_, Guard::None, info_body(shared_, path), {path});
}

asio::awaitable<Result<FolderSize>> Session::folder_size(Bytes path,
                                                         std::shared_ptr<Cancellation> cancel) {
  return api::awaited(shared_, Guard::None, folder_size_body(shared_, path, cancel), {path});
}

void Session::info(Bytes path, api::Completion<ItemInfo> done) {
  api::completed(shared_, Guard::None, info_body(shared_, path), std::move(done), {path});
}

void Session::folder_size(Bytes path, std::shared_ptr<Cancellation> cancel,
                          api::Completion<FolderSize> done) {
  api::completed(shared_, Guard::None, folder_size_body(shared_, path, cancel), std::move(done),
                 {path});
}

}  // namespace tessaly

namespace tessaly {

// --- What the window keeps in its connection ------------------------------------

namespace {

api::Body<void> bookmarks_body(std::shared_ptr<session::Shared> shared,
                               std::vector<Bookmark> bookmarks) {
  return [shared, bookmarks]() { return session::set_bookmarks(shared, bookmarks); };
}

// The store and the connection are taken when the call is made.
api::Body<void> last_folder_body(const session::Shared& shared, Bytes folder) {
  return [store = shared.store(), id = shared.id(), folder]() {
    return session::set_last_folder(store, id, folder);
  };
}

}  // namespace

asio::awaitable<Result<void>> Session::set_bookmarks(std::vector<Bookmark> bookmarks) {
  return api::awaited(shared_, api::Guard::None, bookmarks_body(shared_, std::move(bookmarks)));
}

asio::awaitable<Result<void>> Session::set_last_folder(Bytes folder) {
  return api::awaited(shared_, api::Guard::None, last_folder_body(*shared_, std::move(folder)));
}

void Session::set_bookmarks(std::vector<Bookmark> bookmarks, api::Completion<void> done) {
  api::completed(shared_, api::Guard::None, bookmarks_body(shared_, std::move(bookmarks)),
                 std::move(done));
}

void Session::set_last_folder(Bytes folder, api::Completion<void> done) {
  api::completed(shared_, api::Guard::None, last_folder_body(*shared_, std::move(folder)),
                 std::move(done));
}

std::string Session::suggest_name(BytesView folder, std::string_view base, bool is_folder) const {
  return browse::suggest_name(shared_->cache(), folder, base, is_folder);
}

}  // namespace tessaly
