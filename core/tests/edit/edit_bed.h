// Kept edits laid out on disk as a session leaves them, for the tests of the
// edits' local layer.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <filesystem>
#include <string>
#include <string_view>

#include "edit/copies.h"
#include "edit/edit_paths.h"
#include "edit/edit_record.h"
#include "store/document.h"
#include "support/temp_dir.h"

namespace tessaly::testing {

// Gives the file an explicit modification time: file times here advance in
// coarse ticks, so two writes in a row may well bear the same time.
inline void set_modified(const std::filesystem::path& file, std::int64_t seconds,
                         long nanoseconds = 0) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Runs the check in a forked child, which is another process to the file
// locks; whether it held. A child that does not end within ten seconds is
// killed and counts as a failure.
inline bool holds_in_child(const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(check() ? 0 : 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// The connection and edit identifiers the kept-edit tests lay out.
inline constexpr const char* KEPT_CONNECTION = "c0ffee";
inline constexpr const char* KEPT_ID_A = "aaaaaaaa-0000-4000-8000-000000000001";
inline constexpr const char* KEPT_ID_B = "bbbbbbbb-0000-4000-8000-000000000002";
inline constexpr const char* KEPT_ID_C = "cccccccc-0000-4000-8000-000000000003";

// One kept edit: its folder with the working copy, and its record, whose
// digest is that of `sent` (what the server was last given).
struct KeptEditBed {
  edit::EditPaths paths;
  edit::EditRecord record;
  std::filesystem::path copy;

  static KeptEditBed make(const std::filesystem::path& edits_folder, std::string id,
                          std::string connection, std::string server_path, std::string name,
                          std::string_view content, std::string_view sent) {
    KeptEditBed bed{*edit::paths_of(edits_folder, id), {}, {}};
    (void)bed.paths.make_folder();
    bed.copy = bed.paths.folder / name;
    TempDir::write(bed.copy, sent);
    bed.record.connection = std::move(connection);
    bed.record.path = std::move(server_path);
    bed.record.name = std::move(name);
    bed.record.server_size = sent.size();
    bed.record.digest = *edit::file_sha1(bed.copy);
    TempDir::write(bed.copy, content);
    set_modified(bed.copy, 1'700'000'000);
    bed.write_record();
    return bed;
  }

  void write_record() const { TempDir::write(paths.record, edit::edit_record::write(record, 1)); }
};

}  // namespace tessaly::testing
