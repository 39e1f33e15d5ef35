/*
 * Gives the session's rsync runs what they need. rsync_setup checks the programs, the live
 * connection, the server's tools and the local rsync, stops with none at the first that fails,
 * then hands out the session's one listener. That listener is made with a link that looks up the
 * session's connection anew for each channel. RelaySlot keeps what lasts from one run to the next,
 * under one mutex. A setup made before open_left_runs has set the record carries a null one.
 */
#include "session/relay.h"

#include "operations/commands/commands.h"
#include "queue/left_runs.h"
#include "rsync/runner.h"
#include "runtime/runtime.h"
#include "session/links.h"
#include "session/shared.h"
#include "session/transfers.h"

namespace tessaly::session {
namespace {

class SessionRelayLink final : public rsync::RelayLink {
 public:
  // Weak because the listener made with this link is kept in the session's own slot: a strong
  // pointer could keep the session alive through itself.
  explicit SessionRelayLink(const std::shared_ptr<Shared>& shared)
      : shared_(shared), link_(shared) {}

  asio::awaitable<Result<std::shared_ptr<rsync::ExecChannel>>> open_exec(Bytes command) override {
    auto shared = shared_.lock();
    if (!shared) co_return fail(Problem::lost(std::string(SESSION_CLOSED)));
    // Looked up at each call, so a channel asked for after a reconnection goes over the new
    // connection. A failure is reported against this `live`, even if another has replaced it
    // during the wait.
    auto live = shared->connection();
    if (!live) co_return fail(live.error());
    auto channel = co_await (*live)->ssh->open_exec(std::move(command));
    if (!channel) {
      // A refused channel (the server's session limit) is the run's
      // failure; a dead connection is the session's.
      if (channel.error().connection_gone()) link_.report(*live, channel.error());
      co_return fail(channel.error());
    }
    co_return rsync::exec_channel_over(std::move(*channel));
  }

  asio::awaitable<void> probe() override {
    auto live = link_.connection();
    if (!live) co_return;
    (void)co_await live->ssh->ping();
  }

 private:
  std::weak_ptr<Shared> shared_;
  SessionLink link_;
};

}  // namespace

void RelaySlot::set_programs(ProgramsSource source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

std::optional<rsync::Programs> RelaySlot::programs() const {
  // The source is copied under the lock and called outside it: a slow source then holds up no
  // other user of the slot, and one that calls the slot back does not deadlock.
  ProgramsSource source;
  {
    std::lock_guard lock(mutex_);
    source = source_;
  }
  return source ? source() : std::nullopt;
}

std::optional<bool> RelaySlot::usable(const std::string& rsync) const {
  std::lock_guard lock(mutex_);
  auto found = usable_.find(rsync);
  return found == usable_.end() ? std::nullopt : std::optional(found->second);
}

void RelaySlot::set_usable(const std::string& rsync, bool usable) {
  std::lock_guard lock(mutex_);
  usable_[rsync] = usable;
}

std::shared_ptr<rsync::RelayListener> RelaySlot::listener(
    const std::function<std::shared_ptr<rsync::RelayListener>()>& make) {
  std::lock_guard lock(mutex_);
  // Made under the lock, so two runs that start together share one listener; `make` must therefore
  // not call this slot. A null result is not kept as an answer: the next call makes again.
  if (!listener_) listener_ = make();
  return listener_;
}

void RelaySlot::set_left(std::shared_ptr<queue::LeftRuns> left) {
  std::lock_guard lock(mutex_);
  left_ = std::move(left);
}

std::shared_ptr<queue::LeftRuns> RelaySlot::left() const {
  std::lock_guard lock(mutex_);
  return left_;
}

std::shared_ptr<rsync::RelayLink> make_relay_link(const std::shared_ptr<Shared>& shared) {
  return std::make_shared<SessionRelayLink>(shared);
}

asio::awaitable<std::optional<queue::RsyncSetup>> rsync_setup(std::shared_ptr<Shared> shared) {
  RelaySlot& slot = shared->relay_slot();
  auto programs = slot.programs();
  if (!programs) co_return std::nullopt;
  auto live = shared->live();
  if (!live) co_return std::nullopt;
  ToolsCell::Probe probe = [ssh = live->ssh]() { return commands::probe_server(ssh); };
  auto tools = co_await shared->tools().get(std::move(probe));
  if (!tools || !tools->rsync) co_return std::nullopt;

  // An rsync before 3.2.4 would hand names to the server's shell unquoted:
  // such a run goes by SFTP instead. Asked once per path.
  auto usable = slot.usable(programs->rsync);
  // An empty `usable` means that this path has no verdict yet, which is not the same as a kept
  // false; the verdict itself is read further down.
  if (!usable) {
    const std::string path = programs->rsync;
    auto check = [path] { return rsync::local_rsync_usable(path); };
    // The check blocks, so it runs on the pool and not on this coroutine's thread. A refusal is
    // kept too, and later runs with the same path skip the check.
    usable = co_await api::on_blocking_pool(shared->runtime(), std::move(check));
    slot.set_usable(path, *usable);
  }
  if (!*usable) co_return std::nullopt;

  auto listener = slot.listener([&]() -> std::shared_ptr<rsync::RelayListener> {
    auto place = rsync::relay_place();
    if (!place) return nullptr;
    auto made = rsync::open_listener(shared->runtime().executor(), make_relay_link(shared), *place);
    return made ? *made : nullptr;
  });
  if (!listener) co_return std::nullopt;
  co_return queue::RsyncSetup{programs->rsync, programs->relay, std::move(listener), slot.left()};
}

asio::awaitable<void> open_left_runs(std::shared_ptr<Shared> shared) {
  auto left =
      co_await queue::LeftRuns::open(shared->runtime(), shared->store()->app_folder(), shared->id());
  // Kept before the test for an empty list, so the session's runs have the record even when
  // nothing was left behind.
  shared->relay_slot().set_left(left);
  if (left->runs().empty()) co_return;
  auto clean = [left, link = make_queue_link(shared)]() -> asio::awaitable<void> {
    co_await queue::clean_left_runs(left, link);
  };
  // The closure itself is handed over, not the awaitable from calling it: a coroutine lambda reads
  // its captures from the closure, which must outlive the run. An exception from the cleaning is
  // dropped here.
  shared->runtime().spawn(std::move(clean), [](std::exception_ptr) {});
}

}  // namespace tessaly::session
