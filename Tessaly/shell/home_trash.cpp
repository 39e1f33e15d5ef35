#include "shell/home_trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QString>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "api/records.h"

namespace tessaly::app {
namespace fs = std::filesystem;

namespace {

std::string words(int error) { return std::strerror(error); }

// The folder with its missing parents, each made private (0700), as the
// desktop's trash and its user data folders must be.
std::optional<std::string> makeFolder(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0)
    return S_ISDIR(info.st_mode) ? std::nullopt : std::optional(words(ENOTDIR));
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto failed = makeFolder(folder.parent_path())) return failed;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return words(errno);
  return std::nullopt;
}

void syncFolder(const fs::path& folder) {
  const local::Fd fd(local::open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (fd.ok()) (void)local::fsync_retrying(fd.get());
}

// Every rights bit but those that would give the copy its owner's powers.
mode_t keptMode(mode_t mode) { return mode & 01777; }

std::optional<std::string> copyEntry(const fs::path& from, const fs::path& to);

std::optional<std::string> copyFile(const fs::path& from, const fs::path& to,
                                    const struct stat& info) {
  const local::Fd in(local::open_retrying(from.c_str(), O_RDONLY | O_NOFOLLOW));
  if (!in.ok()) return words(errno);
  local::Fd out(local::open_retrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
  if (!out.ok()) return words(errno);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = local::read_full(in.get(), buffer.data(), buffer.size());
    if (n < 0) return words(errno);
    if (n == 0) break;
    if (!local::write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      return words(errno);
  }
  // On the disk before the original goes.
  if (local::fsync_retrying(out.get()) != 0) return words(errno);
  (void)::fchmod(out.get(), keptMode(info.st_mode));
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  (void)::futimens(out.get(), times);
  if (!out.close()) return words(errno);
  return std::nullopt;
}

std::optional<std::string> copyLink(const fs::path& from, const fs::path& to,
                                    const struct stat& info) {
  std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1);
  const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
  if (n < 0) return words(errno);
  if (static_cast<std::size_t>(n) >= target.size()) return words(ENAMETOOLONG);
  if (::symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), to.c_str()) != 0)
    return words(errno);
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  (void)::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return std::nullopt;
}

std::optional<std::string> copyFolder(const fs::path& from, const fs::path& to,
                                      const struct stat& info) {
  if (::mkdir(to.c_str(), 0700) != 0) return words(errno);
  DIR* listing = ::opendir(from.c_str());
  if (!listing) return words(errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int listed = errno;
  ::closedir(listing);
  if (listed != 0) return words(listed);
  for (const std::string& name : names)
    if (auto failed = copyEntry(from / name, to / name)) return failed;
  syncFolder(to);
  // Its times once nothing more is written in it.
  (void)::chmod(to.c_str(), keptMode(info.st_mode));
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  (void)::utimensat(AT_FDCWD, to.c_str(), times, 0);
  return std::nullopt;
}

std::optional<std::string> copyEntry(const fs::path& from, const fs::path& to) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return words(errno);
  if (S_ISREG(info.st_mode)) return copyFile(from, to, info);
  if (S_ISLNK(info.st_mode)) return copyLink(from, to, info);
  if (S_ISDIR(info.st_mode)) return copyFolder(from, to, info);
  return from.string() + " is neither a file, a link nor a folder";
}

// The name in the trash's folders for the n-th try: "page.html", then
// "page.2.html", "page.3.html"...
std::string trashName(const std::string& name, int n) {
  if (n == 1) return name;
  const std::size_t dot = name.rfind('.');
  const std::string number = "." + std::to_string(n);
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

// The info file's text: the original place escaped as a URL's path is, and
// the local time of now.
std::string infoText(const fs::path& place) {
  const QByteArray escaped = QByteArray::fromStdString(place.string()).toPercentEncoding("/");
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char when[32] = {};
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + escaped.toStdString() + "\nDeletionDate=" + when + "\n";
}

// The folder itself, or the nearest one above it that exists.
fs::path existingFolder(fs::path path) {
  struct stat info {};
  while (::stat(path.c_str(), &info) != 0 && path.has_parent_path() && path.parent_path() != path)
    path = path.parent_path();
  return path;
}

// The folders copied whole into the trash whose own removal stopped part
// way, by their places, with their copies: trashing what stayed of one
// again removes it without a second copy, while it still is as copied.
class PartlyRemoved {
 public:
  void note(const fs::path& place, const fs::path& copy) {
    std::lock_guard lock(mutex_);
    copies_[place] = copy;
  }
  void forget(const fs::path& place) {
    std::lock_guard lock(mutex_);
    copies_.erase(place);
  }
  std::optional<fs::path> copyOf(const fs::path& place) const {
    std::lock_guard lock(mutex_);
    const auto found = copies_.find(place);
    if (found == copies_.end()) return std::nullopt;
    return found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<fs::path, fs::path> copies_;
};

PartlyRemoved& partlyRemoved() {
  static PartlyRemoved held;
  return held;
}

// Whether everything at `left` stands in `copy` as it was copied: the same
// kinds, links to the same places, files of the same size and time.
bool heldBy(const fs::path& left, const fs::path& copy) {
  struct stat here {};
  struct stat there {};
  if (::lstat(left.c_str(), &here) != 0 || ::lstat(copy.c_str(), &there) != 0) return false;
  if ((here.st_mode & S_IFMT) != (there.st_mode & S_IFMT)) return false;
  if (S_ISREG(here.st_mode))
    return here.st_size == there.st_size && here.st_mtim.tv_sec == there.st_mtim.tv_sec &&
           here.st_mtim.tv_nsec == there.st_mtim.tv_nsec;
  std::error_code error;
  if (S_ISLNK(here.st_mode)) return fs::read_symlink(left, error) == fs::read_symlink(copy, error);
  if (!S_ISDIR(here.st_mode)) return false;
  for (fs::directory_iterator entry(left, error), end; entry != end; entry.increment(error)) {
    if (error || !heldBy(entry->path(), copy / entry->path().filename())) return false;
  }
  return !error;
}

// What is true of a folder whose removal stopped after its copy.
std::string partlyLeft(const fs::path& copy, const std::string& why) {
  return "it is in the trash whole, as " + copy.string() +
         ", but not all of it could be removed from its place: " + why;
}

// Removes the folder copied whole into the trash as `copy`: none, or what
// is true when some of it stays.
std::optional<std::string> removeCopied(const fs::path& place, const fs::path& copy) {
  std::error_code removed;
  fs::remove_all(place, removed);
  if (!removed) {
    partlyRemoved().forget(place);
    return std::nullopt;
  }
  partlyRemoved().note(place, copy);
  return partlyLeft(copy, removed.message());
}

}  // namespace

std::string homeTrashFolder() {
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) data = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share");
  return data.toStdString() + "/Trash";
}

bool onAnotherDisk(const std::string& path, const std::string& trash) {
  const fs::path holder = existingFolder(trash);
  struct stat item {};
  struct stat there {};
  if (::lstat(path.c_str(), &item) != 0 || ::stat(holder.c_str(), &there) != 0) return false;
  if (item.st_dev != there.st_dev) return true;
  // Two mounts of one disk: no rename crosses them either.
  const QStorageInfo itemDisk(QString::fromStdString(fs::path(path).parent_path().string()));
  const QStorageInfo trashDisk(QString::fromStdString(holder.string()));
  return itemDisk.isValid() && trashDisk.isValid() && itemDisk.rootPath() != trashDisk.rootPath();
}

// The folders of a copy made the owner's to write again, from the top
// down, so that a copy that failed part way can be removed whole: each
// folder copied took its own rights as soon as it was filled.
void letOwnerWrite(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  (void)::chmod(folder.c_str(), (info.st_mode & 07777) | S_IRWXU);
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error))
    letOwnerWrite(entry->path());
}

std::optional<std::string> trashByCopy(const std::string& path, const std::string& trash) {
  fs::path place = fs::absolute(fs::path(path)).lexically_normal();
  // A folder named with a slash at its end is trashed under its own name.
  if (!place.has_filename()) place = place.parent_path();
  struct stat info {};
  if (::lstat(place.c_str(), &info) != 0) return words(errno);
  // What stayed of a folder the trash already holds whole goes without a
  // second copy.
  if (const std::optional<fs::path> copy = partlyRemoved().copyOf(place)) {
    if (S_ISDIR(info.st_mode) && heldBy(place, *copy)) return removeCopied(place, *copy);
    partlyRemoved().forget(place);
  }
  const fs::path files = fs::path(trash) / "files";
  const fs::path infos = fs::path(trash) / "info";
  if (auto failed = makeFolder(files)) return failed;
  if (auto failed = makeFolder(infos)) return failed;

  // The info file comes first, made only where none is: it holds the name
  // against another program trashing a file of the same name meanwhile.
  const std::string name = place.filename().string();
  constexpr int TRIES = 10000;
  std::string taken;
  fs::path infoFile;
  for (int n = 1; n <= TRIES && taken.empty(); ++n) {
    const std::string candidate = trashName(name, n);
    const fs::path candidateInfo = infos / (candidate + ".trashinfo");
    local::Fd fd(local::open_retrying(candidateInfo.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!fd.ok()) {
      if (errno == EEXIST) continue;
      return words(errno);
    }
    struct stat there {};
    if (::lstat((files / candidate).c_str(), &there) == 0) {
      fd.close();
      ::unlink(candidateInfo.c_str());
      continue;
    }
    const std::string text = infoText(place);
    if (!local::write_all(fd.get(), text) || local::fsync_retrying(fd.get()) != 0 || !fd.close()) {
      const int error = errno;
      ::unlink(candidateInfo.c_str());
      return words(error);
    }
    taken = candidate;
    infoFile = candidateInfo;
  }
  if (taken.empty()) return words(EEXIST);

  const fs::path copy = files / taken;
  const auto undo = [&] {
    std::error_code ignored;
    letOwnerWrite(copy);
    fs::remove_all(copy, ignored);
    ::unlink(infoFile.c_str());
  };
  if (auto failed = copyEntry(place, copy)) {
    undo();
    return failed;
  }
  syncFolder(files);
  syncFolder(infos);
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(place.c_str()) != 0) {
      const int error = errno;
      undo();
      return words(error);
    }
    return std::nullopt;
  }
  // A folder that could only partly be removed stays partly; the trash
  // holds the whole of it.
  return removeCopied(place, copy);
}

}  // namespace tessaly::app
