// The file operations that domain markers and the witness test need, over
// an SFTP channel of the session.
#pragma once

#include <memory>

#include "domains/server_files.h"
#include "sftp/client.h"

namespace tessaly::domains {

class SftpFiles : public ServerFiles {
 public:
  explicit SftpFiles(std::shared_ptr<sftp::SftpClient> client) : client_(std::move(client)) {}

  asio::awaitable<Result<Bytes>> read_file(Bytes path, std::uint64_t max_bytes) override;
  asio::awaitable<Result<void>> write_file(Bytes path, Bytes content,
                                           std::uint32_t permissions) override;
  asio::awaitable<Result<void>> make_folder(Bytes path) override;
  asio::awaitable<Result<bool>> is_folder(Bytes path) override;
  asio::awaitable<Result<std::vector<bool>>> exist(std::vector<Bytes> paths) override;
  asio::awaitable<Result<void>> remove_file(Bytes path) override;

 private:
  std::shared_ptr<sftp::SftpClient> client_;
};

}  // namespace tessaly::domains
