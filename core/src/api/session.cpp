#include "api/session.h"

#include "browse/browser.h"
#include "session/shared.h"
#include "ssh/commands.h"

namespace tessaly {

Session::Session(std::shared_ptr<session::Shared> shared, std::uint64_t window)
    : shared_(std::move(shared)),
      window_(window),
      browser_(std::make_unique<browse::Browser>(shared_->cache(), window)) {}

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

}  // namespace tessaly
