// How the session's other parts (the transfer queue, the edits, the browser
// cache) reach the session without keeping it open: each holds a link with a
// weak hold on the session's shared record. Once the session has gone, an
// operation with a result fails with Lost "the session is closed" and one
// without does nothing.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "browse/cache.h"
#include "bytes/bytes.h"
#include "problem/problem.h"
#include "session/mailbox.h"
#include "session/observers.h"
#include "session/state_watch.h"
#include "signals/signals.h"
#include "ssh/commands.h"
#include "store/connection.h"
#include "trash/transfer_lot.h"
#include "work/work.h"

namespace tessaly::session {

class Shared;
struct LoopMessage;

// The message of a link whose session has gone.
inline constexpr std::string_view SESSION_CLOSED = "the session is closed";

class SessionLink {
 public:
  explicit SessionLink(const std::shared_ptr<Shared>& shared);

  // The current connection, or none; never waits.
  std::shared_ptr<work::LiveConnection> connection() const;
  // The current connection, waiting as long as it takes for the next one;
  // Lost "the session is closed" once the session has ended.
  asio::awaitable<Result<std::shared_ptr<work::LiveConnection>>> wait_connected() const;
  // A failure met on `live`: told to the session when that connection is
  // still its current one, else dropped.
  void report(const std::shared_ptr<work::LiveConnection>& live, const Problem& problem) const;
  // What the browser cache holds for the path (its folder's row of its last
  // name, trailing '/' cut), or none.
  std::optional<sftp::Entry> cached(BytesView path) const;
  // One shell command on the current connection; a connection gone is told
  // to the session.
  asio::awaitable<Result<ssh::ShellOutput>> run_shell(Bytes command, signals::Node cancel) const;
  // The path's folder is listed again when a window shows it.
  void relist(BytesView path) const;
  // Writes a change of the stored connections; once written, every window
  // hears connection_changed with the session's connection as it now is.
  using ConnectionsChange = std::function<Result<void>(std::vector<Connection>&)>;
  asio::awaitable<Result<void>> change_connection(ConnectionsChange change) const;
  // The same, telling nobody.
  asio::awaitable<Result<void>> update_connection(ConnectionsChange change) const;
  // A lot of the server's trash for a transfer that may replace files there
  // (gesture Upload or Sync, and what it writes), or none: what the transfer
  // replaces then goes for good.
  asio::awaitable<std::optional<trash::TransferLot>> open_transfer_lot(TrashGesture gesture,
                                                                       Bytes subject) const;
  // After the transfer, whatever its outcome: the lot's manifest written
  // from what landed in it (with the paths the transfer removed), and every
  // window told of the trash. Nothing is reported.
  asio::awaitable<void> finish_transfer_lot(trash::TransferLot lot,
                                            std::vector<trash::RemovedPath> removed) const;

 private:
  Result<std::shared_ptr<Shared>> shared() const;

  std::weak_ptr<Shared> shared_;
  std::shared_ptr<StateWatch> watch_;
};

// The browser cache's way out of itself: doorbells to the observers thread
// and a listing's dead connection to the state loop. It holds their two
// channels, nothing of the session itself.
class BrowseLink : public browse::CacheNotifier {
 public:
  BrowseLink(ObserverSender observers, std::shared_ptr<Mailbox<LoopMessage>> loop);
  void ring(std::uint64_t window, std::uint64_t view) override;
  void connection_failed(Problem problem, std::uint64_t generation) override;

 private:
  ObserverSender observers_;
  std::shared_ptr<Mailbox<LoopMessage>> loop_;
};

}  // namespace tessaly::session
