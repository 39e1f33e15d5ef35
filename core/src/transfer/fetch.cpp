// One server file fetched to this computer by a pipeline of READs into a
// partial file beside the target, renamed over it once whole; and a server
// folder made unless it is there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "local/local.h"
#include "runtime/constants.h"
#include "sftp/throughput.h"
#include "transfer/local_io.h"
#include "transfer/transfer.h"

namespace tessaly::transfer {
namespace {

using sftp::Attrs;
using sftp::InFlight;
using sftp::RequestBatch;
using sftp::SftpClient;

bool write_all_at(int fd, BytesView bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The READs of the open handle, their replies written where they belong.
asio::awaitable<Result<std::uint64_t>> read_pipeline(SftpClient& client, const Bytes& handle,
                                                     const Bytes& path, int fd,
                                                     const std::string& local,
                                                     std::optional<std::uint64_t> size,
                                                     const signals::Node& node) {
  struct Read {
    InFlight sent;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
  };
  auto pacing = sftp::Throughput::for_client(client, client.max_read_length());
  std::deque<Read> reads;
  std::uint64_t next_offset = 0;
  std::uint64_t in_flight = 0;
  std::uint64_t written = 0;
  std::uint64_t furthest = 0;  // the end of the furthest bytes written
  bool ended = false;
  auto forget = [&] {
    for (const auto& read : reads) client.forget(read.sent.id);
  };
  std::vector<Read> added;
  for (;;) {
    RequestBatch batch;
    added.clear();
    // Replies that came together are taken before more is asked: the READs
    // they make room for then go out in one batch, not one by one.
    const bool answered = !reads.empty() && reads.front().sent.answered();
    while (!ended && !answered) {
      const std::uint32_t chunk = pacing.chunk();
      // One chunk past the expected size tells a file that grew.
      if (size && next_offset >= *size + chunk) break;
      if (in_flight > 0 && !pacing.can_send(in_flight + chunk)) break;
      if (reads.size() + added.size() >= client.in_flight_factor()) break;
      if (node->is_cancelled()) {
        forget();
        co_return fail(Problem::Cancelled{});
      }
      client.add_read(batch, handle, next_offset, chunk);
      added.push_back(Read{InFlight{}, next_offset, chunk});
      next_offset += chunk;
      in_flight += chunk;
    }
    if (!batch.empty()) {
      auto sent = co_await client.send(std::move(batch));
      if (!sent) {
        forget();
        co_return fail(sent.error());
      }
      for (std::size_t i = 0; i < added.size(); ++i) {
        added[i].sent = std::move((*sent)[i]);
        reads.push_back(std::move(added[i]));
      }
    }
    if (reads.empty()) {
      // The ranges asked never overlap, so bytes missing below the furthest
      // written are a range the server called the end of the file while it
      // sent data past it: the copy would hold a hole.
      if (written != furthest) co_return fail(Problem::lost(std::string(FILE_WITH_A_GAP)));
      co_return written;
    }
    Read read = std::move(reads.front());
    reads.pop_front();
    in_flight -= read.length;
    const auto sent_at = read.sent.sent;
    auto data = sftp::check_reply(co_await client.await_reply(read.sent), sftp::expect_data, path);
    if (!data) {
      forget();
      co_return fail(data.error());
    }
    const auto took = sftp::Clock::now() - sent_at;
    if (!*data || (*data)->empty()) {
      pacing.record(took, 0);
      ended = true;
      continue;
    }
    const BytesView bytes = (*data)->view();
    if (bytes.size() > read.length) {
      forget();
      co_return fail(Problem::lost("more data than asked for"));
    }
    pacing.record(took, bytes.size());
    if (!write_all_at(fd, bytes, read.offset)) {
      const int error = errno;
      forget();
      co_return fail(writing_problem(local, error));
    }
    written += bytes.size();
    node->add_progress(bytes.size());
    const std::uint64_t reached = read.offset + bytes.size();
    furthest = std::max(furthest, reached);
    if (size && reached > *size) size.reset();
    // A short read: the rest of its range is asked at once, unless it ends
    // the file as its size said and nothing past it was asked; a READ past
    // it could bring data that would leave the rest a hole.
    const bool later_asked = next_offset > read.offset + read.length;
    if (bytes.size() < read.length && (!size || reached < *size || later_asked)) {
      RequestBatch rest;
      const auto left = static_cast<std::uint32_t>(read.length - bytes.size());
      client.add_read(rest, handle, reached, left);
      auto sent = co_await client.send(std::move(rest));
      if (!sent) {
        forget();
        co_return fail(sent.error());
      }
      reads.push_back(Read{std::move(sent->front()), reached, left});
      in_flight += left;
    }
    if (node->is_cancelled()) {
      forget();
      co_return fail(Problem::Cancelled{});
    }
  }
}

}  // namespace

asio::awaitable<Result<bool>> make_folder(SftpClient& client, Bytes path) {
  auto made = co_await client.mkdir(path);
  if (made) co_return true;
  if (!made.error().is<Problem::Exists>()) co_return fail(made.error());
  auto there = co_await client.stat(path);
  if (!there) co_return fail(there.error());
  if (sftp::item_type(there->permissions) == sftp::ItemType::Folder) co_return false;
  co_return fail(Problem::Exists{std::move(path)});
}

asio::awaitable<Result<std::uint64_t>> fetch_file(SftpClient& client, Bytes path, Attrs attrs,
                                                  std::string local, bool keep_times,
                                                  signals::Node node, BeforeReplacing before) {
  if (sftp::item_type(attrs.permissions) == sftp::ItemType::Folder)
    co_return fail(Problem::Refused{path, "a folder"});
  const std::string partial = local::with_name_suffix(local, partial_suffix()).string();
  Attrs none;
  auto handle = co_await client.open(path, sftp::fxf::READ, std::move(none));
  if (!handle) co_return fail(handle.error());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    (void)co_await client.handle_request(sftp::fxp::CLOSE, *handle);
    co_return fail(writing_problem(partial, error));
  }
  auto written = co_await read_pipeline(client, *handle, path, fd, partial, attrs.size, node);
  (void)co_await client.handle_request(sftp::fxp::CLOSE, std::move(*handle));
  if (!written) {
    ::close(fd);
    ::unlink(partial.c_str());
    co_return fail(written.error());
  }
  if (keep_times && attrs.mtime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*attrs.mtime);
    times[1].tv_nsec = 0;
    (void)::futimens(fd, times);
  }
  const bool closed = ::close(fd) == 0;
  std::string into = local;
  if (closed && before) {
    auto cleared = co_await before(local, partial);
    if (!cleared || !*cleared) {
      ::unlink(partial.c_str());
      if (!cleared) co_return fail(cleared.error());
      co_return 0;
    }
    into = std::move(**cleared);
  }
  if (!closed || ::rename(partial.c_str(), into.c_str()) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    co_return fail(writing_problem(into, error));
  }
  co_return *written;
}

}  // namespace tessaly::transfer
