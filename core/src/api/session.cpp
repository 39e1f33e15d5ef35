/*
 * Ties one window to the shared parts of its session. Construction wires a browser into those
 * parts; the quick calls read them directly, while the gestures are built as a body by a small
 * function here and run through api::awaited or api::completed, which check the named paths and
 * the read-only setting before the body starts. Both forms of a gesture use the same builder, but
 * guard and paths are written out in each. No body holds the Session itself, and the window's
 * number goes along where a gesture may have to ask something.
 */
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
#include "session/copy_preview.h"
#include "session/counting.h"
#include "session/domains.h"
#include "session/favourites.h"
#include "session/gestures.h"
#include "session/placing.h"
#include "session/server_work.h"
#include "session/shared.h"
#include "session/trash.h"
#include "session/sync_points.h"
#include "session/sync_runs.h"
#include "ssh/commands.h"

namespace tessaly {

// The other members are made from shared_, not from the parameter, which is moved from by then;
// shared_ must therefore stay declared before them. The cast leaves the transfer queue a null
// pointer when the window's questions are no ConflictQuestions.
Session::Session(std::shared_ptr<session::Shared> shared, std::uint64_t window)
    : shared_(std::move(shared)),
      window_(window),
      browser_(std::make_shared<browse::Browser>(shared_->cache(), window)),
      hold_(std::make_shared<session::WindowHold>(shared_, window)),
      transfers_(std::make_shared<TransferQueue>(
          shared_,
          std::dynamic_pointer_cast<asker::ConflictQuestions>(shared_->questions_of(window)))) {
  // The window may reach its browser directly: the browser itself has the
  // setting recorded. Held weakly, as the session holds its browsers.
  std::weak_ptr<session::Shared> weak = shared_;
  // Once the shared parts are gone a change is simply not recorded.
  browser_->set_show_hidden_recorder([weak](bool show) {
    if (auto shared = weak.lock()) session::record_show_hidden(shared, show);
  });
  browse::Browser::DomainLookup lookup;
  // Both lookups lock the shared parts for the time of one call and answer none once these are
  // gone.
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
  // The browser joins the session last, with its recorder and lookup already set, so that nothing
  // reaches it through the session half wired.
  shared_->add_browser(browser_);
}

// The window's hold goes with it, and makes the window leave unless a close
// has; a close under way keeps the hold until its end.
Session::~Session() = default;

SessionState Session::state() const { return shared_->state(); }

std::shared_ptr<TransferQueue> Session::transfers() const { return transfers_; }

std::string Session::connection() const { return shared_->id(); }

// The same test as the frame's read-only guard, by way of api::refuses_writes, so what the window
// shows and what a gesture refuses rest on one rule.
bool Session::read_only() const { return session::stored_read_only(*shared_); }

Bytes Session::trash_folder() const { return paths::trash_folder(shared_->home()); }

Bytes Session::real_path(BytesView path) const { return shared_->home_pair().real_of(path); }

// Text for a report: the problem's own details, then a line on the server with the algorithms in
// use, then the core's version and the time. A connection no longer in the store leaves host and
// port empty and the rest is still written.
std::string Session::problem_details(const Problem& problem) const {
  const ssh::ServerInfo server = shared_->server();
  std::string connection_line;
  if (auto stored = shared_->store()->connection(shared_->id()))
    connection_line = stored->host + ":" + std::to_string(stored->port);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Seconds since the epoch; a clock set before it gives 0 and not a negative number.
  const auto seconds = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
  std::string text = problem_message(problem).details;
  text.append("\nserver: ").append(connection_line).append(" ").append(server.software);
  text.append(" kex=").append(server.kex).append(" cipher=").append(server.cipher);
  text.append(" mac=").append(server.mac).append(" key=").append(server.host_key_algorithm);
  text.append(" ").append(server.fingerprint);
  text.append("\ncore: ").append(core_version()).append(" at ").append(std::to_string(seconds));
  // Runs over the finished text and not over its parts, so the home is looked for in the problem's
  // details as well as in the lines added here.
  return journal::with_home_hidden(std::move(text), shared_->home());
}

ssh::ServerInfo Session::server() const { return shared_->server(); }

Bytes Session::home() const { return shared_->home(); }

std::optional<std::string> Session::shell_talk() const {
  // Taken once into a local: the test and the call then concern the same connection, even when the
  // session loses or replaces its live one between them. Without a live one there is nothing to
  // tell.
  auto live = shared_->live();
  if (!live) return std::nullopt;
  return live->ssh->shell_talk();
}

Bytes Session::opening_folder() const { return shared_->opening_folder(); }

std::optional<SignedInBy> Session::signed_in_by() const {
  // Same pattern as shell_talk: none when no connection is live.
  auto live = shared_->live();
  if (!live) return std::nullopt;
  return live->ssh->signed_in_by();
}

// Only puts a message to the session's loop and returns; what follows happens in the loop, not in
// this call.
void Session::reconnect_now() { shared_->send_to_loop({session::LoopMessage::ReconnectNow{}}); }

void Session::retry() {
  // The message carries the questions of the window that asked, which sets it apart from
  // reconnect_now.
  shared_->send_to_loop({session::LoopMessage::Retry{shared_->questions_of(window_)}});
}

// Leaves with no report; the form with a completion runs close_window on the same hold and hands
// over what it reports.
void Session::close() { hold_->leave(); }

void Session::close(api::Completion<CloseReport> done) {
  // The body owns the hold, so the Session may be released while the window closes. It is a
  // coroutine lambda, whose captures live in the closure and not in its frame: the closure has to
  // outlast the run.
  auto body = [hold = hold_]() -> asio::awaitable<Result<CloseReport>> {
    co_return co_await session::close_window(hold);
  };
  api::call<CloseReport>(shared_->runtime(), std::move(body), std::move(done));
}

asio::awaitable<void> Session::apply_changes(Changes changes) {
  // session::apply_changes is given a reference, so the local must keep the shared parts alive
  // across the wait. The body starts only when awaited: the Session itself has to live until then.
  auto shared = shared_;
  co_await session::apply_changes(*shared, std::move(changes));
}

asio::awaitable<void> Session::refresh_paths(std::vector<Bytes> paths) {
  auto shared = shared_;
  co_await session::refresh_paths(*shared, std::move(paths));
}

// Goes through the browser alone, whose recorder, set in the constructor, has the setting
// recorded; recording it here too would do it twice.
void Session::set_show_hidden(bool show) { browser_->set_show_hidden(show); }

// A synchronous plan from what the session already knows; count_delete falls back on it.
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
  // This method yields a plan and no Result, so it cannot refuse a path as the frame does and
  // makes the check itself. One refused path puts the whole set on the plan from the cache: of a,
  // b and a bad c, none is sent to be counted.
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
  // The check of count_delete for a single folder, made before the folder is moved into the count.
  if (browse::refused_path(folder)) co_return session::plan_empty(*shared, folder);
  co_return co_await session::count_empty(shared, std::move(folder), std::move(cancel),
                                          operations::folder_weigher());
}

// --- Web domains ---------------------------------------------------------------

std::vector<Domain> Session::domains() const {
  return domains::session_domains(*shared_->domains());
}

// The same function as the lookup given to the browser, so the window and its browser get one
// answer for a path.
std::optional<Domain> Session::domain_of(BytesView path) const {
  return domains::domain_of_path(*shared_->domains(), path);
}

std::optional<WebAddress> Session::web_address(BytesView path) const {
  return domains::web_address(*shared_->domains(), shared_->cache(), path);
}

namespace {

// The builders of this block make a gesture's work once for both of its forms. They capture by
// value, so a body refers neither to the Session nor to the caller's objects, and nothing runs
// until the frame calls it past the checks. They return api::Body and not the bare lambda, as
// api::awaited and api::completed deduce T from it. Being a std::function, it also needs captures
// that can be copied.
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
  // The node is taken from `cancel` while the body is built, and not when it runs; the body keeps
  // the node and not `cancel` itself.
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

// The name stays bytes all the way, where rename_body hands on text.
api::Body<Bytes> rename_exact_body(std::shared_ptr<session::Shared> shared, Bytes path,
                                   Bytes name) {
  return [shared, path, name]() { return session::rename_exact(shared, path, name); };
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

using Shared = std::shared_ptr<session::Shared>;
using Reported = api::Body<OperationReport>;
using Placing = asio::awaitable<Result<OperationReport>> (*)(Shared, std::uint64_t,
                                                             std::vector<Bytes>, Bytes, Conflicts,
                                                             std::shared_ptr<Cancellation>);
using Deleting = asio::awaitable<Result<OperationReport>> (*)(Shared, std::vector<Bytes>,
                                                              std::shared_ptr<Cancellation>);

// The server paths a gesture names, for the frame's check: the items and the
// folder they go to; a trash item by its lot and its path in it.
api::Paths with_folder(std::vector<Bytes> paths, const Bytes& folder) {
  // `paths` is a copy, so the caller's list stays whole for the body. The folder goes last, and as
  // the frame reports the first bad path, a bad item is reported before a bad folder.
  paths.push_back(folder);
  return paths;
}

api::Paths trash_paths(const std::vector<TrashRef>& items) {
  api::Paths paths;
  // Two entries for each item, lot then path: items (L, a) and (L, b) give L, a, L, b. The
  // repeated lot costs only a second check.
  for (const TrashRef& item : items) {
    paths.push_back(Bytes(item.lot));
    paths.push_back(item.path);
  }
  return paths;
}

// The window's number goes with the task, so that a name already there is
// asked in the window that made the gesture.
Reported placing_body(Placing place, Shared shared, std::uint64_t window, std::vector<Bytes> paths,
                      Bytes folder, Conflicts conflicts, std::shared_ptr<Cancellation> cancel) {
  // [=] copies the function pointer along with the arguments. `cancel` goes on as it came, null
  // included, where test_body passes a node made from it.
  return [=]() { return place(shared, window, paths, folder, conflicts, cancel); };
}

// One builder for the three ways of deleting: `remove` decides which one runs, and each has to
// keep the Deleting signature.
Reported deleting_body(Deleting remove, Shared shared, std::vector<Bytes> paths,
                       std::shared_ptr<Cancellation> cancel) {
  return [=]() { return remove(shared, paths, cancel); };
}

Reported empty_body(Shared shared, Bytes folder, bool trash, bool large,
                    std::shared_ptr<Cancellation> cancel) {
  return [=]() { return session::run_empty(shared, folder, trash, large, cancel); };
}

Reported empty_folder_body(Shared shared, Bytes folder, std::shared_ptr<Cancellation> cancel) {
  return [=]() { return session::empty_folder(shared, folder, cancel); };
}

Reported empty_folder_as_body(Shared shared, Bytes folder, bool into_trash,
                              std::shared_ptr<Cancellation> cancel) {
  return [=]() { return session::empty_folder_as(shared, folder, into_trash, cancel); };
}

api::Body<TrashContents> load_trash_body(Shared shared) {
  return [shared]() { return session::load_trash(shared); };
}

Reported restore_body(Shared shared, std::uint64_t window, std::vector<TrashRef> items,
                      Conflicts conflicts, std::shared_ptr<Cancellation> cancel) {
  return [=]() { return session::restore(shared, window, items, conflicts, cancel); };
}

Reported restore_into_body(Shared shared, std::uint64_t window, std::vector<TrashRef> items,
                           Bytes folder, Conflicts conflicts, std::shared_ptr<Cancellation> cancel) {
  return [=]() { return session::restore_into(shared, window, items, folder, conflicts, cancel); };
}

Reported restore_lot_body(Shared shared, std::uint64_t window, std::string lot,
                          std::shared_ptr<Cancellation> cancel) {
  return [=]() { return session::restore_lot(shared, window, lot, cancel); };
}

Reported forget_body(Shared shared, std::vector<TrashRef> items,
                     std::shared_ptr<Cancellation> cancel) {
  return [=]() { return session::forget(shared, items, cancel); };
}

Reported empty_trash_body(Shared shared, std::shared_ptr<Cancellation> cancel) {
  return [=]() { return session::empty_trash(shared, cancel); };
}

}  // namespace

namespace api {

bool refuses_writes(const session::Shared& shared) { return session::stored_read_only(shared); }

// Defined here because the call needs session::Shared complete; gesture.h only forward declares
// it.
Runtime& runtime_of(const session::Shared& shared) { return shared.runtime(); }

}  // namespace api

using api::Guard;

// Not a coroutine: it builds the body now and returns the awaitable of api::awaited, which holds
// its own copies. The Session may thus go before the result is awaited, unlike in apply_changes.
// The checks run at the first await, so the read-only setting counts as it is then, not as it was
// at the call.
asio::awaitable<Result<Domain>> Session::associate_domain(Bytes folder, std::string url) {
  // `folder` is copied in both places and not moved: the order in which arguments are evaluated is
  // unspecified, and a move into the body could leave the path list with an emptied path.
  return api::awaited(shared_, Guard::ReadOnly, associate_body(shared_, folder, url), {folder});
}

asio::awaitable<Result<void>> Session::dissociate_domain(Bytes folder) {
  return api::awaited(shared_, Guard::ReadOnly, dissociate_body(shared_, folder), {folder});
}

asio::awaitable<Result<Domain>> Session::repair_domain(Bytes folder) {
  return api::awaited(shared_, Guard::ReadOnly, repair_body(shared_, folder), {folder});
}

// Not refused on a read-only connection, unlike the three gestures above; only the folder's path
// is checked.
asio::awaitable<Result<WitnessReport>> Session::test_domain(Bytes folder, std::string url,
                                                            std::shared_ptr<Cancellation> cancel) {
  return api::awaited(shared_, Guard::None, test_body(shared_, folder, url, cancel), {folder});
}

// The completion form checks at once. A refusal calls `done` on the calling thread before this
// method returns, so the caller must hold no lock that `done` takes; otherwise the body goes to
// the runtime as a task.
void Session::associate_domain(Bytes folder, std::string url, api::Completion<Domain> done) {
  api::completed(shared_, Guard::ReadOnly, associate_body(shared_, folder, url), std::move(done),
                 {folder});
}

// Guard and paths repeat those of the awaited form and must be changed together with them.
void Session::dissociate_domain(Bytes folder, api::Completion<void> done) {
  api::completed(shared_, Guard::ReadOnly, dissociate_body(shared_, folder), std::move(done),
                 {folder});
}

void Session::repair_domain(Bytes folder, api::Completion<Domain> done) {
  api::completed(shared_, Guard::ReadOnly, repair_body(shared_, folder), std::move(done), {folder});
}

// The node for `cancel` is made with the body, before the checks, even when the path is then
// refused.
void Session::test_domain(Bytes folder, std::string url, std::shared_ptr<Cancellation> cancel,
                          api::Completion<WitnessReport> done) {
  api::completed(shared_, Guard::None, test_body(shared_, folder, url, cancel), std::move(done),
                 {folder});
}

// --- The server and its account ----------------------------------------------

asio::awaitable<Result<ServerTools>> Session::tools() {
  // With no guard and no path the frame has nothing to refuse, so any failure comes from the body.
  return api::awaited(shared_, Guard::None, tools_body(shared_));
}

// The read-only setting is not consulted here: as far as the frame goes, the key can be installed
// on such a connection.
asio::awaitable<Result<void>> Session::install_public_key(std::string public_key) {
  return api::awaited(shared_, Guard::None, install_key_body(shared_, std::move(public_key)));
}

namespace {

api::Body<transfer::CopyPreview> preview_copy_body(std::shared_ptr<session::Shared> here,
                                                   std::shared_ptr<session::Shared> source,
                                                   Bytes path, Bytes folder,
                                                   const std::shared_ptr<Cancellation>& cancel) {
  // The shared parts of both sessions are held, so either window's Session may be released while
  // the preview runs.
  return [here, source, path, folder, node = Cancellation::node_or_new(cancel)]() {
    return session::preview_copy_from(here, source, path, folder, node);
  };
}

}  // namespace

// This session is the side copied to and `source` the side copied from; `source` is only asked for
// its shared parts during the call and need not outlive it.
asio::awaitable<Result<transfer::CopyPreview>> Session::preview_copy_from(
    const Session& source, Bytes path, Bytes folder, std::shared_ptr<Cancellation> cancel) {
  // Copied before the moves below empty both arguments. The path belongs to the other session and
  // the folder to this one, but one list does for both, as the check takes nothing but the path.
  api::Paths named{path, folder};
  return api::awaited(
      shared_, Guard::None,
      preview_copy_body(shared_, source.shared(), std::move(path), std::move(folder), cancel),
      std::move(named));
}

void Session::preview_copy_from(const Session& source, Bytes path, Bytes folder,
                                std::shared_ptr<Cancellation> cancel,
                                api::Completion<transfer::CopyPreview> done) {
  api::Paths named{path, folder};
  // A guard would look at this session only, and none is asked for: a copy to a read-only
  // connection can still be previewed.
  api::completed(
      shared_, Guard::None,
      preview_copy_body(shared_, source.shared(), std::move(path), std::move(folder), cancel),
      std::move(done), std::move(named));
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
  // Only the folder goes to the path check; the name is text and is left to session::make_folder.
  return api::awaited(shared_, Guard::ReadOnly, make_folder_body(shared_, folder, name), {folder});
}

asio::awaitable<Result<Bytes>> Session::create_text_file(Bytes folder, std::string name) {
  return api::awaited(shared_, Guard::ReadOnly, create_file_body(shared_, folder, name), {folder});
}

asio::awaitable<Result<Bytes>> Session::rename(Bytes path, std::string name) {
  return api::awaited(shared_, Guard::ReadOnly, rename_body(shared_, path, name), {path});
}

asio::awaitable<Result<Bytes>> Session::rename_exact(Bytes path, Bytes name) {
  return api::awaited(shared_, Guard::ReadOnly, rename_exact_body(shared_, path, name), {path});
}

void Session::make_folder(Bytes folder, std::string name, api::Completion<Bytes> done) {
  // Body and path list each take their own copy of `folder`, for the reason given in
  // associate_domain.
  api::completed(shared_, Guard::ReadOnly, make_folder_body(shared_, folder, name), std::move(done),
                 {folder});
}

void Session::create_text_file(Bytes folder, std::string name, api::Completion<Bytes> done) {
  api::completed(shared_, Guard::ReadOnly, create_file_body(shared_, folder, name), std::move(done),
                 {folder});
}

void Session::rename(Bytes path, std::string name, api::Completion<Bytes> done) {
  // `done` is moved into the frame, which either calls it with the refusal or hands it to
  // api::call, never both.
  api::completed(shared_, Guard::ReadOnly, rename_body(shared_, path, name), std::move(done), {path});
}

void Session::rename_exact(Bytes path, Bytes name, api::Completion<Bytes> done) {
  api::completed(shared_, Guard::ReadOnly, rename_exact_body(shared_, path, name), std::move(done),
                 {path});
}

// --- What an item is ------------------------------------------------------------

asio::awaitable<Result<ItemInfo>> Session::info(Bytes path) {
  // Reading is open on a read-only connection; the path is still checked, as a search's key is
  // nothing the server can be asked about.
  return api::awaited(shared_, Guard::None, info_body(shared_, path), {path});
}

asio::awaitable<Result<FolderSize>> Session::folder_size(Bytes path,
                                                         std::shared_ptr<Cancellation> cancel) {
  // `cancel` is lent to the builder by reference, which takes the node from it before this method
  // returns.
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
  // Captured as a copy: the list is the one of the call, whatever the window does to its own
  // before the task runs.
  return [shared, bookmarks]() { return session::set_bookmarks(shared, bookmarks); };
}

// The store and the connection are taken when the call is made.
api::Body<void> last_folder_body(const session::Shared& shared, Bytes folder) {
  // In the completion form nothing but this body is kept, and it holds the store and not the
  // session, so the folder can still be written when the session is gone.
  return [store = shared.store(), id = shared.id(), folder]() {
    return session::set_last_folder(store, id, folder);
  };
}

}  // namespace

asio::awaitable<Result<void>> Session::set_bookmarks(std::vector<Bookmark> bookmarks) {
  // A read-only connection takes these too: the setting is about writes on the server, while this
  // changes the stored connection.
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
  // Answers from the session's cache without a task, so it knows the names in `folder` only as the
  // cache has them.
  return browse::suggest_name(shared_->cache(), folder, base, is_folder);
}

// --- Copying and moving on the server ----------------------------------------------

asio::awaitable<Session::Report> Session::copy_items(std::vector<Bytes> paths, Bytes folder,
                                                     Conflicts conflicts,
                                                     std::shared_ptr<Cancellation> cancel) {
  // Made before `paths` and `folder` are moved: items a, b going to f give a, b, f to check. Made
  // after, the check could run on emptied names.
  api::Paths named = with_folder(paths, folder);
  return api::awaited(shared_, Guard::ReadOnly,
                      placing_body(session::copy_items, shared_, window_, std::move(paths),
                                   std::move(folder), conflicts, std::move(cancel)),
                      std::move(named));
}

asio::awaitable<Session::Report> Session::move_items(std::vector<Bytes> paths, Bytes folder,
                                                     Conflicts conflicts,
                                                     std::shared_ptr<Cancellation> cancel) {
  api::Paths named = with_folder(paths, folder);
  // window_ is passed by value: the question about a taken name still has its window's number when
  // this Session is gone.
  return api::awaited(shared_, Guard::ReadOnly,
                      placing_body(session::move_items, shared_, window_, std::move(paths),
                                   std::move(folder), conflicts, std::move(cancel)),
                      std::move(named));
}

void Session::copy_items(std::vector<Bytes> paths, Bytes folder, Conflicts conflicts,
                         std::shared_ptr<Cancellation> cancel,
                         api::Completion<OperationReport> done) {
  api::Paths named = with_folder(paths, folder);
  // Releasing the Session does not end the task, since the body holds the shared parts; `cancel`
  // is the caller's way to stop it.
  api::completed(shared_, Guard::ReadOnly,
                 placing_body(session::copy_items, shared_, window_, std::move(paths),
                              std::move(folder), conflicts, std::move(cancel)),
                 std::move(done), std::move(named));
}

void Session::move_items(std::vector<Bytes> paths, Bytes folder, Conflicts conflicts,
                         std::shared_ptr<Cancellation> cancel,
                         api::Completion<OperationReport> done) {
  api::Paths named = with_folder(paths, folder);
  api::completed(shared_, Guard::ReadOnly,
                 placing_body(session::move_items, shared_, window_, std::move(paths),
                              std::move(folder), conflicts, std::move(cancel)),
                 std::move(done), std::move(named));
}

// --- Deleting and emptying --------------------------------------------------------

asio::awaitable<Session::Report> Session::delete_items(std::vector<Bytes> paths,
                                                       std::shared_ptr<Cancellation> cancel) {
  // The body takes `paths` by move, so the check needs its own copy, taken first.
  api::Paths named = paths;
  return api::awaited(
      shared_, Guard::ReadOnly,
      deleting_body(session::delete_items, shared_, std::move(paths), std::move(cancel)),
      std::move(named));
}

asio::awaitable<Session::Report> Session::delete_items_large(std::vector<Bytes> paths,
                                                             std::shared_ptr<Cancellation> cancel) {
  api::Paths named = paths;
  // Differs from delete_items in the function passed alone; the frame's refusals are the same.
  return api::awaited(
      shared_, Guard::ReadOnly,
      deleting_body(session::delete_items_large, shared_, std::move(paths), std::move(cancel)),
      std::move(named));
}

asio::awaitable<Session::Report> Session::delete_now(std::vector<Bytes> paths,
                                                     std::shared_ptr<Cancellation> cancel) {
  api::Paths named = paths;
  return api::awaited(
      shared_, Guard::ReadOnly,
      deleting_body(session::delete_now, shared_, std::move(paths), std::move(cancel)),
      std::move(named));
}

void Session::delete_items(std::vector<Bytes> paths, std::shared_ptr<Cancellation> cancel,
                           api::Completion<OperationReport> done) {
  api::Paths named = paths;
  // One path that cannot be asked about refuses the whole deletion: of ten items none is touched.
  // count_delete, in the same case, gives the plan from the cache instead.
  api::completed(shared_, Guard::ReadOnly,
                 deleting_body(session::delete_items, shared_, std::move(paths), std::move(cancel)),
                 std::move(done), std::move(named));
}

void Session::delete_items_large(std::vector<Bytes> paths, std::shared_ptr<Cancellation> cancel,
                                 api::Completion<OperationReport> done) {
  api::Paths named = paths;
  api::completed(
      shared_, Guard::ReadOnly,
      deleting_body(session::delete_items_large, shared_, std::move(paths), std::move(cancel)),
      std::move(done), std::move(named));
}

void Session::delete_now(std::vector<Bytes> paths, std::shared_ptr<Cancellation> cancel,
                         api::Completion<OperationReport> done) {
  api::Paths named = paths;
  api::completed(shared_, Guard::ReadOnly,
                 deleting_body(session::delete_now, shared_, std::move(paths), std::move(cancel)),
                 std::move(done), std::move(named));
}

asio::awaitable<Session::Report> Session::empty(Bytes folder, bool trash, bool large,
                                                std::shared_ptr<Cancellation> cancel) {
  // A list of one, copied before the folder moves into the body.
  api::Paths named{folder};
  return api::awaited(shared_, Guard::ReadOnly,
                      empty_body(shared_, std::move(folder), trash, large, std::move(cancel)),
                      std::move(named));
}

asio::awaitable<Session::Report> Session::empty_folder(Bytes folder,
                                                       std::shared_ptr<Cancellation> cancel) {
  api::Paths named{folder};
  return api::awaited(shared_, Guard::ReadOnly,
                      empty_folder_body(shared_, std::move(folder), std::move(cancel)),
                      std::move(named));
}

asio::awaitable<Session::Report> Session::empty_folder_as(Bytes folder, bool into_trash,
                                                          std::shared_ptr<Cancellation> cancel) {
  api::Paths named{folder};
  return api::awaited(
      shared_, Guard::ReadOnly,
      empty_folder_as_body(shared_, std::move(folder), into_trash, std::move(cancel)),
      std::move(named));
}

void Session::empty(Bytes folder, bool trash, bool large, std::shared_ptr<Cancellation> cancel,
                    api::Completion<OperationReport> done) {
  api::Paths named{folder};
  // The read-only setting is read in this call, on the caller's thread, and not again by the frame
  // when the task starts.
  api::completed(shared_, Guard::ReadOnly,
                 empty_body(shared_, std::move(folder), trash, large, std::move(cancel)),
                 std::move(done), std::move(named));
}

void Session::empty_folder(Bytes folder, std::shared_ptr<Cancellation> cancel,
                           api::Completion<OperationReport> done) {
  api::Paths named{folder};
  api::completed(shared_, Guard::ReadOnly,
                 empty_folder_body(shared_, std::move(folder), std::move(cancel)), std::move(done),
                 std::move(named));
}

void Session::empty_folder_as(Bytes folder, bool into_trash, std::shared_ptr<Cancellation> cancel,
                              api::Completion<OperationReport> done) {
  api::Paths named{folder};
  api::completed(shared_, Guard::ReadOnly,
                 empty_folder_as_body(shared_, std::move(folder), into_trash, std::move(cancel)),
                 std::move(done), std::move(named));
}

// --- The server's trash -----------------------------------------------------------

std::optional<TrashContents> Session::trash() const { return session::kept_trash(*shared_); }

bool Session::restores_into(BytesView folder) const {
  return session::restores_into(*shared_, folder);
}

// Not guarded: the trash of a read-only connection can be looked at, though restoring from it is
// refused.
asio::awaitable<Result<TrashContents>> Session::load_trash() {
  return api::awaited(shared_, Guard::None, load_trash_body(shared_));
}

void Session::load_trash(api::Completion<TrashContents> done) {
  api::completed(shared_, Guard::None, load_trash_body(shared_), std::move(done));
}

asio::awaitable<Session::Report> Session::restore(std::vector<TrashRef> items,
                                                  Conflicts conflicts,
                                                  std::shared_ptr<Cancellation> cancel) {
  // Has to come before `items` is moved into the body, or there would be nothing left to check.
  api::Paths named = trash_paths(items);
  return api::awaited(
      shared_, Guard::ReadOnly,
      restore_body(shared_, window_, std::move(items), conflicts, std::move(cancel)),
      std::move(named));
}

asio::awaitable<Session::Report> Session::restore_into(std::vector<TrashRef> items, Bytes folder,
                                                       Conflicts conflicts,
                                                       std::shared_ptr<Cancellation> cancel) {
  // For one item of lot L at path a, restored into f, the check sees L, a and f, in that order.
  api::Paths named = with_folder(trash_paths(items), folder);
  return api::awaited(shared_, Guard::ReadOnly,
                      restore_into_body(shared_, window_, std::move(items), std::move(folder),
                                        conflicts, std::move(cancel)),
                      std::move(named));
}

asio::awaitable<Session::Report> Session::restore_lot(std::string lot,
                                                      std::shared_ptr<Cancellation> cancel) {
  // A lot is text, turned into Bytes so that it goes through the same check as a path; a NUL byte
  // in it refuses the call.
  api::Paths named{Bytes(lot)};
  return api::awaited(shared_, Guard::ReadOnly,
                      restore_lot_body(shared_, window_, std::move(lot), std::move(cancel)),
                      std::move(named));
}

void Session::restore(std::vector<TrashRef> items, Conflicts conflicts,
                      std::shared_ptr<Cancellation> cancel, api::Completion<OperationReport> done) {
  api::Paths named = trash_paths(items);
  // A bad lot or path in one item refuses the restoring of all of them, before the body starts.
  api::completed(shared_, Guard::ReadOnly,
                 restore_body(shared_, window_, std::move(items), conflicts, std::move(cancel)),
                 std::move(done), std::move(named));
}

void Session::restore_into(std::vector<TrashRef> items, Bytes folder, Conflicts conflicts,
                           std::shared_ptr<Cancellation> cancel,
                           api::Completion<OperationReport> done) {
  api::Paths named = with_folder(trash_paths(items), folder);
  api::completed(shared_, Guard::ReadOnly,
                 restore_into_body(shared_, window_, std::move(items), std::move(folder), conflicts,
                                   std::move(cancel)),
                 std::move(done), std::move(named));
}

void Session::restore_lot(std::string lot, std::shared_ptr<Cancellation> cancel,
                          api::Completion<OperationReport> done) {
  api::Paths named{Bytes(lot)};
  api::completed(shared_, Guard::ReadOnly,
                 restore_lot_body(shared_, window_, std::move(lot), std::move(cancel)),
                 std::move(done), std::move(named));
}

asio::awaitable<Session::Report> Session::forget(std::vector<TrashRef> items,
                                                 std::shared_ptr<Cancellation> cancel) {
  api::Paths named = trash_paths(items);
  // Refused on a read-only connection like the restoring gestures, since the trash is itself on
  // the server.
  return api::awaited(shared_, Guard::ReadOnly,
                      forget_body(shared_, std::move(items), std::move(cancel)), std::move(named));
}

asio::awaitable<Session::Report> Session::empty_trash(std::shared_ptr<Cancellation> cancel) {
  // No item is named, so the read-only setting is the frame's only ground for a refusal.
  return api::awaited(shared_, Guard::ReadOnly, empty_trash_body(shared_, std::move(cancel)));
}

void Session::forget(std::vector<TrashRef> items, std::shared_ptr<Cancellation> cancel,
                     api::Completion<OperationReport> done) {
  api::Paths named = trash_paths(items);
  api::completed(shared_, Guard::ReadOnly,
                 forget_body(shared_, std::move(items), std::move(cancel)), std::move(done),
                 std::move(named));
}

void Session::empty_trash(std::shared_ptr<Cancellation> cancel,
                          api::Completion<OperationReport> done) {
  api::completed(shared_, Guard::ReadOnly, empty_trash_body(shared_, std::move(cancel)),
                 std::move(done));
}

// --- Synchronisation points -------------------------------------------------------

std::vector<SyncPoint> Session::sync_points() const { return session::sync_points(*shared_); }

// The looks belong to the shared parts, so the windows of one session see the same pending list.
std::vector<SyncPending> Session::sync_pending() const {
  return shared_->sync_looks().pending();
}

namespace {

// Serves both gestures: with an `id` one point is looked at, without one all of them.
api::Body<void> look_body(std::shared_ptr<session::Shared> shared,
                          std::optional<std::string> id) {
  // A coroutine lambda reading its captures from the closure; api::awaited keeps the body in its
  // own frame until the run ends, as that needs.
  return [shared, id]() -> asio::awaitable<Result<void>> {
    if (id)
      session::look_at_point(shared, *id);
    else
      session::look_at_points(shared);
    // No outcome of the calls above is read: the body reports success once they have returned.
    co_return Result<void>{};
  };
}

// A call that never fails, awaited for its end alone.
asio::awaitable<void> ended(asio::awaitable<Result<void>> call) { co_await std::move(call); }

}  // namespace

// Dropping the Result loses nothing: no guard, no paths and a body that reports success leave no
// failure to tell. A guard added here would make its refusal vanish unseen.
asio::awaitable<void> Session::look_at_sync_points() {
  return ended(api::awaited(shared_, Guard::None, look_body(shared_, std::nullopt)));
}

asio::awaitable<void> Session::look_at_sync_point(std::string id) {
  return ended(api::awaited(shared_, Guard::None, look_body(shared_, std::move(id))));
}

void Session::look_at_sync_points(api::Completion<void> done) {
  api::completed(shared_, Guard::None, look_body(shared_, std::nullopt), std::move(done));
}

void Session::look_at_sync_point(std::string id, api::Completion<void> done) {
  api::completed(shared_, Guard::None, look_body(shared_, std::move(id)), std::move(done));
}

namespace {

// The home is read when the call is made: the point is checked against the
// home the window knows.
api::Body<SyncPoint> save_point_body(std::shared_ptr<session::Shared> shared, SyncPoint point) {
  return [shared, point, home = shared->home()]() {
    return session::save_sync_point(shared, home, point);
  };
}

api::Body<void> remove_point_body(std::shared_ptr<session::Shared> shared, std::string id) {
  return [shared, id]() { return session::remove_sync_point(shared, id); };
}

api::Body<mirror::SyncPreview> preview_sync_body(std::shared_ptr<session::Shared> shared,
                                                  std::string id, mirror::SyncDirection direction,
                                                  bool keep_deleted,
                                                  const std::shared_ptr<Cancellation>& cancel) {
  // The node is taken at the call, and the direction and `keep_deleted` are copied with it, so the
  // preview is for the choices of that moment.
  return [shared, id, direction, keep_deleted, node = Cancellation::node_or_new(cancel)]() {
    return session::preview_sync(shared, id, direction, keep_deleted, node);
  };
}

api::Body<std::optional<SuggestedExclusions>> exclusions_body(
    std::shared_ptr<session::Shared> shared, Bytes folder) {
  // An absent value inside a success is an answer of its own and not a failure; callers have to
  // test both levels.
  return [shared, folder]() { return session::suggested_exclusions(shared, folder); };
}

}  // namespace

namespace {

api::Body<OperationReport> rights_body(std::shared_ptr<session::Shared> shared,
                                       std::vector<Bytes> paths, RightsChange change,
                                       std::shared_ptr<Cancellation> cancel) {
  // Here `cancel` itself is captured, null if the caller gave none, and no node is made from it;
  // the four builders that follow do the same.
  return [shared, paths, change, cancel]() {
    return session::set_rights(shared, paths, change, cancel);
  };
}

api::Body<Compressed> compress_body(std::shared_ptr<session::Shared> shared,
                                    std::vector<Bytes> paths, ArchiveFormat format,
                                    std::shared_ptr<Cancellation> cancel) {
  return [shared, paths, format, cancel]() {
    return session::compress(shared, paths, format, cancel);
  };
}

api::Body<DecompressPlan> plan_body(std::shared_ptr<session::Shared> shared, Bytes archive,
                                    std::shared_ptr<Cancellation> cancel) {
  return [shared, archive, cancel]() { return session::plan_decompress(shared, archive, cancel); };
}

api::Body<Decompressed> decompress_body(std::shared_ptr<session::Shared> shared,
                                        std::uint64_t window, Bytes archive, Conflicts conflicts,
                                        std::shared_ptr<Cancellation> cancel) {
  // The window's number goes with the archive, as for placing: a conflict may need an answer from
  // that window.
  return [shared, window, archive, conflicts, cancel]() {
    return session::decompress(shared, window, archive, conflicts, cancel);
  };
}

api::Body<std::string> preview_body(std::shared_ptr<session::Shared> shared, Bytes path,
                                    std::shared_ptr<Cancellation> cancel) {
  return [shared, path, cancel]() { return session::preview(shared, path, cancel); };
}

}  // namespace

// No read-only guard: the points of such a connection can be saved and removed, and refusing a run
// that writes on the server is left to session::synchronize.
asio::awaitable<Result<SyncPoint>> Session::save_sync_point(SyncPoint point) {
  return api::awaited(shared_, Guard::None, save_point_body(shared_, std::move(point)));
}

asio::awaitable<Result<void>> Session::remove_sync_point(std::string id) {
  return api::awaited(shared_, Guard::None, remove_point_body(shared_, std::move(id)));
}

asio::awaitable<Result<std::optional<SuggestedExclusions>>> Session::suggested_exclusions(
    Bytes folder) {
  return api::awaited(shared_, Guard::None, exclusions_body(shared_, std::move(folder)));
}

asio::awaitable<Result<mirror::SyncPreview>> Session::preview_sync(
    std::string id, mirror::SyncDirection direction, bool keep_deleted,
    std::shared_ptr<Cancellation> cancel) {
  return api::awaited(shared_, Guard::None,
                      preview_sync_body(shared_, std::move(id), direction, keep_deleted, cancel));
}

void Session::preview_sync(std::string id, mirror::SyncDirection direction, bool keep_deleted,
                           std::shared_ptr<Cancellation> cancel,
                           api::Completion<mirror::SyncPreview> done) {
  api::completed(shared_, Guard::None,
                 preview_sync_body(shared_, std::move(id), direction, keep_deleted, cancel),
                 std::move(done));
}

// The read-only refusal is the session's: a synchronisation brought back
// writes only on this computer.
Result<std::uint64_t> Session::synchronize(std::string id, mirror::SyncDirection direction,
                                           bool keep_deleted, std::vector<std::string> seen) {
  // Called directly, outside the frame: the number or the failure comes back to the caller as the
  // return value, without a completion or a task of this method's own.
  return session::synchronize(shared_, id, direction, keep_deleted, std::move(seen));
}

void Session::save_sync_point(SyncPoint point, api::Completion<SyncPoint> done) {
  api::completed(shared_, Guard::None, save_point_body(shared_, std::move(point)), std::move(done));
}

void Session::remove_sync_point(std::string id, api::Completion<void> done) {
  api::completed(shared_, Guard::None, remove_point_body(shared_, std::move(id)), std::move(done));
}

void Session::suggested_exclusions(Bytes folder,
                                   api::Completion<std::optional<SuggestedExclusions>> done) {
  api::completed(shared_, Guard::None, exclusions_body(shared_, std::move(folder)),
                 std::move(done));
}

std::shared_ptr<browse::FolderView> Session::search(SearchQuery query,
                                                    std::shared_ptr<Cancellation> cancel) {
  // A search shows as a folder under a key made for it; the frame refuses such a key where a
  // server path is expected.
  const Bytes key = session::new_search_folder(*shared_);
  // The view is taken before the task starts, so the caller has it in hand whatever the search
  // finds or however it ends.
  auto view = browser_->folder(key);
  // The task holds the shared parts and neither the Session nor the view, so it may outlast the
  // window's Session; `cancel` is the caller's way to end it early.
  auto task = [shared = shared_, query = std::move(query), key,
               cancel = std::move(cancel)]() -> asio::awaitable<void> {
    co_await session::search_task(shared, query, key, cancel);
  };
  // Nobody awaits the search and no completion is given, so its end has no one to go to; an
  // exception handed over here is dropped.
  auto ended = [](std::exception_ptr) {};
  // Spawned directly and not through the frame: no guard and no path check come first, and the
  // view is returned without waiting for the task.
  api::runtime_of(*shared_).spawn(std::move(task), std::move(ended));
  return view;
}

asio::awaitable<Result<OperationReport>> Session::set_rights(std::vector<Bytes> paths,
                                                             RightsChange change,
                                                             std::shared_ptr<Cancellation> cancel) {
  api::Paths named = paths;
  // One bad path refuses the change for all of the items, so a refusal here leaves no part of the
  // set with new rights.
  return api::awaited(shared_, Guard::ReadOnly,
                      rights_body(shared_, std::move(paths), change, std::move(cancel)),
                      std::move(named));
}

asio::awaitable<Result<Compressed>> Session::compress(std::vector<Bytes> paths,
                                                      ArchiveFormat format,
                                                      std::shared_ptr<Cancellation> cancel) {
  api::Paths named = paths;
  return api::awaited(shared_, Guard::ReadOnly,
                      compress_body(shared_, std::move(paths), format, std::move(cancel)),
                      std::move(named));
}

asio::awaitable<Result<DecompressPlan>> Session::plan_decompress(
    Bytes archive, std::shared_ptr<Cancellation> cancel) {
  api::Paths named{archive};
  // Planning is open where decompressing is refused: on a read-only connection a window can show
  // the plan and not carry it out.
  return api::awaited(shared_, Guard::None,
                      plan_body(shared_, std::move(archive), std::move(cancel)), std::move(named));
}

asio::awaitable<Result<Decompressed>> Session::decompress(Bytes archive, Conflicts conflicts,
                                                          std::shared_ptr<Cancellation> cancel) {
  api::Paths named{archive};
  return api::awaited(
      shared_, Guard::ReadOnly,
      decompress_body(shared_, window_, std::move(archive), conflicts, std::move(cancel)),
      std::move(named));
}

asio::awaitable<Result<std::string>> Session::preview(Bytes path,
                                                      std::shared_ptr<Cancellation> cancel) {
  api::Paths named{path};
  return api::awaited(shared_, Guard::None,
                      preview_body(shared_, std::move(path), std::move(cancel)), std::move(named));
}

void Session::set_rights(std::vector<Bytes> paths, RightsChange change,
                         std::shared_ptr<Cancellation> cancel,
                         api::Completion<OperationReport> done) {
  api::Paths named = paths;
  api::completed(shared_, Guard::ReadOnly,
                 rights_body(shared_, std::move(paths), change, std::move(cancel)), std::move(done),
                 std::move(named));
}

void Session::compress(std::vector<Bytes> paths, ArchiveFormat format,
                       std::shared_ptr<Cancellation> cancel, api::Completion<Compressed> done) {
  api::Paths named = paths;
  api::completed(shared_, Guard::ReadOnly,
                 compress_body(shared_, std::move(paths), format, std::move(cancel)),
                 std::move(done), std::move(named));
}

void Session::plan_decompress(Bytes archive, std::shared_ptr<Cancellation> cancel,
                              api::Completion<DecompressPlan> done) {
  api::Paths named{archive};
  // The path is checked from `named` because `archive` has been moved into the body by the time
  // the frame runs.
  api::completed(shared_, Guard::None, plan_body(shared_, std::move(archive), std::move(cancel)),
                 std::move(done), std::move(named));
}

void Session::decompress(Bytes archive, Conflicts conflicts, std::shared_ptr<Cancellation> cancel,
                         api::Completion<Decompressed> done) {
  api::Paths named{archive};
  // Of the five gestures of this last group, the one that passes window_.
  api::completed(
      shared_, Guard::ReadOnly,
      decompress_body(shared_, window_, std::move(archive), conflicts, std::move(cancel)),
      std::move(done), std::move(named));
}

void Session::preview(Bytes path, std::shared_ptr<Cancellation> cancel,
                      api::Completion<std::string> done) {
  api::Paths named{path};
  // The outcome reaches `done` through api::call, except for a refused path, which is answered
  // within this call.
  api::completed(shared_, Guard::None, preview_body(shared_, std::move(path), std::move(cancel)),
                 std::move(done), std::move(named));
}

}  // namespace tessaly
