#include "store/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runtime/constants.h"
#include "local/descriptors.h"
#include "local/local.h"
#include "names/names.h"

namespace tessaly::store {

namespace fs = std::filesystem;

namespace {

using local::fsync_retrying;
using local::open_retrying;

constexpr int SET_ASIDE_NAMES = 100;
constexpr std::size_t READ_CHUNK = 64 * 1024;

// Text from bytes that should be UTF-8: each maximal ill-formed part becomes
// one U+FFFD, as the Unicode standard recommends.
std::string lossy_utf8(std::string_view bytes) { return names::utf8_lossy(bytes); }

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

std::error_code last_error() { return {errno, std::system_category()}; }

LocalIssue issue_of(int error) {
  switch (error) {
    case ENOSPC:
      return LocalIssue::Full;
    case EPERM:
      return LocalIssue::NotAllowed;
    case EACCES:
      return LocalIssue::Denied;
    case ENOENT:
      return LocalIssue::Missing;
    default:
      return LocalIssue::Other;
  }
}

// Every byte, a write cut short by a signal being retried.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // Never for a regular file; refuse to spin on it.
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder's own entry for the rename reaches the device too. A failure
// here is ignored: the file itself is already replaced.
void flush_folder(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync_retrying(fd);
  ::close(fd);
}

}  // namespace

std::string file_name_text(const fs::path& path) {
  // The last component, a trailing "/" (seen as an empty name) passed over.
  fs::path name = path.filename();
  if (name.empty() || name == ".") name = path.parent_path().filename();
  if (name.empty() || name == "." || name == "..") return path_text(path);
  return path_text(name);
}

Problem local_problem(const fs::path& path, std::error_code error) {
  const bool system =
      error.category() == std::system_category() || error.category() == std::generic_category();
  if (!system) return Problem::Local{path_text(path), LocalIssue::Other, error.message()};
  return Problem::Local{path_text(path), issue_of(error.value()),
                        std::system_category().message(error.value()) + " (os error " +
                            std::to_string(error.value()) + ")"};
}

std::optional<fs::path> damaged_name(const fs::path& path, int n) {
  if (n < 1 || n > SET_ASIDE_NAMES) return std::nullopt;
  std::string suffix = ".damaged";
  if (n > 1) suffix += "-" + std::to_string(n);
  fs::path candidate = local::with_name_suffix(path, suffix);
  // Anything there, a broken link or a folder included, takes the name; a
  // status that cannot be asked for, whatever the reason, leaves it free.
  struct stat status;
  if (::lstat(candidate.c_str(), &status) == 0) return std::nullopt;
  return candidate;
}

bool set_aside(const fs::path& path) {
  for (int n = 1; n <= SET_ASIDE_NAMES; ++n) {
    if (auto candidate = damaged_name(path, n))
      return ::rename(path.c_str(), candidate->c_str()) == 0;
  }
  return false;
}

Result<void> write_whole(const fs::path& path, std::string_view bytes) {
  const fs::path partial = local::with_name_suffix(path, partial_suffix());
  // Whatever lies at the partial name, left by a cut write or put there, is
  // removed, and the file is made new: opening what was there would write
  // wherever a link there points, and the rename would then put the link in
  // place of the file.
  ::unlink(partial.c_str());
  int fd = open_retrying(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         local::PRIVATE_FILE_MODE);
  const bool made = fd >= 0;
  auto failed = [&](std::error_code error) -> Result<void> {
    if (fd >= 0) ::close(fd);
    // Only a partial file of this write's own is removed.
    if (made) ::unlink(partial.c_str());
    return fail(local_problem(path, error));
  };
  if (fd < 0) return failed(last_error());
  if (!write_all(fd, bytes)) return failed(last_error());
  // The full flush: data and the file's size, so the rename never exposes
  // a file whose blocks have not reached the device.
  if (fsync_retrying(fd) < 0) return failed(last_error());
  int closed = ::close(fd);
  fd = -1;
  // Linux closes the descriptor even when close reports an interruption.
  if (closed < 0 && errno != EINTR) return failed(last_error());
  if (::rename(partial.c_str(), path.c_str()) < 0) return failed(last_error());
  flush_folder(path);
  return {};
}

namespace detail {

Result<std::optional<std::string>> read_whole(const fs::path& path) {
  int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(local_problem(path, last_error()));
  }
  std::string bytes;
  char chunk[READ_CHUNK];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto error = last_error();
      ::close(fd);
      return fail(local_problem(path, error));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

Verdict judge(const fs::path& path, std::optional<std::uint64_t> noted, bool typed_read) {
  if (noted && *noted >= 2) {
    // Written by a later version: used as far as it reads, never written over.
    Problem newer = Problem::StoreNewer{file_name_text(path)};
    return {typed_read, newer, newer};
  }
  if (typed_read) return {true, std::nullopt, std::nullopt};
  Problem damaged = Problem::StoreDamaged{file_name_text(path)};
  // Once aside, the next write makes a fresh file; while it stays in place
  // it must never be written over.
  if (set_aside(path)) return {false, damaged, std::nullopt};
  return {false, damaged, damaged};
}

Problem write_failure(const fs::path& path, std::exception_ptr error) {
  std::string message = "the write did not complete";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  return Problem::Local{file_name_text(path), LocalIssue::Other, std::move(message)};
}

}  // namespace detail

}  // namespace tessaly::store
