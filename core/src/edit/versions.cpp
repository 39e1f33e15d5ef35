/*
 * Keeps numbered copies of an edited file and puts content back over the working copy. Keeping a
 * version moves or copies the source into the versions folder, then returns a longer list while
 * the caller's own list stays as it was. Restoring reads a kept file whole and passes the bytes on
 * to be written to a side file, which replaces the working copy by a rename as the last step.
 */
#include "edit/versions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "edit/copies.h"
#include "edit/limits.h"
#include "local/descriptors.h"
#include "local/local.h"
#include "store/store.h"
#include "store/store_file.h"

namespace tessaly::edit {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to run before any other call that may set it.
std::error_code last_error() { return {errno, std::system_category()}; }

Result<void> make_versions_folder(const EditPaths& paths) {
  if (auto error = local::make_private_folder(paths.versions))
    return fail(store::local_problem(paths.versions, error));
  return {};
}

}  // namespace

Result<std::optional<std::vector<KeptVersion>>> keep_version(
    const EditPaths& paths, const std::vector<KeptVersion>& versions, const fs::path& source,
    VersionFrom from, std::string digest, std::uint64_t size, EditVersionOrigin origin) {
  using Kept = std::optional<std::vector<KeptVersion>>;
  // This return and the next come before the disk is touched, so the source stays where it is even
  // when a move was asked for.
  if (size > EDIT_ASK_ABOVE) return Kept();
  if (!versions.empty() && versions.back().digest == digest) return Kept();
  // Counts on from the newest number, not from the length of the list: with 3, 4 and 5 kept, the
  // next is 6, so no file still listed is overwritten.
  const std::uint32_t number = versions.empty() ? 1 : versions.back().number + 1;

  if (auto made = make_versions_folder(paths); !made) return fail(made.error());
  const fs::path target = paths.version(number);
  if (from == VersionFrom::Move) {
    // A rename works only within one file system; across two it fails and leaves the source in
    // place.
    if (::rename(source.c_str(), target.c_str()) != 0)
      return fail(store::local_problem(target, last_error()));
    // Moved in with the rights it had: a version is the user's alone.
    (void)::chmod(target.c_str(), local::PRIVATE_FILE_MODE);
  } else if (auto copied = copy_private(source, target); !copied) {
    return fail(copied.error());
  }

  std::vector<KeptVersion> kept = versions;
  kept.push_back(KeptVersion{number, store::now_seconds(), size, std::move(digest), origin});
  // The oldest versions are at the front, and they go only once the new file is in.
  while (kept.size() > KEPT_VERSIONS) {
    ::unlink(paths.version(kept.front().number).c_str());
    kept.erase(kept.begin());
  }
  return Kept(std::move(kept));
}

Result<void> put_in_place(const EditPaths& paths, const fs::path& working_copy,
                          std::string_view bytes) {
  if (auto made = make_versions_folder(paths); !made) return made;
  const fs::path writing = paths.writing();
  ::unlink(writing.c_str());  // a leftover, or a link put there, is never written through
  // O_EXCL makes the open fail if something has taken the name again since the unlink, so the
  // bytes go only into a file created here.
  int fd = local::open_retrying(writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                local::PRIVATE_FILE_MODE);
  if (fd < 0) return fail(store::local_problem(writing, last_error()));
  // The error comes in as an argument, read before the unlink can change errno.
  auto failed = [&](const fs::path& at, std::error_code error) -> Result<void> {
    ::unlink(writing.c_str());
    return fail(store::local_problem(at, error));
  };
  if (!local::write_all(fd, bytes)) {
    // Taken before close, which may set errno itself.
    auto error = last_error();
    ::close(fd);
    return failed(writing, error);
  }
  // An interrupted close counts as done, since on Linux the descriptor is already released. Any
  // other error may mean that bytes were not stored, so the rename is not reached.
  if (::close(fd) != 0 && errno != EINTR) return failed(writing, last_error());
  if (::rename(writing.c_str(), working_copy.c_str()) != 0)
    return failed(working_copy, last_error());
  return {};
}

Result<void> restore_version(const EditPaths& paths, const fs::path& working_copy,
                             std::uint32_t number) {
  const fs::path version = paths.version(number);
  // Read in full before anything is written: a version that cannot be read leaves the working copy
  // untouched.
  auto bytes = read_whole(version);
  if (!bytes) return fail(bytes.error());
  return put_in_place(paths, working_copy, *bytes);
}

}  // namespace tessaly::edit
