// The few file operations on the server that the domain markers and the
// witness test need. The session implements them over its SFTP channel;
// keeping them behind this seam lets the marker and witness logic be used
// and tested without a connection.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly::domains {

class ServerFiles {
 public:
  virtual ~ServerFiles() = default;

  // The whole file. A file longer than max_bytes fails (TooLarge) without
  // being read further; Missing, Denied and Refused as the server says.
  virtual asio::awaitable<Result<Bytes>> read_file(Bytes path, std::uint64_t max_bytes) = 0;

  // Writes the whole file under its partial name and renames it over the
  // target, with these permission bits.
  virtual asio::awaitable<Result<void>> write_file(Bytes path, Bytes content,
                                                   std::uint32_t permissions) = 0;

  // Makes one folder (SFTP MKDIR); fails when anything is there already.
  virtual asio::awaitable<Result<void>> make_folder(Bytes path) = 0;

  // Whether a folder, or a link to one, is at the path; false when nothing
  // or another kind of item is there. Fails only when the server cannot be
  // asked.
  virtual asio::awaitable<Result<bool>> is_folder(Bytes path) = 0;

  // One LSTAT of each path, many in flight at once: true where
  // the server gives attributes, false where it answers with a status. A
  // failure of the channel or the connection fails the whole call.
  virtual asio::awaitable<Result<std::vector<bool>>> exist(std::vector<Bytes> paths) = 0;

  // Removes one file (SFTP REMOVE).
  virtual asio::awaitable<Result<void>> remove_file(Bytes path) = 0;
};

}  // namespace tessaly::domains
