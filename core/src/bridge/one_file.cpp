// One file sent to the server or fetched from it over the trial session's
// transfer channel: requests kept in flight up to a fixed window, replies
// taken in the order sent, the server's copy written under its partial name
// and renamed into place once whole.
#include "bridge/one_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <system_error>

#include "runtime/constants.h"
#include "sftp/sftp.h"
#include "store/store_file.h"

namespace tessaly::bridge {
namespace {

namespace fs = std::filesystem;

// Requests on their way at once.
constexpr std::size_t WINDOW = 32;
constexpr std::uint32_t FILE_MODE = 0644;

// Reads errno, so it must be called straight after the call that failed, before anything else can
// change it.
Problem local_failure(const fs::path& path) {
  return store::local_problem(path, std::error_code(errno, std::system_category()));
}

// Owns one file descriptor and closes it when the scope ends, so early returns need no close of
// their own; a negative value stands for a failed open and is left alone.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now: false when the close reported an error.
  bool close() {
    const int fd = fd_;
    // Cleared first so that the destructor does not close a number that may by then belong to
    // another file.
    fd_ = -1;
    // On Linux the descriptor is gone even after EINTR, so that counts as closed and is not tried
    // again.
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

struct Pending {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  sftp::InFlight sent;
};

// The attributes the server's copy is made with.
sftp::Attrs file_rights() {
  sftp::Attrs rights;
  rights.permissions = FILE_MODE;
  return rights;
}

}  // namespace

void TransferProgress::add_total(std::uint64_t bytes) { total_ += bytes; }

void TransferProgress::add_done(std::uint64_t bytes) {
  done_ += bytes;
  if (watcher_) watcher_->progress(done_, total_);
}

asio::awaitable<Result<std::uint64_t>> send_file(sftp::SftpClient& client, fs::path local,
                                                 Bytes remote, TransferProgress& progress) {
  struct stat status {};
  if (::stat(local.c_str(), &status) != 0) co_return fail(local_failure(local));
  progress.add_total(static_cast<std::uint64_t>(status.st_size));
  Descriptor in(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  // Asked again on the open descriptor, so that the size belongs to the file being read even if
  // the path was replaced after the stat.
  if (in.get() < 0 || ::fstat(in.get(), &status) != 0) co_return fail(local_failure(local));
  const auto size = static_cast<std::uint64_t>(status.st_size);

  const Bytes partial = remote + partial_suffix();
  sftp::Attrs rights = file_rights();
  auto handle = co_await client.open(partial, sftp::fxf::WRITE | sftp::fxf::CREAT | sftp::fxf::TRUNC,
                                     std::move(rights));
  if (!handle) co_return fail(handle.error());

  // At least 1, since a chunk of 0 would read nothing and look like the end of the file.
  const std::uint32_t chunk = std::max<std::uint32_t>(1, client.max_write_length());
  std::deque<Pending> pending;
  std::optional<Problem> problem;
  std::uint64_t next = 0;
  while (!problem && (next < size || !pending.empty())) {
    while (!problem && next < size && pending.size() < WINDOW) {
      // With a chunk of 32,768, a file of 100,000 bytes goes as three full pieces and one of
      // 1,696.
      const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, size - next));
      Bytes data(length, '\0');
      const ssize_t got = ::pread(in.get(), data.data(), length, static_cast<off_t>(next));
      if (got < 0) {
        problem = local_failure(local);
        break;
      }
      // The file shrank while it was sent: what is left of it goes.
      if (static_cast<std::uint64_t>(got) < length) data.resize(static_cast<std::size_t>(got));
      if (got == 0) {
        next = size;
        break;
      }
      auto sent = co_await client.write(*handle, next, std::move(data));
      if (!sent) {
        problem = sent.error();
        break;
      }
      pending.push_back({next, static_cast<std::uint32_t>(got), std::move(*sent)});
      next += static_cast<std::uint64_t>(got);
    }
    // Pending can be empty here when the read met an early end, and front() needs an element.
    if (problem || pending.empty()) break;
    Pending oldest = std::move(pending.front());
    pending.pop_front();
    auto ok = sftp::check_reply(co_await client.await_reply(std::move(oldest.sent)),
                                sftp::expect_ok, remote);
    if (!ok) {
      problem = ok.error();
      break;
    }
    progress.add_done(oldest.length);
  }
  pending.clear();
  auto closed = co_await client.close(std::move(*handle));
  if (!problem && !closed) problem = closed.error();
  if (!problem) {
    // Reached only once every write sent was confirmed and the handle closed, so a failure before
    // this leaves the file at remote untouched.
    auto replaced = co_await client.replace(partial, remote);
    if (replaced.result) co_return size;
    co_return fail(replaced.result.error());
  }
  // Without a connection the request could not arrive, so no removal is tried then.
  if (!problem->connection_gone()) (void)co_await client.remove(partial);
  co_return fail(std::move(*problem));
}

asio::awaitable<Result<std::uint64_t>> fetch_file(sftp::SftpClient& client, Bytes remote,
                                                  fs::path local, TransferProgress& progress) {
  auto attrs = co_await client.stat(remote);
  if (!attrs) co_return fail(attrs.error());
  progress.add_total(attrs->size.value_or(0));
  sftp::Attrs none;
  auto handle = co_await client.open(remote, sftp::fxf::READ, std::move(none));
  if (!handle) co_return fail(handle.error());

  fs::path partial = local;
  partial += partial_suffix();
  Descriptor out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) {
    // Taken before the co_await, during which other code may change errno.
    const Problem problem = local_failure(partial);
    (void)co_await client.close(std::move(*handle));
    co_return fail(problem);
  }

  const std::uint32_t chunk = std::max<std::uint32_t>(1, client.max_read_length());
  std::deque<Pending> pending;
  std::optional<Problem> problem;
  std::uint64_t next = 0, written = 0;
  // Reads go on until the server says the file ended: it may have grown
  // since its size was asked.
  bool ended = false;
  // A failure goes into problem rather than a return value, so the loops test that after awaiting.
  auto send = [&](std::uint64_t offset, std::uint32_t length) -> asio::awaitable<void> {
    auto sent = co_await client.read(*handle, offset, length);
    if (!sent) {
      problem = sent.error();
      co_return;
    }
    pending.push_back({offset, length, std::move(*sent)});
  };
  while (!problem) {
    while (!problem && !ended && pending.size() < WINDOW) {
      co_await send(next, chunk);
      next += chunk;
    }
    // With ended set and the last reply taken, this is the way out of a fetch that worked.
    if (problem || pending.empty()) break;
    Pending oldest = std::move(pending.front());
    pending.pop_front();
    auto data = sftp::check_reply(co_await client.await_reply(std::move(oldest.sent)),
                                  sftp::expect_data, remote);
    if (!data) {
      problem = data.error();
      break;
    }
    // An empty piece counts as the end too, as asking again for its whole length could go on for
    // ever. Reads already sent past the end still have replies to collect, so the loop runs until
    // pending is empty.
    if (!*data || (*data)->empty()) {
      ended = true;
      continue;
    }
    const BytesView bytes = (*data)->view();
    // Cut to what was asked, so an overlong answer neither spills into the next piece nor makes
    // the subtraction below wrap.
    const std::size_t length = std::min<std::size_t>(bytes.size(), oldest.length);
    if (::pwrite(out.get(), bytes.data(), length, static_cast<off_t>(oldest.offset)) !=
        static_cast<ssize_t>(length)) {
      problem = local_failure(partial);
      break;
    }
    // For a read of 32,768 bytes at 65,536 answered with 10,000, the rest is 22,768 bytes at
    // 75,536. It joins the back of pending, which does no harm because each piece is written at
    // its own offset.
    written += length;
    // A short answer before the end: the rest of that piece is asked again.
    if (length < oldest.length)
      co_await send(oldest.offset + length, oldest.length - static_cast<std::uint32_t>(length));
  }
  pending.clear();
  (void)co_await client.close(std::move(*handle));
  // The data is flushed before the rename, so that a crash does not leave the final name on
  // contents that never reached the disk. The close is checked since it may report a late write
  // error.
  if (!problem && (::fsync(out.get()) != 0 || !out.close())) problem = local_failure(partial);
  if (!problem && ::rename(partial.c_str(), local.c_str()) != 0) problem = local_failure(local);
  if (problem) {
    ::unlink(partial.c_str());
    co_return fail(std::move(*problem));
  }
  co_return written;
}

}  // namespace tessaly::bridge
