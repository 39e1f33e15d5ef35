/*
 * Reads, writes and checks server files through the SFTP client. `exist` sends its requests before
 * it awaits the first reply, so many paths do not cost a round trip each; in return it must forget
 * the requests it will no longer await.
 */
#include "session/sftp_files.h"

#include "sftp/wire.h"
#include "signals/signals.h"

namespace tessaly::session {

namespace {
// The file type bits of a POSIX mode: 0040755 masked gives 0040000, a folder.
constexpr std::uint32_t TYPE_MASK = 0170000;
constexpr std::uint32_t DIRECTORY = 0040000;
}  // namespace

asio::awaitable<Result<Bytes>> SftpFiles::read_file(Bytes path, std::uint64_t max_bytes) {
  // One byte more than allowed tells a file that is too large.
  auto read = co_await sftp::read_whole_file(*client_, path, max_bytes + 1);
  if (!read) co_return fail(read.error());
  // With a limit of 100, the size told for a larger file is that of the bytes read, not the file's
  // own.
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
  // Only a lost connection is a failure; another error, such as a missing path, reads as "not a
  // folder".
  if (!status) {
    if (status.error().connection_gone())
      co_return fail(status.error());
    co_return false;
  }
  co_return status->permissions && (*status->permissions & TYPE_MASK) == DIRECTORY;
}

asio::awaitable<Result<std::vector<bool>>> SftpFiles::exist(std::vector<Bytes> paths) {
  std::vector<sftp::InFlight> sent;
  sent.reserve(paths.size());
  for (const Bytes& path : paths) {
    // The 4 is the length field before the path. LSTAT does not follow links, so a link whose
    // target is gone still exists.
    sftp::Request request = client_->start_request(sftp::fxp::LSTAT, path.size() + 4);
    sftp::wire::put_string(request.packet, path);
    auto flying = co_await client_->request(std::move(request));
    if (!flying) {
      for (const auto& f : sent) client_->forget(f.id);
      co_return fail(flying.error());
    }
    sent.push_back(std::move(*flying));
  }
  std::vector<bool> found;
  found.reserve(sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    auto reply = co_await client_->await_reply(sent[i]);
    if (!reply) {
      // Reply i has already been awaited; only the later ones are still out.
      for (std::size_t k = i + 1; k < sent.size(); ++k) client_->forget(sent[k].id);
      co_return fail(reply.error());
    }
    // Another kind of reply counts as absent. Answers keep the order of `paths`.
    found.push_back(std::holds_alternative<sftp::reply::Attributes>(*reply));
  }
  co_return found;
}

asio::awaitable<Result<void>> SftpFiles::remove_file(Bytes path) {
  co_return co_await client_->remove(std::move(path));
}

}  // namespace tessaly::session
