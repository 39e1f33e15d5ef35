// What carries a started item, as the worker hands it on: the check of
// names already there for a gesture, the preparation (the walk), the SFTP
// passes, the rsync line, the copy between servers and the synchronisation.
// The queue is given them when it is made; tests give scripted ones.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "queue/link.h"
#include "queue/records.h"
#include "work/work.h"

namespace tessaly::queue {

class Queue;

using Connection = std::shared_ptr<work::LiveConnection>;

// How a copy between servers ended, and which side a cut was on.
struct CopyOutcome {
  enum class Cut { Here, Other, Neither };
  Result<void> result;
  Cut cut = Cut::Neither;
};

class Engines {
 public:
  virtual ~Engines() = default;

  // The gesture's task that decides its items (Queue::decide), asking the
  // window where its rule says so.
  virtual asio::awaitable<void> check_batch(std::shared_ptr<Queue> queue, std::uint64_t batch) = 0;
  // Walks the item unless its job holds its walk already.
  virtual asio::awaitable<Result<void>> prepare(Queue& queue, ItemJob& job,
                                                const Connection& connection) = 0;
  // One pass of the SFTP engine to the target.
  virtual asio::awaitable<Result<void>> upload(Queue& queue, ItemJob& job,
                                               const Connection& connection, Bytes target) = 0;
  virtual asio::awaitable<Result<void>> download(Queue& queue, ItemJob& job,
                                                 const Connection& connection,
                                                 std::string target) = 0;
  // The item carried by rsync (what rsync leaves goes by SFTP).
  virtual asio::awaitable<Result<void>> rsync_line(Queue& queue, ItemJob& job,
                                                   const Connection& connection,
                                                   RsyncSetup setup) = 0;
  // A copy from the other server's connection to this one.
  virtual asio::awaitable<CopyOutcome> copy(Queue& queue, ItemJob& job, const Connection& here,
                                            const Connection& other) = 0;
  // A synchronisation point's run.
  virtual asio::awaitable<Result<void>> sync(Queue& queue, ItemJob& job,
                                             const Connection& connection) = 0;

  // What the keep-both numbering asks. By default: the server's STAT (links
  // followed) or this computer's metadata (a failure: not a folder); a
  // server path taken when its LSTAT succeeds (only a cut fails), a local
  // one when anything is there (a failure to read counts as free).
  virtual asio::awaitable<Result<bool>> server_folder(const Connection& connection, Bytes path);
  virtual bool local_folder(const std::string& path);
  virtual asio::awaitable<Result<bool>> server_taken(const Connection& connection, Bytes path);
  virtual bool local_taken(const std::string& path);
};

// The engines until the real ones are written: every gesture's items fail
// at their check, every run fails, both with Refused "not supported yet".
std::shared_ptr<Engines> unbuilt_engines();

}  // namespace tessaly::queue
