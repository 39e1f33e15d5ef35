// Where one edit lives in the edits' folder, and the lock that keeps two
// holders (two running copies of the app, or two openings in one) off it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "problem/problem.h"

namespace tessaly::edit {

// The open lock file of an edit: an exclusive flock on "<id>.lock", held as
// long as this object lives. flock, not fcntl record locks: those belong to
// the process and go when any of its descriptors of the file closes, and
// they never keep out a second opening in the same process.
class LockFile {
 public:
  LockFile() = default;
  explicit LockFile(int fd) : fd_(fd) {}
  ~LockFile() { release(); }
  LockFile(LockFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  bool held() const { return fd_ >= 0; }
  // Closes the file, which lets the lock go; nothing when not held.
  void release();

 private:
  int fd_ = -1;
};

// The id and the five paths of one edit of id X in the edits' folder.
struct EditPaths {
  std::string id;
  std::filesystem::path folder;    // X: the working copy and what lies beside it
  std::filesystem::path record;    // X.json
  std::filesystem::path lock;      // X.lock
  std::filesystem::path sending;   // X.sending: the snapshot on its way
  std::filesystem::path versions;  // X.versions: "1", "2", ... and "writing"

  // The working copy X/<name>; none when the name is no copy name (empty,
  // ".", "..", or holding "/"), whether it came from a server or a record.
  std::optional<std::filesystem::path> working_copy(std::string_view name) const;
  // A file of the sending folder; the name is the core's own.
  std::filesystem::path in_sending(std::string_view name) const;
  std::filesystem::path version(std::uint32_t number) const;
  // The file a version or the server's content is written to before it
  // takes the working copy's place.
  std::filesystem::path writing() const;

  // The edits' folder and X, each the user's alone (0700): the copies of
  // server files are nobody else's to read. Local on the folder at fault.
  Result<void> make_folder() const;

  // The lock, or DataInUse when another holder has it, or Local on the
  // lock's path. The file is made the user's alone when missing and never
  // truncated.
  Result<LockFile> take_lock() const;
  // Whether another holder has the lock; never makes the lock file.
  bool in_use() const;

  // Every failure is ignored: a file or folder that is not there is none.
  void remove_all() const;               // X, X.versions, X.json, X.sending, X.lock
  void remove_sending_and_lock() const;  // what only a running holder uses
  void remove_sending() const;
};

// Whether an id may name an edit: non-empty, made only of hexadecimal
// digits and "-", so that no id climbs out of the edits' folder.
bool is_edit_id(std::string_view id);
// The paths of an id, or none when the id is refused.
std::optional<EditPaths> paths_of(const std::filesystem::path& edits_folder, std::string_view id);

}  // namespace tessaly::edit
