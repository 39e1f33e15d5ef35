#include "local/local.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace tessaly::local {

namespace fs = std::filesystem;

std::string file_name(const fs::path& path) {
  // The last normal component, a trailing "." (from "a/b/") being ignored.
  fs::path last = path.filename();
  if (last.empty() || last == ".") {
    last = path.parent_path().filename();
    if (path.has_relative_path() && !last.empty() && last != "." && last != "..")
      return last.string();
    return {};
  }
  if (last == "..") return {};
  return last.string();
}

fs::path with_name_suffix(const fs::path& path, std::string_view suffix) {
  std::string name = file_name(path);
  if (name.empty()) return path / fs::path(std::string(suffix));
  const fs::path last = path.filename();
  const fs::path folder = last.empty() || last == "." ? path.parent_path().parent_path()
                                                      : path.parent_path();
  name.append(suffix);
  return folder / name;
}

std::error_code make_private_folder(const fs::path& folder) {
  std::error_code error;
  if (const fs::path above = folder.parent_path(); !above.empty() && above != folder) {
    fs::create_directories(above, error);
    if (error) return error;
  }
  // Made with its final rights in the call that makes it; the file mode
  // mask can only narrow them.
  if (::mkdir(folder.c_str(), PRIVATE_FOLDER_MODE) == 0) return {};
  if (errno != EEXIST) return {errno, std::system_category()};
  if (!fs::is_directory(folder, error)) {
    return error ? error : std::make_error_code(std::errc::not_a_directory);
  }
  keep_private(folder);
  return {};
}

void keep_private(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status;
  if (::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() &&
      (status.st_mode & 077) != 0) {
    // A failure leaves the folder as it was: nothing here may stop the caller.
    (void)::fchmod(fd, status.st_mode & 0700);
  }
  ::close(fd);
}

std::optional<std::string> account_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 16384;
  // Records longer than this are not worth reading for a home folder.
  constexpr std::size_t MAX_RECORD = std::size_t{1} << 20;
  while (size <= MAX_RECORD) {
    std::vector<char> buffer(size);
    passwd entry{};
    passwd* found = nullptr;
    int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) {
      size *= 2;
      continue;
    }
    if (error != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace tessaly::local
