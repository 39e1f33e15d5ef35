#include "queue/replaced.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tessaly::queue {
namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Up to `size` bytes, fewer only at the end of the file; -1 on an error.
ssize_t read_full(int fd, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, into + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool is_file(const std::string& path, struct stat& info) {
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The trash's refusal as the file's own problem: it was not replaced.
Problem not_taken(const std::string& path, const Problem& met) {
  const auto* local = met.as<Problem::Local>();
  return Problem::Local{
      path, local ? local->kind : LocalIssue::Other,
      "not replaced: the trash did not take it (" + (local ? local->message : met.fmt()) + ")"};
}

// An old file that could not be put back where it was: it stays in rsync's
// backup folder, where the message says.
Problem stays(const std::string& path, const std::string& kept_at, int error) {
  return Problem::Local{
      path, LocalIssue::Other,
      "the replaced file stays at " + kept_at + " (" + std::strerror(error) + ")"};
}

}  // namespace

bool same_bytes(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (!is_file(a, first) || !is_file(b, second) || first.st_size != second.st_size) return false;
  Fd one(a);
  Fd two(b);
  if (one.get() < 0 || two.get() < 0) return false;
  constexpr std::size_t CHUNK = 1 << 16;
  std::vector<char> left(CHUNK);
  std::vector<char> right(CHUNK);
  for (;;) {
    const ssize_t n = read_full(one.get(), left.data(), CHUNK);
    const ssize_t m = read_full(two.get(), right.data(), CHUNK);
    if (n < 0 || m < 0 || n != m) return false;
    if (n == 0) return true;
    if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(n)) != 0) return false;
  }
}

asio::awaitable<Result<void>> trash_before_replacing(const QueueLink& link, std::string target,
                                                     std::string incoming) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) co_return Result<void>{};
  if (same_bytes(target, incoming)) co_return Result<void>{};
  auto trashed = co_await link.trash_local(target);
  if (!trashed) co_return fail(not_taken(target, trashed.error()));
  co_return Result<void>{};
}

asio::awaitable<std::vector<KeptBack>> trash_kept(const QueueLink& link, std::string kept,
                                                  std::string root) {
  std::vector<KeptBack> refused;
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(kept, ec), end; !ec && it != end; it.increment(ec)) {
    const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
    (folder ? folders : files).push_back(it->path());
  }
  for (const fs::path& file : files) {
    const std::string old_one = file.string();
    const std::string place = (fs::path(root) / file.lexically_relative(kept)).string();
    struct stat info {};
    if (::lstat(place.c_str(), &info) != 0) {
      // Nothing took its place (a run cut between the two renames).
      if (::rename(old_one.c_str(), place.c_str()) != 0)
        refused.push_back({place, stays(place, old_one, errno)});
      continue;
    }
    if (same_bytes(old_one, place)) {
      ::unlink(old_one.c_str());
      continue;
    }
    // The old file goes to the trash from its own name, where the trash
    // records it, with the new one waiting beside it.
    const std::string waiting = place + std::string(WAITING_SUFFIX);
    if (::rename(place.c_str(), waiting.c_str()) != 0) {
      refused.push_back({place, stays(place, old_one, errno)});
      continue;
    }
    if (::rename(old_one.c_str(), place.c_str()) != 0) {
      const int error = errno;
      ::rename(waiting.c_str(), place.c_str());
      refused.push_back({place, stays(place, old_one, error)});
      continue;
    }
    auto trashed = co_await link.trash_local(place);
    if (!trashed) {
      ::unlink(waiting.c_str());
      refused.push_back({place, not_taken(place, trashed.error())});
      continue;
    }
    if (::rename(waiting.c_str(), place.c_str()) != 0) {
      const int error = errno;
      refused.push_back({place, Problem::Local{place, LocalIssue::Other,
                                               "the new file waits at " + waiting + " (" +
                                                   std::strerror(error) + ")"}});
    }
  }
  // Innermost first: a folder goes only once empty.
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
  for (const fs::path& folder : folders) ::rmdir(folder.c_str());
  ::rmdir(kept.c_str());
  co_return refused;
}

}  // namespace tessaly::queue
