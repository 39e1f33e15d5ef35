/*
 * Gives other parts of the program brief access to the session's shared record. SessionLink's
 * methods turn a weak reference into a strong one, take what they need (the live connection, the
 * store, a work context) and give Lost or nothing when that fails. Waits for a connection, shell
 * commands and store writes run with the strong reference already released, while the trash lot
 * methods keep it until they finish. BrowseLink only posts messages to the observers and the state
 * loop.
 */
#include "session/links.h"

#include <utility>

#include "paths/paths.h"
#include "session/runner.h"
#include "session/shared.h"

namespace tessaly::session {

SessionLink::SessionLink(const std::shared_ptr<Shared>& shared)
    : shared_(shared), watch_(shared->watch()) {}

Result<std::shared_ptr<Shared>> SessionLink::shared() const {
  // A record that others still hold counts as gone once the watch says closed, so both tests are
  // needed. The watch is held strongly and can be asked even after the record is destroyed.
  if (auto shared = shared_.lock(); shared && !watch_->closed()) return shared;
  return fail(Problem::lost(std::string(SESSION_CLOSED)));
}

std::shared_ptr<work::LiveConnection> SessionLink::connection() const {
  auto shared = this->shared();
  return shared ? (*shared)->live() : nullptr;
}

asio::awaitable<Result<std::shared_ptr<work::LiveConnection>>> SessionLink::wait_connected()
    const {
  // Each round waits for one change of state; the wait holds no strong
  // reference, so it never keeps the session open.
  for (;;) {
    // Taken before the state is read, so that a connection made between the read and the wait
    // still wakes this round. Asked for afterwards, that change could be missed and the loop would
    // sleep on.
    auto next = watch_->next_change();
    {
      auto shared = this->shared();
      if (!shared) co_return fail(shared.error());
      if (auto live = (*shared)->live()) co_return live;
    }
    if (!next) co_return fail(Problem::lost(std::string(SESSION_CLOSED)));
    co_await signals::cancelled(*next);
  }
}

void SessionLink::report(const std::shared_ptr<work::LiveConnection>& live,
                         const Problem& problem) const {
  auto shared = this->shared();
  if (!shared || !live) return;
  // Compares the connection objects themselves, so a late report about a replaced connection is
  // not held against its successor.
  if ((*shared)->live() == live) (*shared)->connection_lost(live->generation, problem);
}

std::optional<sftp::Entry> SessionLink::cached(BytesView path) const {
  auto shared = this->shared();
  if (!shared || !(*shared)->cache()) return std::nullopt;
  auto [folder, name] = paths::folder_and_name(paths::trim(path));
  if (name.empty()) return std::nullopt;
  return browse::cached_entry((*shared)->cache(), folder, name);
}

asio::awaitable<Result<ssh::ShellOutput>> SessionLink::run_shell(Bytes command,
                                                                 signals::Node cancel) const {
  std::shared_ptr<work::LiveConnection> live;
  {
    auto shared = this->shared();
    if (!shared) co_return fail(shared.error());
    auto current = (*shared)->connection();
    if (!current) co_return fail(current.error());
    live = std::move(*current);
  }
  auto output = co_await live->ssh->run_shell(std::move(command), std::move(cancel));
  if (!output && output.error().connection_gone()) {
    // Passes the generation of the connection the command ran on; by now the session may have
    // another one.
    if (auto shared = shared_.lock()) shared->connection_lost(live->generation, output.error());
  }
  co_return output;
}

void SessionLink::relist(BytesView path) const {
  auto shared = this->shared();
  if (shared && (*shared)->cache()) browse::relist_path((*shared)->cache(), path);
}

asio::awaitable<Result<void>> SessionLink::update_connection(ConnectionsChange change) const {
  // Only the store is held through the write, not the session's record.
  std::shared_ptr<Store> store;
  {
    auto shared = this->shared();
    if (!shared) co_return fail(shared.error());
    store = (*shared)->store();
  }
  co_return co_await store->change_connections(std::move(change));
}

asio::awaitable<Result<void>> SessionLink::change_connection(ConnectionsChange change) const {
  auto written = co_await update_connection(std::move(change));
  if (!written) co_return written;
  // The write has succeeded by now, so a session gone in the meantime only means that nobody is
  // told; the result stays a success.
  if (auto shared = shared_.lock()) {
    if (auto stored = shared->store()->connection(shared->id()))
      shared->tell_connection_changed(std::move(*stored));
  }
  co_return written;
}

asio::awaitable<std::optional<trash::TransferLot>> SessionLink::open_transfer_lot(
    TrashGesture gesture, Bytes subject) const {
  auto shared = this->shared();
  // Without a connection now, the failure is dropped: no lot.
  if (!shared || !(*shared)->live()) co_return std::nullopt;
  auto context = work_context(*shared);
  if (!context) co_return std::nullopt;
  co_return co_await trash::open_transfer_lot(*context, gesture, std::move(subject));
}

asio::awaitable<void> SessionLink::finish_transfer_lot(
    trash::TransferLot lot, std::vector<trash::RemovedPath> removed) const {
  auto shared = this->shared();
  if (!shared || !(*shared)->live()) co_return;
  auto context = work_context(*shared);
  if (!context) co_return;
  // The trash is refreshed only when finishing the lot returns true.
  if (co_await trash::finish_transfer_lot(*context, std::move(lot), std::move(removed)))
    co_await refresh_trash(*shared);
}

BrowseLink::BrowseLink(ObserverSender observers, std::shared_ptr<Mailbox<LoopMessage>> loop)
    : observers_(std::move(observers)), loop_(std::move(loop)) {}

void BrowseLink::ring(std::uint64_t window, std::uint64_t view) {
  observers_.send({ObserverMessage::Doorbell{window, view}});
}

void BrowseLink::connection_failed(Problem problem, std::uint64_t generation) {
  // The state loop forgets the connection when it is still the current one.
  loop_->post({LoopMessage::Lost{std::move(problem), generation}});
}

}  // namespace tessaly::session
