/*
 * Passes each operation to one shared SFTP client and turns its replies into plain answers.
 * Failures of reading, writing and removing come back to the caller, while a lookup that finds
 * nothing becomes a "no" in is_folder and exist.
 */
#include "domains/sftp_files.h"

#include "sftp/replies.h"
#include "signals/signals.h"

namespace tessaly::domains {

asio::awaitable<Result<Bytes>> SftpFiles::read_file(Bytes path, std::uint64_t max_bytes) {
  // One byte more than allowed tells a file that is too large.
  auto read = co_await sftp::read_whole_file(*client_, path, max_bytes + 1);
  if (!read) co_return fail(read.error());
  if (read->size() > max_bytes) co_return fail(Problem::TooLarge{read->size()});
  co_return std::move(*read);
}

asio::awaitable<Result<void>> SftpFiles::write_file(Bytes path, Bytes content,
                                                    std::uint32_t permissions) {
  co_return co_await sftp::write_whole_file(*client_, std::move(path), std::move(content),
                                            permissions);
}

asio::awaitable<Result<void>> SftpFiles::make_folder(Bytes path) {
  co_return co_await client_->mkdir(std::move(path));
}

asio::awaitable<Result<bool>> SftpFiles::is_folder(Bytes path) {
  auto status = co_await client_->stat(std::move(path));
  if (!status) {
    // Only a lost connection is a failure here. A path that is missing, or that the server refuses
    // to look at, answers false.
    if (status.error().connection_gone())
      co_return fail(status.error());
    co_return false;
  }
  co_return sftp::item_type(status->permissions) == sftp::ItemType::Folder;
}

asio::awaitable<Result<std::vector<bool>>> SftpFiles::exist(std::vector<Bytes> paths) {
  // lstat does not follow links, so a link whose target is gone still exists here, while is_folder
  // follows it with stat and answers false.
  auto looked = co_await client_->lstat_all(std::move(paths));
  if (!looked) co_return fail(looked.error());
  std::vector<bool> found;
  found.reserve(looked->size());
  for (const auto& attrs : *looked) found.push_back(attrs.has_value());
  co_return found;
}

asio::awaitable<Result<void>> SftpFiles::remove_file(Bytes path) {
  co_return co_await client_->remove(std::move(path));
}

}  // namespace tessaly::domains
