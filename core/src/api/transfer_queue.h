// A window's handle on its session's transfer queue: the queue together
// with the window's asker, so that the questions of a gesture go to the
// window that made it. Every call is synchronous and quick.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "queue/conflicts.h"
#include "queue/queue_snapshot.h"
#include "ssh/asker.h"

namespace tessaly::session {
class Shared;
}
namespace tessaly::queue {
class Queue;
}

namespace tessaly {

class Session;

class TransferQueue {
 public:
  TransferQueue(std::shared_ptr<session::Shared> shared,
                std::shared_ptr<asker::ConflictQuestions> asker);

  // The new item numbers, in the order of the items; one batch per call.
  // Nothing is queued on a read-only connection.
  std::vector<std::uint64_t> upload(const std::vector<std::string>& items, const Bytes& folder,
                                    Conflicts conflicts);
  std::vector<std::uint64_t> download(const std::vector<Bytes>& items, const std::string& folder,
                                      Conflicts conflicts, std::uint64_t announced = 0);
  // A download of `items` items given now whose items follow by `download`
  // with the number this returns, made on another thread: stopping every
  // item, a Clear or the session's end meanwhile covers them as if they were
  // in the list. 0 when there is no queue.
  std::uint64_t announce_download(std::size_t items);
  // Copies from another window's server to `folder` here; nothing from a
  // window of this very session (copies on one server are its own), nor to
  // a read-only connection.
  std::vector<std::uint64_t> copy_from(const Session& source, const std::vector<Bytes>& items,
                                       const Bytes& folder, Conflicts conflicts);
  void cancel(std::uint64_t id);
  void cancel_all();
  void clear_finished();
  void retry(std::uint64_t id);
  // The whole queue now; never with a notice of what ended.
  QueueSnapshot snapshot();

 private:
  std::shared_ptr<queue::Queue> queue() const;

  std::shared_ptr<session::Shared> shared_;
  std::shared_ptr<asker::ConflictQuestions> asker_;
};

}  // namespace tessaly
