// The files that rows dragged out of a server window promise to another
// application: each row is downloaded by the session's transfer queue into
// the folder the receiver names, keeping both when a name is already there,
// and the promise is answered once its line in the queue has ended. The
// queue's own rules hold for the rest (its line in the transfers panel, its
// stop and retry, its partial files kept apart until a file is whole).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/live_transfers.h"

namespace tessaly::app {

// The name under which a dragged row is announced to a file manager: one
// local name, never a path. The server's bytes are read as text; a slash or
// a NUL (which no local name may hold) becomes "_", and a name that would
// mean this folder or the one above ("", ".", "..") becomes "item".
std::string promisedFileName(BytesView serverPath);

// How a promise ended: whole, its row standing where it was asked for with
// nothing of it failed, or not (stopped, failed, never queued, its window
// gone); the problem of a failed line.
struct PromiseEnd {
  bool whole = false;
  std::optional<ServerProblem> problem;
  bool operator==(const PromiseEnd&) const = default;
};

class FilePromiseWriter {
 public:
  using Completion = std::function<void(PromiseEnd)>;

  // `queue`: the window's transfer queue now; none without a session.
  explicit FilePromiseWriter(std::function<TransfersQueueing*()> queue);
  // Promises still waiting are answered, not whole: their window is gone.
  ~FilePromiseWriter();
  FilePromiseWriter(const FilePromiseWriter&) = delete;
  FilePromiseWriter& operator=(const FilePromiseWriter&) = delete;

  // Queues the download of `path` into the local `folder`: the id of its
  // line. None when no download was queued: `completion` has then been
  // called, not whole.
  std::optional<std::uint64_t> writePromise(const Bytes& path, const std::string& folder, Completion completion);
  // The wait for these lines ended, `why` saying who ended it (none: no
  // drop waited for them): those still running are stopped, and say why
  // while they stay stopped.
  void stopWaiting(const std::vector<std::uint64_t>& lines, DropWaitEnd why);
  // Each new snapshot of the queue, before anyone shows it: the lines
  // stopped that way are marked.
  void markStoppedWaiting(TransfersSnapshot& snapshot);
  // Each new snapshot of the queue: the promises whose lines ended are
  // answered, the failed ones with their problem.
  void finish(const TransfersSnapshot& snapshot);
  bool waits() const { return !waiting_.empty(); }

 private:
  const std::function<TransfersQueueing*()> queue_;
  std::map<std::uint64_t, Completion> waiting_;
  // The lines stopped when their wait ended, why, and whether each was
  // seen ended since: one that runs again after that was retried.
  struct StoppedWaiting {
    DropWaitEnd why = DropWaitEnd::none;
    bool endedSeen = false;
  };
  std::map<std::uint64_t, StoppedWaiting> stoppedWaiting_;
};

}  // namespace tessaly::app
