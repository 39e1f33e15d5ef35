// How a session's transfer queue reaches the session that owns it, and how
// it tells it what it pushed and wrote. The session gives both when it makes
// the queue; both hold the session weakly: once it has gone, an operation
// does nothing, gives none, or fails with Lost "the session is closed".
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "queue/queue_snapshot.h"
#include "rsync/relay.h"
#include "ssh/conflict.h"
#include "ssh/commands.h"
#include "store/connection.h"
#include "trash/trash_contents.h"
#include "trash/transfer_lot.h"
#include "work/work.h"

namespace tessaly::queue {

// A lot of the server's trash as the transfer code holds it, with the
// gesture (Upload for what a sending replaces, Sync for what a
// synchronisation replaces or removes) and subject its manifest tells.
// Copies share the record of the folders already made inside it.
using TransferLot = trash::TransferLot;
// A path an item removed from the server: the lot's files under it are
// told as deleted rather than replaced.
using RemovedPath = trash::RemovedPath;

class LeftRuns;

// The programs rsync runs with: the local rsync and the relay program that
// rsync starts as its remote shell.
struct RsyncSetup {
  std::string rsync;
  std::string relay;
  // The session's relay socket, which rsync's remote shell connects to.
  std::shared_ptr<rsync::RelayListener> listener;
  // The connection's record of runs left behind; none: runs are not recorded.
  std::shared_ptr<LeftRuns> left;
};

// The session's note that a file is being written under its partial name;
// letting go of it removes the note.
class WritingNote {
 public:
  virtual ~WritingNote() = default;
};

class QueueLink {
 public:
  virtual ~QueueLink() = default;

  // The session's live connection (its SFTP client for the transfers), or
  // none; never waits.
  virtual std::shared_ptr<work::LiveConnection> connection() const = 0;
  // The next live connection, or Lost "the session is closed" when the
  // session ends first.
  virtual asio::awaitable<Result<std::shared_ptr<work::LiveConnection>>> wait_connected()
      const = 0;
  // The connection failed with `problem`; the session forgets it (and
  // reconnects) when it is still its live one.
  virtual void connection_lost(const std::shared_ptr<work::LiveConnection>& used,
                               const Problem& problem) const = 0;
  // Notes that the file at `path` is being written; none once the session
  // has gone.
  virtual std::unique_ptr<WritingNote> mark_writing(BytesView path) const = 0;
  // The session's rsync setup, or none: the programs not set, or no relay.
  virtual asio::awaitable<std::optional<RsyncSetup>> relay() const = 0;
  // The rights the server's own tools give a new file, learned once per
  // session; none where that is not known.
  virtual asio::awaitable<std::optional<std::uint32_t>> new_file_rights() const {
    co_return std::nullopt;
  }
  // One shell command on the live connection; a cut is told to the session.
  virtual asio::awaitable<Result<ssh::ShellOutput>> run_command(Bytes command) const = 0;
  // The path's folder is listed again where a window shows it.
  virtual void relist(BytesView path) const = 0;
  // The hook of a synchronisation item's end: the point's result.
  virtual void sync_ended(std::string point, SyncResult result) const = 0;
  // Puts a file of this computer in the desktop's trash, where the user
  // finds it again under its own name; Local naming it, with the platform's
  // words, when the trash did not take it (the file then stays).
  virtual asio::awaitable<Result<void>> trash_local(std::string path) const = 0;
  // A question that no window's gesture put (the settling of what an
  // earlier session's run left): put to a window of the session; none when
  // there is none, or it gave no answer.
  virtual asio::awaitable<std::optional<ConflictAnswer>> ask_window(
      ConflictQuestion /*question*/) const {
    co_return std::nullopt;
  }
  // A problem no line shows, for the journal. Nothing by default.
  virtual void note_problem(const Problem& /*problem*/) const {}
  // A new lot of the server's trash for the gesture and subject, or none.
  virtual asio::awaitable<std::optional<TransferLot>> open_lot(TrashGesture gesture,
                                                            Bytes subject) const = 0;
  // Completes the item's lot: what landed in it is found on the server and
  // its manifest written, the paths the item removed told as deleted.
  virtual asio::awaitable<void> finish_lot(TransferLot lot,
                                           std::vector<RemovedPath> removed) const = 0;
  // A partial file left on the server by a cut (`left`), or one that has
  // since gone (a later send finished it): the session keeps the list, so
  // that a later session removes what a cut left. Nothing by default.
  virtual void partial_left(BytesView /*path*/, bool /*left*/) const {}
};

// A file an item wrote on the server, as the session applies it to what it
// shows of the server's folders.
struct ServerWrite {
  std::uint64_t item = 0;
  Bytes asked;    // the path asked for
  Bytes written;  // the path written: other than asked when a link was followed
  std::uint64_t size = 0;
  bool folder = false;
  bool created = false;  // nothing was replaced
  bool operator==(const ServerWrite&) const = default;
};

class QueueListener {
 public:
  virtual ~QueueListener() = default;
  // A snapshot pushed because the queue changed. Called with no lock of the
  // queue held, on a runtime thread.
  virtual void transfers(QueueSnapshot snapshot) = 0;
  // What the queue wrote on the server since its last round.
  virtual void wrote(std::vector<ServerWrite> writes) = 0;
  // Server paths that items just queued will write: the sites holding them
  // are to have an answer on record before anything lands there.
  virtual void arriving(std::vector<Bytes> /*paths*/) {}
};

}  // namespace tessaly::queue
