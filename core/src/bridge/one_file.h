// One file between this computer and the server, for the trial session.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "bridge/trial.h"
#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly::bridge {

// Bytes done out of a total; every step done is told to the watcher, when
// there is one, before the transfer goes on.
class TransferProgress {
 public:
  explicit TransferProgress(std::shared_ptr<ProgressWatcher> watcher = nullptr)
      : watcher_(std::move(watcher)) {}
  void add_total(std::uint64_t bytes);
  void add_done(std::uint64_t bytes);
  std::uint64_t done() const { return done_; }
  std::uint64_t total() const { return total_; }

 private:
  std::shared_ptr<ProgressWatcher> watcher_;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
};

// Sends the local file to `remote` through its partial name; the local
// file's size as found when it was opened. A failure leaves no partial file
// unless the connection went.
asio::awaitable<Result<std::uint64_t>> send_file(sftp::SftpClient& client,
                                                 std::filesystem::path local, Bytes remote,
                                                 TransferProgress& progress);
// Fetches `remote` to the local path through a partial file beside it; the
// bytes the server's reads gave.
asio::awaitable<Result<std::uint64_t>> fetch_file(sftp::SftpClient& client, Bytes remote,
                                                  std::filesystem::path local,
                                                  TransferProgress& progress);

}  // namespace tessaly::bridge
