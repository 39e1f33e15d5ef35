/*
 * Derives the places of an edit's files from its id and holds the lock that marks the edit as in
 * use. The folder and its four companions lie side by side under one name, such as ab12, ab12.json
 * and ab12.lock. paths_of refuses an unfit id before a path is built; the lock taken through
 * take_lock lasts until its LockFile lets go.
 */
#include "edit/edit_paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "edit/copies.h"
#include "local/descriptors.h"
#include "local/local.h"
#include "store/store_file.h"

namespace tessaly::edit {

namespace fs = std::filesystem;

namespace {

fs::path with_extension(const fs::path& folder, std::string_view extension) {
  fs::path path = folder;
  // Appending keeps the result beside the folder; the / operator would put it inside.
  path += ".";
  path += std::string(extension);
  return path;
}

// Works for files and folders alike, and a path that is not there is no error.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Does not wait: a lock held elsewhere fails at once with EWOULDBLOCK.
int try_lock(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    // The source gives the descriptor up, so it is closed once.
    other.fd_ = -1;
  }
  return *this;
}

void LockFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<fs::path> EditPaths::working_copy(std::string_view name) const {
  if (!is_copy_name(name)) return std::nullopt;
  return folder / std::string(name);
}

fs::path EditPaths::in_sending(std::string_view name) const { return sending / std::string(name); }

fs::path EditPaths::version(std::uint32_t number) const {
  return versions / std::to_string(number);
}

fs::path EditPaths::writing() const { return versions / "writing"; }

Result<void> EditPaths::make_folder() const {
  // The parent comes first, as the edit's folder is made inside it.
  for (const fs::path& made : {folder.parent_path(), folder}) {
    if (auto error = local::make_private_folder(made))
      return fail(store::local_problem(made, error));
  }
  return {};
}

Result<LockFile> EditPaths::take_lock() const {
  // Close-on-exec: an editor or rsync started by the app must not carry
  // the lock away with it.
  int fd = local::open_retrying(lock.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                                local::PRIVATE_FILE_MODE);
  if (fd < 0) return fail(store::local_problem(lock, {errno, std::system_category()}));
  if (try_lock(fd) != 0) {
    // Kept before the close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return fail(Problem::DataInUse{});
    return fail(store::local_problem(lock, {error, std::system_category()}));
  }
  return LockFile(fd);
}

bool EditPaths::in_use() const {
  // Opened without O_CREAT, so asking leaves no lock file behind; a missing one means not in use.
  int fd = local::open_retrying(lock.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool blocked = try_lock(fd) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets go of the lock if this test took it
  return blocked;
}

void EditPaths::remove_all() const {
  // The lock file goes last, after the files it stands for.
  for (const fs::path* path : {&folder, &versions, &record, &sending, &lock}) remove_quietly(*path);
}

void EditPaths::remove_sending_and_lock() const {
  remove_quietly(sending);
  remove_quietly(lock);
}

void EditPaths::remove_sending() const { remove_quietly(sending); }

// With neither slash nor dot allowed, an id names something directly inside the edits folder.
bool is_edit_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool hex_digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex_digit && c != '-') return false;
  }
  return true;
}

std::optional<EditPaths> paths_of(const fs::path& edits_folder, std::string_view id) {
  if (!is_edit_id(id)) return std::nullopt;
  const fs::path folder = edits_folder / std::string(id);
  return EditPaths{std::string(id),
                   folder,
                   with_extension(folder, "json"),
                   with_extension(folder, "lock"),
                   with_extension(folder, "sending"),
                   with_extension(folder, "versions")};
}

}  // namespace tessaly::edit
