#include "api/session.h"

#include "api/gesture.h"

#include "browse/browser.h"
#include "session/changes.h"
#include "session/counting.h"
#include "session/domains.h"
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
  shared_->add_browser(browser_);
}

Session::~Session() { close(); }

SessionState Session::state() const { return shared_->state(); }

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

DeletePlan Session::plan_empty(BytesView folder) const {
  return session::plan_empty(*shared_, folder);
}

asio::awaitable<DeletePlan> Session::count_delete(std::vector<Bytes> paths,
                                                  std::shared_ptr<Cancellation> cancel) {
  auto shared = shared_;
  co_return co_await session::count_delete(shared, std::move(paths), std::move(cancel),
                                           operations::folder_sizer());
}

asio::awaitable<DeletePlan> Session::count_empty(Bytes folder,
                                                 std::shared_ptr<Cancellation> cancel) {
  auto shared = shared_;
  co_return co_await session::count_empty(shared, std::move(folder), std::move(cancel),
                                          operations::folder_sizer());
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

}  // namespace

namespace api {

bool refuses_writes(const session::Shared& shared) { return session::stored_read_only(shared); }

Runtime& runtime_of(const session::Shared& shared) {
  Runtime* runtime = shared.domains()->runtime();
  return runtime ? *runtime : api::runtime();
}

}  // namespace api

using api::Guard;

asio::awaitable<Result<Domain>> Session::associate_domain(Bytes folder, std::string url) {
  return api::awaited(shared_, Guard::ReadOnly, associate_body(shared_, folder, url));
}

asio::awaitable<Result<void>> Session::dissociate_domain(Bytes folder) {
  return api::awaited(shared_, Guard::ReadOnly, dissociate_body(shared_, folder));
}

asio::awaitable<Result<Domain>> Session::repair_domain(Bytes folder) {
  return api::awaited(shared_, Guard::ReadOnly, repair_body(shared_, folder));
}

asio::awaitable<Result<WitnessReport>> Session::test_domain(Bytes folder, std::string url,
                                                            std::shared_ptr<Cancellation> cancel) {
  return api::awaited(shared_, Guard::None, test_body(shared_, folder, url, cancel));
}

void Session::associate_domain(Bytes folder, std::string url, api::Completion<Domain> done) {
  api::completed(shared_, Guard::ReadOnly, associate_body(shared_, folder, url), std::move(done));
}

void Session::dissociate_domain(Bytes folder, api::Completion<void> done) {
  api::completed(shared_, Guard::ReadOnly, dissociate_body(shared_, folder), std::move(done));
}

void Session::repair_domain(Bytes folder, api::Completion<Domain> done) {
  api::completed(shared_, Guard::ReadOnly, repair_body(shared_, folder), std::move(done));
}

void Session::test_domain(Bytes folder, std::string url, std::shared_ptr<Cancellation> cancel,
                          api::Completion<WitnessReport> done) {
  api::completed(shared_, Guard::None, test_body(shared_, folder, url, cancel), std::move(done));
}

}  // namespace tessaly
